// OpenGLRainbows: sprites, screen images and fonts.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "fixelgl/gl.h"
#include "media/gp2x_screen.h"
#include "media/graphics.h"
#include "media/image_files.h"

namespace {

// a + b, saturated at the int range.
int add_saturated(int a, int b) {
  // The sum is taken in 64 bits, where two ints cannot overflow, and only then clamped: INT32_MAX
  // + 1 stays INT32_MAX instead of wrapping to a negative coordinate.
  const int64_t sum = static_cast<int64_t>(a) + b;
  return static_cast<int>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

// Reads a BMP, else a PNG, to be converted into `target`. Into an empty
// target a picture is decoded only once upper memory is known to hold its
// RGB565 copy, as Image565::load does; a target that holds a picture keeps it
// until the conversion, which gives its runs back first (a BMP refused for
// its size is not tried as PNG). True when a picture with a size came out.
bool read_picture(RgbaImage& picture, const char* file, RgbColour key, Image565& target) {
  PictureSizeCheck check;
  check.context = &target;
  // The lambda captures nothing, so that it converts to the plain function pointer; `target`
  // reaches it through `context`.
  check.accepts = [](void* image, int32_t w, int32_t h) {
    return !static_cast<Image565*>(image)->empty() || Image565::upper_memory_holds(w, h);
  };
  if (!picture.load_bmp(file, key, &check)) picture.load_png(file, key, &check);
  // The size decides, not the readers' results: `picture` must come in empty, or a PNG turned away
  // at its header would leave an old size standing here.
  return picture.width > 0 && picture.height > 0;
}

}  // namespace

void OpenGLRainbows::release_sprite_textures(int n) {
  if (settings.set_up) {
    for (uint32_t& name : sprite_textures[n]) {
      if (name != 0) glDeleteTextures(1, &name);
      name = 0;
    }
  }
  // The texture size goes to -1 but the image size to 0, so a slot without a sprite differs in the
  // two pairs.
  texture_width[n] = -1;
  texture_height[n] = -1;
  image_width[n] = 0;
  image_height[n] = 0;
}

int OpenGLRainbows::load_sprite(int n, const char* file, RgbColour key) {
  if (!valid_sprite(n)) return 0;
  // Freed before the file is read, so a failed load leaves the slot empty. It also means
  // read_picture finds an empty target and tests upper memory before decoding.
  free_sprite(n);
  RgbaImage picture;
  if (!read_picture(picture, file, key, sprites[n])) return 0;
  sprites[n].from_rgba(picture, key, nullptr);
  texture_width[n] = image_width[n] = picture.width;
  texture_height[n] = image_height[n] = picture.height;
  return 1;
}

void OpenGLRainbows::free_sprite(int n) {
  if (!valid_sprite(n)) return;
  release_sprite_textures(n);
  sprites[n].clear();
}

void OpenGLRainbows::draw_sprite(int n, float x, float y) {
  if (valid_sprite(n)) sprites[n].draw(float_to_int(x), float_to_int(y));
}

void OpenGLRainbows::stretch_sprite(int n, float x, float y, float w, float h) {
  if (!valid_sprite(n)) return;
  // The far corner is added in float and converted afterwards: when one sprite's x + w equals the
  // next one's x, both convert to the same column and no gap opens. A negative w or h only swaps
  // the corners, which draw_stretched puts in order again, so nothing is mirrored.
  sprites[n].draw_stretched(float_to_int(x), float_to_int(y), float_to_int(x + w),
                            float_to_int(y + h));
}

void OpenGLRainbows::draw_sprite_rotated(int n, float x, float y, float angle, float zoom) {
  if (!valid_sprite(n)) return;
  const Image565& sprite = sprites[n];
  Image565 rotated;
  sprite.make_rotated(angle, &rotated);
  const int side = rotated.width;
  if (zoom == 1.0f) {
    // The turned square is larger than the sprite, so it starts further up and left by half the
    // difference. A 32 x 32 sprite gives a side of 45, and 13 / 2 moves it 6 pixels each way.
    rotated.draw(add_saturated(float_to_int(x), -((side - sprite.width) / 2)),
                 add_saturated(float_to_int(y), -((side - sprite.height) / 2)));
    return;
  }
  // Zoomed: the stretched square keeps the sprite's centre where it was.
  const float zoomed = std::fabs(zoom) * static_cast<float>(side);
  const float left = x + (static_cast<float>(sprite.width) - zoomed) * 0.5f;
  const float top = y + (static_cast<float>(sprite.height) - zoomed) * 0.5f;
  rotated.draw_stretched(float_to_int(left), float_to_int(top), float_to_int(left + zoomed),
                         float_to_int(top + zoomed));
}

int OpenGLRainbows::sprites_collide(int a, int b, int xa, int ya, int xb, int yb) {
  if (!valid_sprite(a) || !valid_sprite(b)) return 0;
  return sprites[a].collides_with(xa, ya, sprites[b], xb, yb);
}

// The result is 1 even for a slot number out of range, so it does not tell whether anything was
// grabbed.
int OpenGLRainbows::grab_sprite(int n, int x, int y, int w, int h) {
  if (!valid_sprite(n)) return 1;
  sprites[n].grab_screen(x, y, add_saturated(x, w), add_saturated(y, h), settings.load_key);
  texture_width[n] = image_width[n] = w;
  texture_height[n] = image_height[n] = h;
  return 1;
}

// Reads the size from the image itself, not from image_width and image_height. After a grab wholly
// outside the clip rectangle it is the size asked for, though the sprite has no pixels.
void OpenGLRainbows::sprite_size(int n, int* width, int* height) const {
  *width = valid_sprite(n) ? sprites[n].width : 0;
  *height = valid_sprite(n) ? sprites[n].height : 0;
}

int OpenGLRainbows::save_sprite_bmp(int n, const char* file) const {
  return valid_sprite(n) ? sprites[n].save_bmp(file) : 0;
}

int OpenGLRainbows::load_screen_image(int n, const char* file) {
  if (!valid_screen_image(n)) return 0;
  RgbaImage picture;
  // Unlike load_sprite, nothing is freed beforehand: a file that cannot be read leaves the old
  // screen image in place, and from_rgba releases it only once the new picture is decoded.
  if (!read_picture(picture, file, kNoKeyColour, screen_images[n])) return 0;
  screen_images[n].from_rgba(picture, kNoKeyColour, nullptr);
  return 1;
}

void OpenGLRainbows::draw_screen_image(int n) {
  if (valid_screen_image(n)) screen_images[n].draw(0, 0);
}

void OpenGLRainbows::free_screen_image(int n) {
  if (valid_screen_image(n)) screen_images[n].clear();
}

void OpenGLRainbows::grab_screen_image(int n) {
  if (!valid_screen_image(n)) return;
  // The rectangle has the full screen size but starts at the clip origin, so with a smaller clip
  // rectangle the remainder is filled with the key.
  screen_images[n].grab_screen(0, 0, theScreen.width, theScreen.height, settings.load_key);
}

int OpenGLRainbows::save_screen_bmp(const char* file) {
  Image565 grabbed;
  grabbed.grab_screen(0, 0, theScreen.width, theScreen.height, settings.load_key);
  return grabbed.save_bmp(file);
}

void OpenGLRainbows::free_all_images() {
  // Sprites go through free_sprite because their slots also own renderer textures and recorded
  // sizes.
  for (int n = 0; n < kSpriteCount; ++n) free_sprite(n);
  for (Image565& image : screen_images) image.clear();
}

int OpenGLRainbows::load_font(int n, const char* file) {
  return valid_font(n) ? fonts[n].load(file, settings.font_key) : 0;
}

void OpenGLRainbows::load_builtin_font(int n) {
  if (!valid_font(n)) return;
  RgbaImage picture;
  make_builtin_font_image(&picture);
  fonts[n].cut_glyphs(picture);
}

void OpenGLRainbows::print_text(int n, const char* text, float x, float y) {
  if (valid_font(n)) fonts[n].print(text, float_to_int(x), float_to_int(y));
}

void OpenGLRainbows::font_size(int n, int* width, int* height) const {
  *width = valid_font(n) ? fonts[n].glyph_width : 0;
  *height = valid_font(n) ? fonts[n].glyph_height : 0;
}
