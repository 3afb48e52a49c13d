// The built-in 8 by 8 font: 5 by 6 glyphs from a table, drawn white with a
// dark outline so that they stay readable on any background.
#include "media/bitmap_font.h"
#include "media/image_files.h"

const uint32_t theBuiltinFontBits[96] = {
    0x00000000, 0x08021080, 0x00002940, 0x15F57D40, 0x08E619C4, 0x14222140, 0x0ED114E0, 0x00001080,
    0x08210880, 0x04421040, 0x09575480, 0x08471080, 0x04400000, 0x00070000, 0x08000000, 0x04222100,
    0x00E5294E, 0x004210C4, 0x00E1390E, 0x00E4390E, 0x0084394A, 0x00E4384E, 0x00E5384E, 0x0042210E,
    0x00E5394E, 0x00E4394E, 0x00020080, 0x00220080, 0x00820888, 0x000701C0, 0x00222082, 0x0040310E,
    0x00E0B526, 0x00A5394E, 0x00E5194E, 0x00E5094E, 0x00E52946, 0x00E1384E, 0x0021384E, 0x00E5284E,
    0x00A5394A, 0x00E2108E, 0x00E5210C, 0x00A5194A, 0x00E10842, 0x015AD6BF, 0x00A5294E, 0x00E5294E,
    0x0021394E, 0x00F294A7, 0x00A5194E, 0x00E4384E, 0x0042108E, 0x00E5294A, 0x0045294A, 0x01FAD6B5,
    0x00A5114A, 0x0042394A, 0x00E1110E, 0x00610846, 0x01041041, 0x00621086, 0x00000144, 0x00E00000,
    0x00000082, 0x00E53000, 0x00E53842, 0x00E13800, 0x00E53908, 0x08273800, 0x00423888, 0x08873800,
    0x00A51842, 0x00421004, 0x04421004, 0x00A32842, 0x00421084, 0x015ABC00, 0x00A51800, 0x00E53800,
    0x04E51800, 0x10E53000, 0x00253800, 0x00E409C0, 0x00C23884, 0x00C52800, 0x00452800, 0x00EAD400,
    0x00A22800, 0x1C872800, 0x00E121C0, 0x00821888, 0x00421084, 0x00223082, 0x0002A800, 0x3F18C63F,
};

namespace {

// Whether glyph-area pixel (x, y) of the cell (x 1..5, y 1..6) is set in `word`.
bool glyph_bit(uint32_t word, int x, int y) {
  // The outline test asks for neighbours outside the glyph. Without this check x = 0 would read
  // the last pixel of the row above, and (0, 1) would shift by -1. Inside, (3, 2) tests bit 2 + 5
  // * 1 = 7.
  if (x < 1 || x > 5 || y < 1 || y > 6) return false;
  return ((word >> ((x - 1) + 5 * (y - 1))) & 1u) != 0;
}

}  // namespace

void make_builtin_font_image(RgbaImage* picture) {
  if (!picture->resize(128, 64)) return;
  for (int c = 32; c < 128; ++c) {
    const int cx = ((c - 32) % 16) * 8;
    // The + 2 skips the two rows of cells for codes 0 to 31, so that cut_glyphs finds each
    // character at its own code: 65 gives cx = 8, cy = 32, its cell 65.
    const int cy = ((c - 32) / 16 + 2) * 8;
    const uint32_t word = theBuiltinFontBits[c - 32];
    // Glyph columns 1..5 and their outline reach only 0..6, so column 7 stays transparent as a gap
    // between letters.
    for (int x = 0; x < 7; ++x) {
      for (int y = 0; y < 8; ++y) {
        uint8_t* p = picture->pixel(cx + x, cy + y);
        if (glyph_bit(word, x, y)) {
          p[0] = p[1] = p[2] = p[3] = 255;
        } else if (glyph_bit(word, x + 1, y) || glyph_bit(word, x - 1, y) || glyph_bit(word, x, y - 1) ||
                   glyph_bit(word, x, y + 1)) {
          // Not plain black, which is the glyphs' colour key: 8, 8, 8 becomes 0x0841 in Rgb565, so
          // the outline is still drawn.
          p[0] = p[1] = p[2] = 8;
          p[3] = 255;
        }
      }
    }
  }
}
