// OpenGLRainbows: life cycle, screen set-up, frame pacing, the viewport and
// the colour primitives. Sprites, screen images and fonts are in
// graphics_images.cpp, off-screen screens in offscreen.cpp.
#include "media/graphics.h"

#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "fixelgl/gl.h"
#include "media/gp2x_screen.h"
#include "platform/console.h"
#include "runtime/number.h"

// Holds the state behind the BASIC graphics calls and passes drawing on to theScreen. setup_screen
// has to run first, because it creates the frame buffers, viewport and frame schedule that the
// rest relies on. After that a program draws through the primitives, whose float coordinates
// become saturated ints, and ends each frame with present_frame, which flips, prepares the next
// buffer and waits. The viewport lives twice: as requested in settings, and clamped as the clip
// rectangle of theScreen.
OpenGLRainbows* theGraphics = nullptr;

int float_to_int(float value) { return number_to_int(static_cast<Number>(value)); }

namespace {

// a + b, saturated at the int range.
int add_saturated(int a, int b) {
  // The sum is taken in 64 bits, so a huge coordinate plus the clip origin stays at INT32_MAX
  // instead of wrapping round to a place on the screen.
  const int64_t sum = static_cast<int64_t>(a) + b;
  return static_cast<int>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

// 50 frames a second give 20 ms. Zero or a negative rate gives a 2 ms step, so the result is
// always positive.
double frame_step_ms(int fps) { return fps <= 0 ? 2.0 : 1000.0 / fps; }

}  // namespace

OpenGLRainbows::OpenGLRainbows()
    : bound_sprite_a(0),
      bound_sprite_b(0),
      bind_flags(0),
      colour_scale(0.0f),
      offscreens{},
      current_offscreen(-1),
      settings{} {
  std::memset(sprite_textures, 0, sizeof sprite_textures);
  // A free sprite has texture size -1 but image size 0, so the two pairs of tables need different
  // fill values.
  std::fill(std::begin(texture_width), std::end(texture_width), -1);
  std::fill(std::begin(texture_height), std::end(texture_height), -1);
  std::fill(std::begin(image_width), std::end(image_width), 0);
  std::fill(std::begin(image_height), std::end(image_height), 0);
  settings.load_key = kDefaultKeyColour;
  settings.font_key = 0;
  settings.set_up = 0;
  reset_timer();
}

OpenGLRainbows::~OpenGLRainbows() {
  // Comes first, while the off-screen screens and the sprite that holds the covered screen area
  // still exist.
  leave_offscreen_screen();
  for (OffscreenScreen& screen : offscreens) screen.release();
  for (int n = 0; n < kSpriteCount; ++n) free_sprite(n);
  for (Image565& image : screen_images) image.clear();
}

void OpenGLRainbows::reset_timer() {
  struct timeval tv;
  console::time_of_day(&tv);
  settings.start_sec = static_cast<int32_t>(tv.tv_sec);
  settings.start_usec = static_cast<int32_t>(tv.tv_usec);
}

double OpenGLRainbows::now_ms() const {
  struct timeval tv;
  console::time_of_day(&tv);
  // Seconds and microseconds are subtracted separately, and the second part may be negative: from
  // 10 s 900000 us to 12 s 100000 us is 2000 - 800 = 1200 ms.
  return (static_cast<double>(tv.tv_sec) - settings.start_sec) * 1000.0 +
         (static_cast<double>(tv.tv_usec) - settings.start_usec) / 1000.0;
}

double graphics_now_ms() {
  // The two branches count from different bases, so times taken before and after theGraphics is
  // set can't be compared.
  if (theGraphics != nullptr) return theGraphics->now_ms();
  struct timeval tv;
  console::time_of_day(&tv);
  return static_cast<double>(tv.tv_sec) * 1000.0 + static_cast<double>(tv.tv_usec) / 1000.0;
}

int OpenGLRainbows::setup_screen(int handle, int width, int height, int option_a, int fps,
                                 int option_b) {
  settings.ms_per_frame = frame_step_ms(fps);
  settings.option_b = option_b;
  settings.option_a = option_a;
  settings.height = height;
  settings.width = width;
  settings.fullscreen = 0;
  theScreen.init(0, width, height, 0);
  (void)handle;
  // Starts the schedule at the present moment, so the first present_frame has no full step to wait
  // for.
  settings.next_frame_ms = now_ms();
  puts("Extensions");
  // The multitexture and fragment-program entry points would come from the
  // renderer when its extension string named them; this renderer names none,
  // so drawing keeps to its single-texture paths.
  const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  // The extension string may be null, which counts as no support.
  const bool fragment_program =
      extensions != nullptr && std::strstr(extensions, "GL_ARB_fragment_program") != nullptr;
  init_framebuffer_entry_points(fragment_program ? 1 : 0);
  // Needs theScreen.init to have run, as it takes the size from theScreen.
  set_viewport(0, 0, theScreen.width, theScreen.height);
  settings.set_up = 1;
  return 1;
}

double OpenGLRainbows::present_frame() {
  leave_offscreen_screen();
  theScreen.flip();
  // Runs after the flip, so the background goes into the buffer about to be drawn. Screen image 0
  // serves as background whenever it has a height.
  if (screen_images[0].height != 0) {
    screen_images[0].draw_background();
  } else {
    theScreen.clear();
  }
  const double t0 = now_ms();
  double now;
  do {
    // Polls without sleeping and ends only once the clock is strictly past next_frame_ms.
    now = now_ms();
  } while (settings.next_frame_ms >= now);
  settings.next_frame_ms += settings.ms_per_frame;
  // With a step of 20, a frame due at 100 but presented at 165 moves the schedule to 180, not 185.
  // The test for a positive step prevents an endless loop while ms_per_frame is still zero before
  // set-up.
  if (settings.ms_per_frame > 0.0) {
    // A late frame skips the steps it missed; the schedule keeps its phase.
    while (now > settings.next_frame_ms) settings.next_frame_ms += settings.ms_per_frame;
  }
  return (now - t0) + 1.0;
}

void OpenGLRainbows::set_frame_rate(int fps) { settings.ms_per_frame = frame_step_ms(fps); }

void OpenGLRainbows::set_viewport(int x, int y, int w, int h) {
  // One bad dimension replaces both with the full screen size; x and y are kept.
  if (w <= 0 || h <= 0) {
    w = theScreen.width;
    h = theScreen.height;
  }
  settings.viewport_x = x;
  settings.viewport_y = y;
  settings.viewport_w = w;
  settings.viewport_h = h;
  theScreen.clip_x = std::max(x, 0);
  theScreen.clip_y = std::max(y, 0);
  theScreen.clip_w = w;
  theScreen.clip_h = h;
  // The 64-bit sum can't overflow for large widths. On a 320-pixel screen, x = 300 and w = 50
  // leave a clip width of 20.
  if (static_cast<int64_t>(theScreen.clip_x) + theScreen.clip_w > theScreen.width) {
    theScreen.clip_w = theScreen.width - theScreen.clip_x;
  }
  if (static_cast<int64_t>(theScreen.clip_y) + theScreen.clip_h > theScreen.height) {
    theScreen.clip_h = theScreen.height - theScreen.clip_y;
  }
}

void OpenGLRainbows::reset_viewport(int width, int height) {
  settings.width = width;
  settings.height = height;
  // The zero size selects the full-screen case, so the viewport follows theScreen and not the
  // width and height given here.
  set_viewport(0, 0, 0, 0);
}

int OpenGLRainbows::set_fullscreen() {
  settings.fullscreen = 1;
  return 1;
}

int OpenGLRainbows::set_windowed() {
  settings.fullscreen = 0;
  return 1;
}

void OpenGLRainbows::set_colour_key(RgbColour c) {
  settings.load_key = c;
  settings.font_key = c;
}

void OpenGLRainbows::set_pixel(float x, float y, RgbColour c) {
  const int sx = add_saturated(float_to_int(x), theScreen.clip_x);
  const int sy = add_saturated(float_to_int(y), theScreen.clip_y);
  if (theScreen.draw_pixels == nullptr) return;
  // The test is against the whole screen, not the clip rectangle, so a pixel outside the viewport
  // but on the screen is still drawn.
  if (sx < 0 || sy < 0 || sx >= theScreen.width || sy >= theScreen.height) return;
  // Going through writer makes the pixel obey the current alpha mode.
  theScreen.writer(theScreen.draw_pixels + static_cast<int64_t>(sy) * theScreen.width + sx,
                   rgb_to_565(c));
}

RgbColour OpenGLRainbows::get_pixel(int x, int y) { return rgb565_to_rgb(theScreen.get_pixel(x, y)); }

void OpenGLRainbows::draw_line(float x1, float y1, float x2, float y2, RgbColour c) {
  theScreen.draw_line(float_to_int(x1), float_to_int(y1), float_to_int(x2), float_to_int(y2),
                      rgb_to_565(c));
}

void OpenGLRainbows::fill_rect(float x, float y, float w, float h, RgbColour c) {
  if (w < 0.0f) {
    // A negative width extends leftwards and includes the starting pixel: x = 10, w = -4 becomes x
    // = 7, w = 4, covering 7 to 10. The height works the same way upwards.
    x = x + w + 1.0f;
    w = -w;
  }
  if (h < 0.0f) {
    y = y + h + 1.0f;
    h = -h;
  }
  theScreen.fill_rect(float_to_int(x), float_to_int(y), float_to_int(w), float_to_int(h),
                      rgb_to_565(c));
}
