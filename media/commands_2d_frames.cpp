// The 2D commands that read the frame-step clock or present frames of their
// own: the frame time, the elapsed time and the cross-fade.
#include "media/commands_2d.h"

#include "media/frame_clock.h"
#include "media/gp2x_screen.h"
#include "media/graphics.h"
#include "media/media_path.h"

Number get_frame_time_ms() {
  const Number t = theFrameTimeMs - thePrevFrameTimeMs;
  return t <= 0.0 ? 1.0 : t;
}

Number get_elapsed_ms() { return graphics_now_ms() - theTimerBaseMs; }

void fade_to_bitmap(BasicString& file) {
  if (theGraphics == nullptr) return;
  if (!resolve_media_path_in_place(file)) return;
  theGraphics->grab_screen_image(2);
  theGraphics->load_screen_image(1, file.c_str());
  theGraphics->free_screen_image(0);
  theScreen.clear();
  const double end = graphics_now_ms() + 1500.0;
  float a = 0.9f;
  do {
    set_alpha_mode(a);
    theGraphics->draw_screen_image(2);
    set_alpha_mode(1.0 - a);
    theGraphics->draw_screen_image(1);
    run_frame_step();
    a = static_cast<float>((end - graphics_now_ms()) / 1500.0);
  } while (a < 1.0f && a > 0.0f);
  theGraphics->free_screen_image(1);
  theGraphics->free_screen_image(2);
  theGraphics->load_screen_image(0, file.c_str());
  set_alpha_mode(0);
  theGraphics->draw_screen_image(0);
  run_frame_step();
}
