/*
 * Closes a frame in a fixed order: clock, input, exit test, presenting, then the drawing defaults,
 * which the next frame starts from. Both ways out go through one helper that does not return, so a
 * refused frame skips the resets.
 */
#include "runtime/frame_step.h"

#include <time.h>

#include "engine3d/commands_3d.h"
#include "engine3d/object_store.h"
#include "fixelgl/gl.h"
#include "media/gp2x_screen.h"
#include "media/graphics.h"
#include "media/input.h"
#include "platform/console.h"
#include "runtime/life_cycle.h"
#include "runtime/runtime_error.h"

Number theFrameTimeMs = 0;
Number thePrevFrameTimeMs = 0;
Number theTimerBaseMs = 0;

namespace {

// Joystick buttons of the exit combination.
constexpr int kVolumeDownButton = 7;
constexpr int kVolumeUpButton = 8;

[[noreturn]] void end_normally() {
  // Clears the error first, so that one recorded earlier is not still set at the end.
  set_runtime_error(kErrorNone);
  end_program();
}

}  // namespace

// The singletons are tested for null: when the screen set-up refused,
// engine_init made none of them after the graphics object.
void show_screen() {
  // Must precede the new reading, which overwrites the old time.
  thePrevFrameTimeMs = theFrameTimeMs;
  theFrameTimeMs = graphics_now_ms();
  if (theInput != nullptr) {
    theInput->poll();
    theInput->no_mouse = 1;
    if (theExitComboEnabled != 0) {
      JoystickState state{};
      theInput->read_joystick(&state, 0);
      if (state.button[kVolumeDownButton] != 0 && state.button[kVolumeUpButton] != 0) end_normally();
    }
  }
  if (theGraphics3D != nullptr) theGraphics3D->set_special_light_flag(0);
  if (theGraphics != nullptr) {
    if (theGraphics->present_frame() == 0.0) end_normally();
    theScreen.set_alpha(0);
    theGraphics->colour_scale = 1.0f;
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    theGraphics->draw_screen_image(0);
    theGraphics->set_viewport(0, 0, 0, 0);
  }
  set_texture_id_list(0);
}

void sleep_ms(unsigned int ms) {
  // The remainder keeps the nanoseconds below one second, as nanosleep requires: 1500 ms gives 1 s
  // and 500000000 ns.
  const timespec request{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  console::sleep_for(&request, nullptr);
}
