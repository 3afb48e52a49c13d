// OpenGLRainbows: the engine's 2D graphics object.
//
// One instance, theGraphics, owns the BASIC program's graphics resources
// (sprites, screen images, fonts, off-screen screens and the renderer textures
// made from sprites), sets up the GP2X screen and presents every frame at a
// fixed pace of the millisecond clock. A sprite, screen-image, font or
// off-screen number outside its table is ignored by every operation: nothing is
// drawn or loaded, and queries answer as for an empty entry.
#pragma once

#include <cstdint>

#include "media/bitmap_font.h"
#include "media/colour.h"
#include "media/image565.h"
#include "media/offscreen.h"
#include "runtime/grow_array.h"

constexpr int kSpriteCount = 65536;
constexpr int kScreenImageCount = 16;
constexpr int kFontCount = 32;
constexpr int kOffscreenCount = 32;
// Holds the screen area that an off-screen screen covers while it is in use.
constexpr int kOffscreenSaveSprite = 65503;

// A vertex of the quad list that renderer-backed drawing fills.
struct QuadVertex {
  float x, y, z, u, v;
};

struct ScreenSettings {
  int32_t width;
  int32_t height;
  int32_t option_a;  // kept, not used
  uint8_t fullscreen;
  int32_t option_b;  // kept, not used
  int32_t viewport_x;
  int32_t viewport_y;
  int32_t viewport_w;
  int32_t viewport_h;
  RgbColour load_key;  // colour key for sprite loading and screen grabs
  RgbColour font_key;  // colour key for font loading
  uint8_t set_up;      // 1 once setup_screen has run
  double next_frame_ms;  // the next frame is not presented before this time
  double ms_per_frame;
  int32_t start_sec;   // the start time, base of every millisecond clock value
  int32_t start_usec;
};

class OpenGLRainbows {
 public:
  OpenGLRainbows();
  virtual ~OpenGLRainbows();
  OpenGLRainbows(const OpenGLRainbows&) = delete;
  OpenGLRainbows& operator=(const OpenGLRainbows&) = delete;

  // ---- Life cycle, screen, pacing ----
  int setup_screen(int handle, int width, int height, int option_a, int fps, int option_b);
  // Leaves the off-screen screen, flips at vertical sync, starts the next
  // frame with the background (or black) and waits for the next step of the
  // schedule. Returns the milliseconds waited plus 1 (never below 1).
  double present_frame();
  void set_frame_rate(int fps);
  void set_viewport(int x, int y, int w, int h);
  void reset_viewport(int width, int height);
  int set_fullscreen();
  int set_windowed();
  int apply_screen_mode(int x) { return x; }
  int process_events() { return 1; }
  void reset_timer();
  // Milliseconds since the start time.
  double now_ms() const;

  // ---- Sprites ----
  int load_sprite(int n, const char* file, RgbColour key);
  void free_sprite(int n);
  void draw_sprite(int n, float x, float y);
  void stretch_sprite(int n, float x, float y, float w, float h);
  void draw_sprite_rotated(int n, float x, float y, float angle, float zoom);
  int sprites_collide(int a, int b, int xa, int ya, int xb, int yb);
  int grab_sprite(int n, int x, int y, int w, int h);
  void sprite_size(int n, int* width, int* height) const;
  int save_sprite_bmp(int n, const char* file) const;

  // ---- Screen images ----
  int load_screen_image(int n, const char* file);
  void draw_screen_image(int n);
  void free_screen_image(int n);
  void grab_screen_image(int n);
  int save_screen_bmp(const char* file);
  void free_all_images();

  // ---- Fonts ----
  int load_font(int n, const char* file);
  void load_builtin_font(int n);
  void print_text(int n, const char* text, float x, float y);
  void font_size(int n, int* width, int* height) const;

  // ---- Colours and primitives ----
  void set_colour_key(RgbColour c);
  void set_pixel(float x, float y, RgbColour c);
  RgbColour get_pixel(int x, int y);
  void draw_line(float x1, float y1, float x2, float y2, RgbColour c);
  void fill_rect(float x, float y, float w, float h, RgbColour c);

  // ---- Off-screen screens ----
  void create_offscreen_screen(int n, int sprite, int w, int h);
  void use_offscreen_screen(int n);
  void leave_offscreen_screen();

  // ---- Drawing through the renderer (renderer_2d.cpp) ----
  // Binds sprite a's texture (made on first use), or turns texturing off for
  // a negative a. b and `unused` matter only with multitexture, which this
  // renderer lacks; `names`, when given, replaces the sprites' own names.
  void bind_textures(int a, int b, int unused = 0, const uint32_t* names = nullptr);
  void begin_polygon(int n);
  void add_polygon_vertex(int x, int y, float tu, float tv, RgbColour colour);
  void end_polygon();
  void draw_quads(int mode);
  // Four vertices of (x, y, u, v) as one triangle fan.
  void draw_quad(const float* vertices);
  void draw_billboard(int n, float x, float y, float z, float size);
  void draw_text_3d(int font, const char* text, float x, float y, float z, float size);

  // Fields, in this order.
  GrowArray<QuadVertex> quads;
  int32_t bound_sprite_a;
  int32_t bound_sprite_b;
  int32_t bind_flags;
  uint32_t sprite_textures[kSpriteCount][2];  // unit 0 and unit 1, 0 = none
  int32_t texture_width[kSpriteCount];        // -1 when the sprite is free
  int32_t texture_height[kSpriteCount];
  int32_t image_width[kSpriteCount];          // 0 when the sprite is free
  int32_t image_height[kSpriteCount];
  float colour_scale;
  OffscreenScreen offscreens[kOffscreenCount];
  int32_t current_offscreen;  // -1 for none
  Image565 sprites[kSpriteCount];
  Image565 screen_images[kScreenImageCount];
  BitmapFont fonts[kFontCount];
  ScreenSettings settings;

 private:
  static bool valid_sprite(int n) { return n >= 0 && n < kSpriteCount; }
  static bool valid_screen_image(int n) { return n >= 0 && n < kScreenImageCount; }
  static bool valid_font(int n) { return n >= 0 && n < kFontCount; }
  void release_sprite_textures(int n);
};

extern OpenGLRainbows* theGraphics;

// The engine's millisecond clock: now_ms of theGraphics (from a zero start
// time while there is none).
double graphics_now_ms();

// Float coordinate to int, truncated toward zero and saturated.
int float_to_int(float value);
