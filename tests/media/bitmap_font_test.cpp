// Bitmap fonts: cutting pictures into glyphs, printing them on the simulated
// screen, and the built-in font.
#include "media/bitmap_font.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "media/image_files.h"
#include "screen_fixture.h"

namespace {

// Colour of cell (column, row) in the test pictures: distinct, never black.
Rgb565 cell_colour(int column, int row) { return static_cast<Rgb565>(((column + 1) << 11) | ((row + 1) << 5) | 3); }

// A w x h picture whose cells of cw x ch pixels are filled with cell_colour,
// except each cell's top-left pixel, which is transparent.
void make_grid(RgbaImage* picture, int w, int h, int cw, int ch) {
  ASSERT_TRUE(picture->resize(w, h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // A cell size of 0 must not be divided by: the 15 x 40 picture has glyphs 0 wide, so its x
      // always maps to column 0 and no pixel is made transparent.
      const RgbColour c = rgb565_to_rgb(cell_colour(cw ? x / cw : 0, ch ? y / ch : 0));
      uint8_t* p = picture->pixel(x, y);
      const bool hole = cw && ch && x % cw == 0 && y % ch == 0;
      // The hole keeps its cell's colour and differs only in alpha, so a cutter that ignored alpha
      // would fail the key check on pixel 0.
      p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16), p[3] = hole ? 0 : 255;
    }
  }
}

TEST_F(ScreenTest, PicturesAreCutIntoGridsOf128Or256Glyphs) {
  // Glyphs lie 16 to a row, in 8 rows for 128 or 16 rows for 256, and sizes round down: 130 x 67
  // gives 130 / 16 = 8 by 67 / 8 = 8, and 15 x 40 gives 0 by 40 / 16 = 2.
  const struct {
    int w, h;
    int count, gw, gh;
  } cases[] = {
      {128, 64, 128, 8, 8},   {128, 256, 256, 8, 16}, {256, 128, 128, 16, 16},
      {64, 64, 128, 4, 8},    {130, 67, 128, 8, 8},   {15, 40, 256, 0, 2},
      // Only a picture narrower than high has 256 glyphs: a square one has 128.
      {256, 256, 128, 16, 32},
  };
  // One font serves every case, so each cut must replace the glyphs of the one before; the 15 x 40
  // case has to empty glyphs that were filled just before it.
  auto font = std::make_unique<BitmapFont>();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    RgbaImage picture;
    make_grid(&picture, c.w, c.h, c.gw, c.gh);
    EXPECT_EQ(font->cut_glyphs(picture), 1);
    EXPECT_EQ(font->glyph_count, c.count);
    EXPECT_EQ(font->glyph_width, c.gw);
    EXPECT_EQ(font->glyph_height, c.gh);
    // Glyph 17 is column 1 of row 1, which a column-by-column cut would get wrong; the last index
    // checks the end of the table.
    for (int i : {0, 1, 17, c.count - 1}) {
      const Image565& g = font->glyphs[i];
      if (c.gw == 0) {
        EXPECT_TRUE(g.empty()) << i;  // cells of no width stay empty
        continue;
      }
      ASSERT_FALSE(g.empty()) << i;
      EXPECT_EQ(g.width, c.gw);
      EXPECT_EQ(g.height, c.gh);
      EXPECT_EQ(g.key, 0);
      EXPECT_EQ(g.has_key, 1);
      EXPECT_EQ(g.pixels[0], 0) << "transparent pixels become the key 0";
      EXPECT_EQ(g.pixels[g.width * g.height - 1], cell_colour(i % 16, i / 16)) << i;
    }
  }
}

TEST_F(ScreenTest, PrintDrawsOneGlyphAfterTheOther) {
  RgbaImage picture;
  make_grid(&picture, 128, 64, 8, 8);
  auto font = std::make_unique<BitmapFont>();
  ASSERT_EQ(font->cut_glyphs(picture), 1);
  // Not black, so a key pixel wrongly drawn as 0 would show.
  const Rgb565 back = 0x0841;
  theScreen.fill_rect(0, 0, 320, 240, back);
  // The clip position is the origin for printing: text at (5, 6) starts at screen pixel (15, 26).
  theScreen.clip_x = 10, theScreen.clip_y = 20;
  const char text[] = {'A', 'b', static_cast<char>(200), 0};  // 200 mod 128 is 72, 'H'
  font->print(text, 5, 6);
  font->print("", 0, 0);
  const auto frame = shown();
  const int glyphs[3] = {'A', 'b', 72};
  for (int k = 0; k < 3; ++k) {
    for (int v = 0; v < 8; ++v) {
      for (int u = 0; u < 8; ++u) {
        const int x = 10 + 5 + 8 * k + u, y = 20 + 6 + v;
        // Code 65 ('A') is cell 65 % 16 = 1, 65 / 16 = 4. The top-left pixel is transparent and
        // must let the background through.
        const Rgb565 want = (u == 0 && v == 0) ? back : cell_colour(glyphs[k] % 16, glyphs[k] / 16);
        ASSERT_EQ(at(frame, x, y), want) << "glyph " << k << " pixel " << u << "," << v;
      }
    }
  }
  // The columns just right of the third glyph (3 * 8 = 24) and just left of the first stay
  // untouched.
  EXPECT_EQ(at(frame, 10 + 5 + 24, 20 + 6 + 1), back);
  EXPECT_EQ(at(frame, 10 + 4, 20 + 6 + 1), back);
}

TEST_F(ScreenTest, LoadReadsAFontFileAndAFailedLoadLeavesItEmpty) {
  char dir_pattern[] = "/tmp/bitmap_font_test_XXXXXX";
  ASSERT_NE(mkdtemp(dir_pattern), nullptr);
  const std::string dir = dir_pattern;
  RgbaImage picture;
  make_grid(&picture, 64, 128, 4, 8);
  std::vector<uint32_t> words(64 * 128);
  for (int i = 0; i < 64 * 128; ++i) {
    const uint8_t* p = picture.data + i * 4;
    // Words hold blue in the low byte, the picture's bytes start with red. Alpha is widened first
    // because 255 << 24 does not fit a signed int.
    words[i] = p[2] | p[1] << 8 | p[0] << 16 | static_cast<uint32_t>(p[3]) << 24;
  }
  const std::string file = dir + "/font.png";
  ASSERT_EQ(write_rgba_png(file.c_str(), words.data(), 64, 128), 1);

  auto font = std::make_unique<BitmapFont>();
  ASSERT_EQ(font->load(file.c_str(), kNoKeyColour), 1);
  EXPECT_EQ(font->glyph_count, 256);
  EXPECT_EQ(font->glyph_width, 4);
  EXPECT_EQ(font->glyph_height, 8);
  // Pixel 1, as pixel 0 of each cell is transparent. Red is 16 and blue 3 here, so swapped
  // channels would be noticed.
  EXPECT_EQ(font->glyphs[255].pixels[1], cell_colour(15, 15));

  // Loading into the font that just held 256 glyphs shows that a failure clears the old ones.
  EXPECT_EQ(font->load((dir + "/missing.png").c_str(), kNoKeyColour), 0);
  EXPECT_EQ(font->glyph_width, 0);
  EXPECT_TRUE(font->glyphs[0].empty());
  EXPECT_TRUE(font->glyphs[255].empty());
  font->print("abc", 0, 0);  // draws nothing
  // The file goes first, since a directory can only be removed when empty.
  std::remove(file.c_str());
  std::remove(dir.c_str());
}

TEST_F(ScreenTest, TheBuiltinFontPrintsWhiteGlyphsWithADarkOutline) {
  RgbaImage picture;
  make_builtin_font_image(&picture);
  ASSERT_EQ(picture.width, 128);
  ASSERT_EQ(picture.height, 64);
  for (int y = 0; y < 16; ++y)  // codes 0 to 31 stay transparent
    for (int x = 0; x < 128; ++x) ASSERT_EQ(picture.pixel(x, y)[3], 0) << x << "," << y;
  auto font = std::make_unique<BitmapFont>();
  ASSERT_EQ(font->cut_glyphs(picture), 1);
  EXPECT_EQ(font->glyph_count, 128);
  EXPECT_EQ(font->glyph_width, 8);
  EXPECT_EQ(font->glyph_height, 8);

  const Rgb565 back = 0x001F;
  theScreen.fill_rect(0, 0, 320, 240, back);
  font->print("A !", 100, 50);
  const auto frame = shown();
  // '#' white, 'o' the (8, 8, 8) outline, '.' untouched.
  const char* const a[8] = {"..ooo...", ".o###o..", ".o#o#o..", ".o###o..",
                            ".o#o#o..", ".o#o#o..", "..o.o...", "........"};
  const char* const bang[8] = {"........", "...o....", "..o#o...", "..o#o...",
                               "..o#o...", "...o....", "..o#o...", "...o...."};
  auto check = [&](const char* const rows[8], int x0, const char* what) {
    for (int v = 0; v < 8; ++v) {
      for (int u = 0; u < 8; ++u) {
        const char c = rows[v][u];
        // (8, 8, 8) becomes 1, 2, 1 in 565, which is 0x0841. It differs from the glyph key 0, so
        // the outline is drawn and not skipped.
        const Rgb565 want = c == '#' ? 0xFFFF : c == 'o' ? 0x0841 : back;
        EXPECT_EQ(at(frame, x0 + u, 50 + v), want) << what << " pixel " << u << "," << v;
      }
    }
  };
  check(a, 100, "A");
  const char* const blank[8] = {"........", "........", "........", "........",
                                "........", "........", "........", "........"};
  // A space draws nothing but still advances 8 pixels, which puts "!" at 116.
  check(blank, 108, "space");
  check(bang, 116, "!");
}

}  // namespace
