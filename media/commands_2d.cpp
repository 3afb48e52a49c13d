// The 2D graphics commands over theGraphics.
#include "media/commands_2d.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "fixelgl/gl.h"
#include "media/colour.h"
#include "media/gp2x_screen.h"
#include "media/graphics.h"
#include "media/media_path.h"

int theCurrentFont = 0;

namespace {

float to_float(Number value) { return static_cast<float>(value); }
RgbColour to_colour(Number value) { return number_to_unsigned(value); }

// An out-of-range number picks the nearest font, 40 giving 31 and -3 giving 0, so theCurrentFont
// stays a valid slot.
int clamp_font(Number n) { return std::clamp(number_to_int(n), 0, 31); }

}  // namespace

// Image 0 is freed as well because present_media_frame draws it at the start of every new frame;
// clearing alone would bring the old background back.
void blank_screen() {
  if (theGraphics != nullptr) theGraphics->free_screen_image(0);
  theScreen.clear();
}

// The sign picks the mode in Gp2xScreen::set_alpha: negative blends, positive adds with
// saturation, zero stores plainly. The same strength also goes to colour_scale and the GL colour,
// so 0.5 sets a screen alpha of 127 and a scale of 0.5.
void set_alpha_mode(Number a) {
  const float f = static_cast<float>(a);
  float scale = 1.0f;
  if (f == 0.0f) {
    theScreen.set_alpha(0);
  } else {
    // (int) (f * 255) as a signed 16-bit value, kept at least the weakest mode.
    const int wide = float_to_int(f * 255.0f);
    // The 16-bit wrap can flip the sign: 200 * 255 = 51000 becomes -14536, which the max below
    // turns into 1. A value of 2 gives 510, which set_alpha cuts to 255.
    int v = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(wide) & 0xFFFFu));
    if (f > 0.0f) {
      // A tiny value such as 0.001 truncates to 0, which would mean opaque drawing; 1 or -1 keeps
      // the mode the caller's sign asked for.
      v = std::max(v, 1);
    } else {
      v = std::min(v, -1);
    }
    theScreen.set_alpha(v);
    scale = std::min(std::fabs(f), 1.0f);
  }
  if (theGraphics != nullptr) theGraphics->colour_scale = scale;
  glColor4f(scale, scale, scale, scale);
}

void draw_sprite(Number n, Number x, Number y) {
  if (theGraphics != nullptr) theGraphics->draw_sprite(number_to_int(n), to_float(x), to_float(y));
}

void draw_sprite_stretched(Number n, Number x, Number y, Number w, Number h) {
  if (theGraphics == nullptr) return;
  theGraphics->stretch_sprite(number_to_int(n), to_float(x), to_float(y), to_float(w), to_float(h));
}

void draw_sprite_zoomed(Number n, Number x, Number y, Number zoom_x, Number zoom_y) {
  if (theGraphics == nullptr) return;
  const int sprite = number_to_int(n);
  // The size arrays are indexed directly here, so the sprite number has to be checked first.
  if (sprite < 0 || sprite >= kSpriteCount) return;
  const double w = theGraphics->image_width[sprite];
  const double h = theGraphics->image_height[sprite];
  // Moving the corner by half the growth keeps the centre in place: a sprite 32 wide at x = 100
  // with zoom 2 is drawn at 84, 64 wide, and its centre stays at 116.
  theGraphics->stretch_sprite(sprite, to_float(x - (w * zoom_x - w) / 2.0),
                              to_float(y - (h * zoom_y - h) / 2.0), to_float(w * zoom_x),
                              to_float(h * zoom_y));
}

void draw_sprite_rotated(Number n, Number x, Number y, Number angle) {
  if (theGraphics == nullptr) return;
  theGraphics->draw_sprite_rotated(number_to_int(n), to_float(x), to_float(y), to_float(angle), 1.0f);
}

void draw_sprite_rotated_zoomed(Number n, Number x, Number y, Number angle, Number zoom) {
  if (theGraphics == nullptr) return;
  theGraphics->draw_sprite_rotated(number_to_int(n), to_float(x), to_float(y), to_float(angle),
                                   to_float(zoom));
}

void grab_sprite(Number n, Number x, Number y, Number w, Number h) {
  if (theGraphics == nullptr) return;
  theGraphics->grab_sprite(number_to_int(n), number_to_int(x), number_to_int(y), number_to_int(w),
                           number_to_int(h));
}

void grab_background() {
  // Image 0 is the background that present_media_frame redraws after each flip, so the grabbed
  // picture returns in the following frames until it is replaced or freed.
  if (theGraphics != nullptr) theGraphics->grab_screen_image(0);
}

void set_font(Number n) { theCurrentFont = clamp_font(n); }

void set_transparent_colour(Number colour) {
  if (theGraphics != nullptr) theGraphics->set_colour_key(to_colour(colour));
}

Number get_sprite_texture_id(int n) {
  if (theGraphics == nullptr || n < 0 || n >= kSpriteCount) return 0.0;
  return theGraphics->sprite_textures[n][0];
}

Number sprites_collide(Number a, Number xa, Number ya, Number b, Number xb, Number yb) {
  if (theGraphics == nullptr) return 0.0;
  // The graphics object takes both sprite numbers first and then the two positions, unlike this
  // command, which pairs each sprite with its position.
  return theGraphics->sprites_collide(number_to_int(a), number_to_int(b), number_to_int(xa),
                                      number_to_int(ya), number_to_int(xb), number_to_int(yb))
             ? 1.0
             : 0.0;
}

void draw_line(Number x1, Number y1, Number x2, Number y2, Number colour) {
  if (theGraphics == nullptr) return;
  theGraphics->draw_line(to_float(x1), to_float(y1), to_float(x2), to_float(y2), to_colour(colour));
}

void set_pixel(Number x, Number y, Number colour) {
  if (theGraphics != nullptr) theGraphics->set_pixel(to_float(x), to_float(y), to_colour(colour));
}

void draw_rect(Number x, Number y, Number w, Number h, Number colour) {
  if (theGraphics == nullptr) return;
  theGraphics->fill_rect(to_float(x), to_float(y), to_float(w), to_float(h), to_colour(colour));
}

Number get_pixel(Number x, Number y) {
  if (theGraphics == nullptr) return 0.0;
  return unsigned_to_number(theGraphics->get_pixel(number_to_int(x), number_to_int(y)));
}

void get_sprite_size(Number n, Number& w, Number& h) {
  // The zeros are what the caller gets when there is no graphics object, so w and h are set on
  // every path.
  int width = 0;
  int height = 0;
  if (theGraphics != nullptr) theGraphics->sprite_size(number_to_int(n), &width, &height);
  w = width;
  h = height;
}

void get_font_size(Number& w, Number& h) {
  int width = 0;
  int height = 0;
  if (theGraphics != nullptr) theGraphics->font_size(theCurrentFont, &width, &height);
  w = width;
  h = height;
}

void get_screen_size(Number& w, Number& h) {
  w = theGraphics != nullptr ? theGraphics->settings.width : 0;
  h = theGraphics != nullptr ? theGraphics->settings.height : 0;
}

void set_viewport(Number x, Number y, Number w, Number h) {
  if (theGraphics == nullptr) return;
  theGraphics->set_viewport(number_to_int(x), number_to_int(y), number_to_int(w), number_to_int(h));
}

void create_offscreen_screen(Number screen, Number sprite, Number w, Number h) {
  if (theGraphics == nullptr) return;
  theGraphics->create_offscreen_screen(number_to_int(screen), number_to_int(sprite),
                                       number_to_int(w), number_to_int(h));
}

void use_offscreen_screen(Number screen) {
  if (theGraphics == nullptr) return;
  const int n = number_to_int(screen);
  // Any negative number means going back from the off-screen target; after truncation -0.5 is 0
  // and still selects screen 0.
  if (n < 0) {
    theGraphics->leave_offscreen_screen();
  } else {
    theGraphics->use_offscreen_screen(n);
  }
}

void set_frame_rate(Number fps) {
  if (theGraphics != nullptr) theGraphics->set_frame_rate(number_to_int(fps));
}

Number is_fullscreen() {
  return theGraphics != nullptr && theGraphics->settings.fullscreen ? 1.0 : 0.0;
}

void print_text(BasicString& text, Number x, Number y) {
  if (theGraphics == nullptr) return;
  theGraphics->print_text(theCurrentFont, text.c_str(), to_float(x), to_float(y));
}

void print_number(Number value, Number x, Number y) {
  BasicString text(value);
  print_text(text, x, y);
}

void save_screen_bmp(BasicString& file) {
  if (theGraphics != nullptr) theGraphics->save_screen_bmp(file.c_str());
}

void save_sprite_bmp(BasicString& file, Number n) {
  if (theGraphics != nullptr) theGraphics->save_sprite_bmp(number_to_int(n), file.c_str());
}

void load_sprite_file(BasicString& file, Number n) {
  if (theGraphics == nullptr) return;
  const int sprite = number_to_int(n);
  // Freed before the path is looked up, so a missing file leaves the slot without its old picture.
  theGraphics->free_sprite(sprite);
  if (!resolve_media_path_in_place(file)) {
    printf("LOADSPRITE: failed to open file: %s\n", file.c_str());
    return;
  }
  theGraphics->load_sprite(sprite, file.c_str(), theGraphics->settings.load_key);
}

Number load_sprite_file_keyed(BasicString& file, Number n) {
  if (theGraphics == nullptr) return 0.0;
  const int sprite = number_to_int(n);
  theGraphics->free_sprite(sprite);
  if (!resolve_media_path_in_place(file)) return 0.0;
  // Uses the fixed default key instead of the load_key setting, and reports failure through the
  // result rather than by a message.
  return theGraphics->load_sprite(sprite, file.c_str(), kDefaultKeyColour);
}

void load_font_file(BasicString& file, Number n) {
  // The loaded font also becomes the current one, and this happens even when there is no graphics
  // object or the file cannot be read.
  theCurrentFont = clamp_font(n);
  if (theGraphics == nullptr) return;
  if (resolve_media_path_in_place(file) && theGraphics->load_font(theCurrentFont, file.c_str())) {
    return;
  }
  // Reached when either the path or the picture fails; the slot then gets the built-in font
  // instead of being left to the failed load.
  theGraphics->load_builtin_font(theCurrentFont);
}

void load_background_file(BasicString& file) {
  if (theGraphics == nullptr) return;
  if (resolve_media_path_in_place(file) && theGraphics->load_screen_image(0, file.c_str())) {
    // Drawn at once for the current frame; later frames get it from present_media_frame.
    theGraphics->draw_screen_image(0);
    return;
  }
  // On failure the old background goes too, with the same two steps as blank_screen.
  theGraphics->free_screen_image(0);
  theScreen.clear();
}
