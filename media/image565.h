// Image565: a picture in the screen's own pixel format, with its pixels in
// upper memory so that the blitter can copy it by physical address.
//
// Sprites, screen images, font glyphs and the temporaries of rotation and
// screen grabs are all Image565. An image with a size but no pixels (a failed
// allocation, or a grab wholly outside the clip rectangle) counts as empty
// everywhere: it is never drawn, grabbed from or tested for collisions.
#pragma once

#include <cstdint>

#include "media/colour.h"

struct RgbaImage;

// Inclusive bounds of a sub-rectangle of an RgbaImage.
struct ImageRect {
  int32_t x0;
  int32_t x1;
  int32_t y0;
  int32_t y1;
};

class Image565 {
 public:
  Image565() = default;
  ~Image565() { clear(); }
  Image565(const Image565&) = delete;
  Image565& operator=(const Image565&) = delete;

  // Gives back pixels and row flags; zeroes texture, size and has_key (the key stays).
  void clear();
  // Converts `image`, or the part `rect` of it (rect's x1 and y1 are clamped to
  // the picture). Transparent pixels (alpha 0) become the key, `key` converted.
  void from_rgba(const RgbaImage& image, RgbColour key, ImageRect* rect);
  // Reads a BMP, else a PNG, and converts the whole picture. 1 on success.
  // The picture is decoded only once upper memory is known to hold its
  // RGB565 copy, asked with the size from its header (the image is cleared
  // then, and "Out of memory" printed when it does not): a picture whose
  // copy can never be had costs no decoding.
  int load(const char* file, RgbColour key);
  // As load, with `image_key` in place of `key` for the converted image
  // (the key colour its transparent pixels take). A world's textures take 0.
  int load(const char* file, RgbColour key, RgbColour image_key);
  // Whether upper memory holds a w x h RGB565 copy: takes and gives back the
  // two runs a conversion takes ("Out of memory" printed when it does not).
  static bool upper_memory_holds(int32_t w, int32_t h);
  // Writes the image as a 24-bit BMP file. 1 on success.
  int save_bmp(const char* file) const;

  // At (x, y) relative to the clip origin: one blitter copy at alpha 0 (keyed
  // when has_key), else the writer on every pixel that is not the key.
  void draw(int x, int y) const;
  // Stretched into the rectangle between two corners (far corner exclusive).
  void draw_stretched(int x1, int y1, int x2, int y2) const;
  // At the screen's top left by blitter, ignoring the clip rectangle.
  void draw_background() const;
  // 1 when a non-key pixel of this image at (x, y) meets a non-key pixel of
  // `other` at (ox, oy).
  int collides_with(int x, int y, const Image565& other, int ox, int oy) const;
  // A square image (side max(width, height) * 142 / 100) holding this one
  // turned by `angle` degrees about its middle; the rest is the key. `result`
  // must be another image.
  void make_rotated(float angle, Image565* result) const;
  // Copies the rectangle from (x1, y1), |x1 - x2| by |y1 - y2|, of the draw
  // buffer relative to the clip origin; parts outside the clip rectangle
  // become `key`.
  void grab_screen(int x1, int y1, int x2, int y2, RgbColour key);
  // A 256 x 256 renderer texture of the image (nearest neighbour, bottom row
  // first); 0 for an empty image, and 0 when upper memory cannot hold the
  // texture (nothing of it is kept).
  int make_texture();

  // A copy of other's pixels, size, row flags and has_key (not its key).
  void copy_from(const Image565& other);
  // The whole draw buffer.
  void grab_back_buffer();
  // Width and height swapped, pixel (x, y) moved to (y, x).
  void transpose();
  // A 14 by 14 opaque blue square with a small white X.
  void make_cross_image();

  bool empty() const { return pixels == nullptr; }

  int32_t texture = 0;
  int32_t width = 0;
  int32_t height = 0;
  Rgb565* pixels = nullptr;
  uint8_t* row_has_key = nullptr;
  uint8_t has_key = 0;
  Rgb565 key = kDefaultKey565;

 private:
  // Allocates w x h pixels and h row flags from upper memory; false (after
  // "Out of memory" when `report`) with nothing kept when either fails.
  bool allocate(int32_t w, int32_t h, bool report);
};

// Deletes the renderer texture `*name` when it is not 0 and sets it to 0.
void delete_texture_id(int32_t* name);
