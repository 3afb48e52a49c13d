// Bitmap fonts: a grid of equally sized glyph images cut from one picture,
// 16 by 8 cells for 128 characters or 16 by 16 for 256, and the built-in
// 8 by 8 font made at run time from a table.
//
// Glyphs are Image565 with key 0 (black), so text draws with the blitter, the
// colour key and the alpha modes like any sprite.
#pragma once

#include <cstdint>

#include "media/colour.h"
#include "media/image565.h"

struct RgbaImage;

class BitmapFont {
 public:
  BitmapFont() = default;
  BitmapFont(const BitmapFont&) = delete;
  BitmapFont& operator=(const BitmapFont&) = delete;

  // Clears glyphs 0 .. glyph_count - 1 and the glyph size.
  void clear();
  // Reads the picture (BMP, else PNG) with `key` and cuts it. 1 on success;
  // 0 with the font empty otherwise.
  int load(const char* file, RgbColour key);
  // Cuts `picture` into glyphs: 256 of width / 16 by height / 16 when it is
  // narrower than high, else 128 of width / 16 by height / 8. Returns 1.
  int cut_glyphs(const RgbaImage& picture);
  // Draws each byte's glyph (byte mod glyph_count) at (x, y) relative to the
  // clip origin, x advancing by the glyph width.
  void print(const char* text, int x, int y) const;

  int16_t glyph_width = 0;
  int16_t glyph_height = 0;
  Image565 glyphs[256];
  int32_t glyph_count = 128;
};

// The built-in font table: one word per character 32..127; bit gx + 5 * gy is
// pixel (gx, gy) of a 5 by 6 glyph.
extern const uint32_t theBuiltinFontBits[96];

// The built-in font's 128 by 64 picture: white glyphs with a (8, 8, 8)
// outline on transparent cells; codes 0 to 31 stay empty.
void make_builtin_font_image(RgbaImage* picture);
