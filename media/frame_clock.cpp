/*
 * Ends a frame: it takes the time, polls input, presents the picture and prepares the next one.
 * run_frame_step calls the installed handler, or present_media_frame when there is none. A handler
 * must call present_media_frame itself for this work; calling run_frame_step instead would recurse
 * without end.
 */
#include "media/frame_clock.h"

#include "fixelgl/gl.h"
#include "media/gp2x_screen.h"
#include "media/graphics.h"
#include "media/input.h"
#include "runtime/runtime_error.h"

Number theFrameTimeMs = 0;
Number thePrevFrameTimeMs = 0;
Number theTimerBaseMs = 0;
uint8_t theExitComboEnabled = 1;

namespace {

// Joystick buttons of the exit combination.
constexpr int kVolumeDownButton = 7;
constexpr int kVolumeUpButton = 8;

FrameStepHandler theFrameStepHandler = nullptr;

}  // namespace

// The singletons are tested for null: when the screen set-up refused,
// engine_init made none of them after the graphics object.
void present_media_frame() {
  thePrevFrameTimeMs = theFrameTimeMs;
  theFrameTimeMs = graphics_now_ms();
  if (theInput != nullptr) {
    theInput->poll();
    theInput->no_mouse = 1;
    if (theExitComboEnabled != 0) {
      JoystickState state{};
      theInput->read_joystick(&state, 0);
      if (state.button[kVolumeDownButton] != 0 && state.button[kVolumeUpButton] != 0) end_statement();
    }
  }
  if (theGraphics != nullptr) {
    if (theGraphics->present_frame() == 0.0) end_statement();
    // The reset has to come before the background is drawn, or the alpha mode left by the last
    // frame would apply to it.
    theScreen.set_alpha(0);
    theGraphics->colour_scale = 1.0f;
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    theGraphics->draw_screen_image(0);
    theGraphics->set_viewport(0, 0, 0, 0);
  }
}

void set_frame_step_handler(FrameStepHandler handler) { theFrameStepHandler = handler; }

void run_frame_step() {
  if (theFrameStepHandler != nullptr) {
    theFrameStepHandler();
  } else {
    present_media_frame();
  }
}
