/*
 * Each printable character is copied into the cell its code selects, one pixel in from the left
 * and top so that neighbouring glyphs stay apart.
 */
#include "assets/font_art.h"

#include "assets/glyphs.h"

namespace art {

Canvas draw_font(Rgb ink, Rgb background) {
  Canvas c(16 * kCellWidth, 8 * kCellHeight, background);
  for (int code = 32; code < 127; ++code) {
    // 'A' is 65, so column 1 and row 4 give the origin (8, 41).
    const int x0 = (code % 16) * kCellWidth + 1;
    const int y0 = (code / 16) * kCellHeight + 1;
    const auto rows = glyph_rows(code);
    for (int y = 0; y < kGlyphRows; ++y)
      for (int x = 0; x < kGlyphWidth; ++x)
        if (rows[y][x] == '#') c.set(x0 + x, y0 + y, ink);
  }
  return c;
}

}  // namespace art
