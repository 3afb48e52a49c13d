// Cutting, loading and printing bitmap fonts.
#include "media/bitmap_font.h"

#include "media/image_files.h"

// Keeps glyph_count, so cut_glyphs must call this before it sets a new count, or glyphs of a
// larger old font would stay. The 256 limit guards the array, since glyph_count is a public field.
void BitmapFont::clear() {
  for (int32_t i = 0; i < glyph_count && i < 256; ++i) glyphs[i].clear();
  glyph_width = 0;
  glyph_height = 0;
}

int BitmapFont::load(const char* file, RgbColour key) {
  clear();
  RgbaImage picture;
  PictureSizeCheck check;  // a BMP refused for its size is not tried as PNG
  if (!picture.load_bmp(file, key, &check) && !picture.load_png(file, key, &check)) return 0;
  return cut_glyphs(picture);
}

int BitmapFont::cut_glyphs(const RgbaImage& picture) {
  clear();
  const int32_t pw = static_cast<int16_t>(static_cast<uint16_t>(picture.width));
  const int32_t ph = static_cast<int16_t>(static_cast<uint16_t>(picture.height));
  const int32_t w = pw / 16;
  int32_t h;
  if (picture.width < picture.height) {
    glyph_count = 256;
    h = ph / 16;
  } else {
    glyph_count = 128;
    h = ph / 8;
  }
  for (int32_t i = 0; i < glyph_count; ++i) {
    ImageRect cell;
    // Corners are inclusive, hence the - 1. In a 128 by 64 picture w and h are 8, so glyph 65
    // (column 1, row 4) takes x 8..15 and y 32..39.
    cell.x0 = (i % 16) * w;
    cell.x1 = cell.x0 + w - 1;
    cell.y0 = (i / 16) * h;
    cell.y1 = cell.y0 + h - 1;
    glyphs[i].from_rgba(picture, 0, &cell);
  }
  glyph_width = static_cast<int16_t>(w);
  glyph_height = static_cast<int16_t>(h);
  return 1;
}

void BitmapFont::print(const char* text, int x, int y) const {
  if (text == nullptr || glyph_count <= 0) return;
  int64_t pen = x;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    if (pen > INT32_MAX || pen < INT32_MIN) break;  // further glyphs lie beyond any screen
    // Unsigned bytes keep the index from going negative: with 128 glyphs, byte 200 draws glyph 72.
    glyphs[*p % glyph_count].draw(static_cast<int>(pen), y);
    pen += glyph_width;
  }
}
