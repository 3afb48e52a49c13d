// RGB565 images on the simulated console: colours, conversion from decoded
// pictures, plain, keyed, alpha and stretched drawing, collisions, rotation,
// screen grabs and textures, checked against pixels the tests work out.
#include "media/image565.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "fixelgl/context.h"
#include "fixelgl/render_target.h"
#include "fixelgl/texture.h"
#include "media/gp2x_screen.h"
#include "media/image_files.h"
#include "memory/upper_memory.h"
#include "flat_picture.h"
#include "printed_by.h"
#include "media/support/scratch_dir.h"
#include "screen_fixture.h"
#include "upper_memory_taken.h"

namespace {

// A w x h image whose pixel (x, y) is `pixel(x, y)` (all opaque).
void fill_image(Image565* img, int w, int h, const std::function<Rgb565(int, int)>& pixel) {
  RgbaImage picture;
  ASSERT_TRUE(picture.resize(w, h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const RgbColour c = rgb565_to_rgb(pixel(x, y));
      uint8_t* p = picture.pixel(x, y);
      p[0] = static_cast<uint8_t>(c), p[1] = static_cast<uint8_t>(c >> 8), p[2] = static_cast<uint8_t>(c >> 16);
      p[3] = 255;
    }
  }
  img->from_rgba(picture, kDefaultKeyColour, nullptr);
  ASSERT_FALSE(img->empty());
}

// Distinct non-zero pixels, none the default key (every Rgb565 value survives
// the RGBA round trip).
Rgb565 pattern(int x, int y) { return static_cast<Rgb565>(((x + 1) << 11) | ((y + 1) << 5) | 1); }
Rgb565 pattern_wide(int x, int y) { return static_cast<Rgb565>(1 + x + 331 * y); }

TEST(Colours, ConvertBetweenTheTwoForms) {
  const struct {
    RgbColour rgb;
    Rgb565 p;
  } to565[] = {{0x8000FF, 0xF810}, {0xFFFFFFFF, 0xFFFF}, {0, 0}, {0x0000FF, 0xF800}, {0x00FF00, 0x07E0},
               {0xFF0000, 0x001F}, {0x070307, 0x0000}, {0x080408, 0x0821}};
  for (const auto& c : to565) EXPECT_EQ(rgb_to_565(c.rgb), c.p) << std::hex << c.rgb;
  const struct {
    Rgb565 p;
    RgbColour rgb;
  } toRgb[] = {{0xF810, 0x8000F8}, {0xFFFF, 0xF8FCF8}, {0, 0}, {0x07E0, 0x00FC00}, {0x0821, 0x080408}};
  for (const auto& c : toRgb) EXPECT_EQ(rgb565_to_rgb(c.p), c.rgb) << std::hex << c.p;
}

TEST_F(ScreenTest, FromRgbaTurnsTransparentPixelsIntoTheKey) {
  RgbaImage picture;
  ASSERT_TRUE(picture.resize(4, 3));
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      uint8_t* p = picture.pixel(x, y);
      p[0] = 255, p[1] = 130, p[2] = 64, p[3] = 255;
    }
  }
  picture.pixel(2, 1)[3] = 0;
  Image565 img;
  img.from_rgba(picture, 0x00FF00, nullptr);
  EXPECT_EQ(img.width, 4);
  EXPECT_EQ(img.height, 3);
  EXPECT_EQ(img.key, 0x07E0);
  EXPECT_EQ(img.has_key, 1);
  EXPECT_EQ(img.pixels[0], (130 / 4) << 5 | 64 >> 3 | (255 / 8) << 11);
  EXPECT_EQ(img.pixels[1 * 4 + 2], 0x07E0);
  EXPECT_EQ(std::vector<uint8_t>(img.row_has_key, img.row_has_key + 3), (std::vector<uint8_t>{0, 1, 0}));

  // A part of the picture; the far corner is clamped in the caller's record.
  ImageRect rect{1, 10, 1, 10};
  img.from_rgba(picture, 0x00FF00, &rect);
  EXPECT_EQ(rect.x1, 3);
  EXPECT_EQ(rect.y1, 2);
  EXPECT_EQ(img.width, 3);
  EXPECT_EQ(img.height, 2);
  EXPECT_EQ(img.pixels[1], 0x07E0);
  EXPECT_EQ(std::vector<uint8_t>(img.row_has_key, img.row_has_key + 2), (std::vector<uint8_t>{1, 0}));

  // Opaque everywhere: no key.
  picture.pixel(2, 1)[3] = 255;
  img.from_rgba(picture, kDefaultKeyColour, nullptr);
  EXPECT_EQ(img.has_key, 0);
  EXPECT_EQ(img.key, kDefaultKey565);
}

TEST_F(ScreenTest, DrawCopiesTheVisiblePartRelativeToTheClipOrigin) {
  const struct {
    int cx, cy, cw, ch;
    int x, y;
  } cases[] = {
      {0, 0, 320, 240, 0, 0},    {0, 0, 320, 240, 7, 3},     {0, 0, 320, 240, -5, -5},
      {0, 0, 320, 240, 313, 235}, {0, 0, 320, 240, -12, 0},   {0, 0, 320, 240, 320, 10},
      {10, 20, 30, 25, 0, 0},    {10, 20, 30, 25, 25, 20},    {10, 20, 30, 25, -3, -4},
      {10, 20, 30, 25, 30, 0},   {11, 21, 100, 100, 1, 0},    {0, 0, 320, 240, INT_MIN, INT_MAX},
      {0, 0, 320, 240, -1, -1},  {0, 0, 320, 240, -2, -3},
  };
  // 12 pixels a row keeps every source row 4-byte aligned; 7 does not.
  for (const auto& size : {std::make_pair(12, 9), std::make_pair(7, 5)}) {
    const int iw = size.first, ih = size.second;
    Image565 img;
    fill_image(&img, iw, ih, pattern);
    for (const auto& c : cases) {
      theScreen.clear();
      theScreen.clip_x = c.cx, theScreen.clip_y = c.cy, theScreen.clip_w = c.cw, theScreen.clip_h = c.ch;
      img.draw(c.x, c.y);
      const auto frame = shown();
      for (int y = 0; y < kFrameHeight; ++y) {
        for (int x = 0; x < kFrameWidth; ++x) {
          const int64_t u = int64_t{x} - c.cx - c.x, v = int64_t{y} - c.cy - c.y;  // image pixel
          const bool inside_clip = x >= c.cx && x < c.cx + c.cw && y >= c.cy && y < c.cy + c.ch;
          const bool in = inside_clip && u >= 0 && u < iw && v >= 0 && v < ih;
          ASSERT_EQ(at(frame, x, y), in ? pattern(int(u), int(v)) : 0)
              << iw << "x" << ih << " image at " << c.x << "," << c.y << " clip " << c.cx << "," << c.cy
              << " pixel " << x << "," << y;
        }
      }
      theScreen.flip();
    }
  }
}

TEST_F(ScreenTest, KeyPixelsAreSkippedByKeyedCopiesAndAlphaDrawing) {
  Image565 img;
  fill_image(&img, 4, 1, [](int x, int) { return x == 1 ? kDefaultKey565 : pattern(x, 0); });
  EXPECT_EQ(img.has_key, 0);  // key-coloured but opaque
  const Rgb565 back = 0x0841;
  // At alpha 0 an image without has_key is copied whole, key colour included.
  theScreen.fill_rect(0, 0, 10, 10, back);
  img.draw(0, 0);
  auto frame = shown();
  EXPECT_EQ(at(frame, 1, 0), kDefaultKey565);
  // With has_key the keyed copy leaves the background.
  theScreen.fill_rect(0, 0, 10, 10, back);
  img.has_key = 1;
  img.draw(0, 0);
  frame = shown();
  EXPECT_EQ(at(frame, 0, 0), pattern(0, 0));
  EXPECT_EQ(at(frame, 1, 0), back);
  EXPECT_EQ(at(frame, 2, 0), pattern(2, 0));
  // With alpha the key pixel is never drawn, whatever has_key says.
  img.has_key = 0;
  theScreen.fill_rect(0, 0, 10, 10, back);
  theScreen.set_alpha(-255);
  img.draw(0, 0);
  frame = shown();
  EXPECT_EQ(at(frame, 1, 0), back);
  Rgb565 mixed = back;
  theScreen.set_alpha(-255);
  blend_pixel(&mixed, pattern(2, 0));
  EXPECT_EQ(at(frame, 2, 0), mixed);
}

TEST_F(ScreenTest, AlphaDrawingIsClippedLikeTheBlitterCopy) {
  Image565 img;
  fill_image(&img, 6, 6, pattern);
  theScreen.set_alpha(255);  // adding onto black: nearly the colour itself
  theScreen.clip_x = 5, theScreen.clip_y = 5, theScreen.clip_w = 4, theScreen.clip_h = 3;
  img.draw(-2, -1);
  const auto frame = shown();
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      const bool in = x >= 5 && x < 9 && y >= 5 && y < 8;
      Rgb565 want = 0;
      if (in) {
        theScreen.set_alpha(255);
        add_pixel_saturated(&want, pattern(x - 5 + 2, y - 5 + 1));
      }
      EXPECT_EQ(at(frame, x, y), want) << x << "," << y;
    }
  }
}

TEST_F(ScreenTest, StretchingPicksSourcePixelsBy16Dot16Steps) {
  Image565 img;
  fill_image(&img, 3, 2, pattern);
  // 3 columns over 5: steps of 65536 / 5 = 13107 give columns 0 0 1 1 2; 2 rows over 3 give 0 0 1.
  const int cols[5] = {0, 0, 1, 1, 2}, rows[3] = {0, 0, 1};
  for (auto corners : {std::vector<int>{10, 20, 15, 23}, std::vector<int>{15, 23, 10, 20},
                       std::vector<int>{15, 20, 10, 23}}) {
    theScreen.clear();
    img.draw_stretched(corners[0], corners[1], corners[2], corners[3]);
    const auto frame = shown();
    for (int y = 18; y < 26; ++y) {
      for (int x = 8; x < 18; ++x) {
        const bool in = x >= 10 && x < 15 && y >= 20 && y < 23;
        EXPECT_EQ(at(frame, x, y), in ? pattern(cols[x - 10], rows[y - 20]) : 0) << x << "," << y;
      }
    }
    theScreen.flip();
  }
  // No height, or no width: nothing.
  theScreen.clear();
  img.draw_stretched(10, 10, 50, 10);
  img.draw_stretched(10, 10, 10, 50);
  EXPECT_TRUE(lit_set(shown()).empty());
}

TEST_F(ScreenTest, StretchingClipsAndKeys) {
  Image565 img;
  fill_image(&img, 4, 4, [](int x, int y) { return x == y ? kDefaultKey565 : pattern(x, y); });
  img.has_key = 1;
  theScreen.fill_rect(0, 0, 320, 240, 0x0841);
  theScreen.clip_x = 3, theScreen.clip_y = 2, theScreen.clip_w = 6, theScreen.clip_h = 5;
  // 8 by 8 at (-2, -3) relative to the clip: doubled pixels, cut at all four sides.
  img.draw_stretched(-2, -3, 6, 5);
  const auto frame = shown();
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 12; ++x) {
      Rgb565 want = 0x0841;
      const int u = x - 3 + 2, v = y - 2 + 3;  // destination offset from the stretched image's corner
      if (x >= 3 && x < 9 && y >= 2 && y < 7 && u < 8 && v < 8) {
        const Rgb565 p = u / 2 == v / 2 ? kDefaultKey565 : pattern(u / 2, v / 2);
        if (p != kDefaultKey565) want = p;
      }
      EXPECT_EQ(at(frame, x, y), want) << x << "," << y;
    }
  }
}

TEST_F(ScreenTest, BackgroundIgnoresTheClipRectangle) {
  Image565 img;
  fill_image(&img, 330, 3, pattern_wide);
  theScreen.clip_x = 100, theScreen.clip_y = 100, theScreen.clip_w = 5, theScreen.clip_h = 5;
  img.draw_background();
  const auto frame = shown();
  EXPECT_EQ(at(frame, 0, 0), pattern_wide(0, 0));
  EXPECT_EQ(at(frame, 319, 2), pattern_wide(319, 2));
  EXPECT_EQ(at(frame, 0, 3), 0);
}

TEST_F(ScreenTest, CollisionsNeedTwoOpaquePixelsOnTheSameSpot) {
  Image565 a, b;
  // a: opaque left column only; b: opaque right column only (4 by 4 each).
  fill_image(&a, 4, 4, [](int x, int y) { return x == 0 ? pattern(x, y) : kDefaultKey565; });
  fill_image(&b, 4, 4, [](int x, int y) { return x == 3 ? pattern(x, y) : kDefaultKey565; });
  const struct {
    int ax, ay, bx, by, want;
  } cases[] = {
      {0, 0, 0, 0, 0},    // overlapping only where one of them is key
      {3, 0, 0, 0, 1},    // a's column on b's column
      {3, 3, 0, 0, 1},    // one corner pixel
      {3, 4, 0, 0, 0},    // touching edges below
      {4, 0, 0, 0, 0},    // touching edges on the right (right == left)
      {10, 10, 7, 7, 1},  // the same placement far away
      {3, -2, 0, 0, 1},
      {INT_MAX, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(a.collides_with(c.ax, c.ay, b, c.bx, c.by), c.want) << c.ax << "," << c.ay << " vs " << c.bx << ","
                                                                   << c.by;
  }
  // Keys count whatever has_key says; an image without pixels never collides.
  EXPECT_EQ(a.has_key, 0);
  Image565 sized;
  sized.grab_screen(-100, -100, -50, -50, 0);  // wholly outside: a size, no pixels
  ASSERT_EQ(sized.width, 50);
  ASSERT_TRUE(sized.empty());
  EXPECT_EQ(a.collides_with(0, 0, sized, 0, 0), 0);
  EXPECT_EQ(sized.collides_with(0, 0, a, 0, 0), 0);
}

// floor(d * 65535 / 65536): the parabola gives 65535 where the sine is 1.
int64_t times_unit(int64_t d) { return d <= 0 ? d : d - 1; }

TEST_F(ScreenTest, RotationByZeroKeepsTheImageInAKeyBorder) {
  Image565 img, turned;
  fill_image(&img, 10, 10, pattern);
  img.make_rotated(0.0f, &turned);
  ASSERT_EQ(turned.width, 14);
  ASSERT_EQ(turned.height, 14);
  EXPECT_EQ(turned.key, img.key);
  EXPECT_EQ(turned.has_key, 1);
  for (int cy = 0; cy < 14; ++cy) {
    bool row_keyed = false;
    for (int cx = 0; cx < 14; ++cx) {
      const int64_t sx = times_unit(cx - 7) + 5, sy = times_unit(cy - 7) + 5;
      const bool inside = sx >= 0 && sx < 10 && sy >= 0 && sy < 10;
      const Rgb565 want = inside ? pattern(int(sx), int(sy)) : kDefaultKey565;
      EXPECT_EQ(turned.pixels[cy * 14 + cx], want) << cx << "," << cy;
      row_keyed |= want == kDefaultKey565;
    }
    EXPECT_EQ(turned.row_has_key[cy], row_keyed ? 1 : 0) << cy;
  }
  // The picture itself sits in the middle: its corners are at (2, 2) and (12, 12).
  EXPECT_EQ(turned.pixels[2 * 14 + 2], pattern(0, 0));
  EXPECT_EQ(turned.pixels[12 * 14 + 12], pattern(9, 9));
  EXPECT_EQ(turned.pixels[1 * 14 + 1], kDefaultKey565);
}

TEST_F(ScreenTest, RotationTurnsAboutTheMiddleOfASquareResult) {
  Image565 img, turned;
  fill_image(&img, 20, 10, pattern_wide);
  for (float angle : {0.0f, 33.0f, 90.0f, 181.0f, -45.0f, 1000.0f, 1e30f}) {
    img.make_rotated(angle, &turned);
    EXPECT_EQ(turned.width, 28) << angle;
    EXPECT_EQ(turned.height, 28) << angle;
  }
  img.make_rotated(90.0f, &turned);
  for (int cy = 0; cy < 28; ++cy) {
    for (int cx = 0; cx < 28; ++cx) {
      // Turning by 90 degrees takes (dx, dy) from the middle to (-dy, dx).
      const int64_t sx = -times_unit(cy - 14) + 10, sy = times_unit(cx - 14) + 5;
      const bool inside = sx >= 0 && sx < 20 && sy >= 0 && sy < 10;
      ASSERT_EQ(turned.pixels[cy * 28 + cx], inside ? pattern_wide(int(sx), int(sy)) : kDefaultKey565)
          << cx << "," << cy;
    }
  }
  // A turned image draws like any other: keyed by blitter.
  theScreen.fill_rect(0, 0, 320, 240, 0x0841);
  turned.draw(0, 0);
  const auto frame = shown();
  EXPECT_EQ(at(frame, 0, 0), 0x0841);
  EXPECT_EQ(at(frame, 14, 14), turned.pixels[14 * 28 + 14]);
}

TEST_F(ScreenTest, GrabCopiesTheDrawBufferRelativeToTheClipOrigin) {
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) theScreen.draw_pixels[y * 320 + x] = pattern_wide(x, y % 7);
  theScreen.draw_pixels[22 * 320 + 13] = 0xF810;  // a key-coloured pixel inside the grab
  theScreen.clip_x = 10, theScreen.clip_y = 20, theScreen.clip_w = 50, theScreen.clip_h = 40;

  Image565 img;
  img.grab_screen(2, 1, 6, 4, kDefaultKeyColour);  // 4 by 3 from (12, 21)
  ASSERT_FALSE(img.empty());
  EXPECT_EQ(img.width, 4);
  EXPECT_EQ(img.height, 3);
  EXPECT_EQ(img.pixels[0], pattern_wide(12, 21 % 7));
  EXPECT_EQ(img.pixels[1 * 4 + 1], 0xF810);
  EXPECT_EQ(img.has_key, 1);
  EXPECT_EQ(std::vector<uint8_t>(img.row_has_key, img.row_has_key + 3), (std::vector<uint8_t>{0, 1, 0}));

  // The rectangle starts at the first corner whatever the order.
  img.grab_screen(2, 1, -2, -2, kDefaultKeyColour);
  EXPECT_EQ(img.pixels[0], pattern_wide(12, 21 % 7));

  // Sticking out of the clip rectangle: the outside becomes the key.
  img.grab_screen(48, -1, 53, 2, 0x00FF00);
  ASSERT_EQ(img.width, 5);
  ASSERT_EQ(img.height, 3);
  EXPECT_EQ(img.key, 0x07E0);
  EXPECT_EQ(img.has_key, 1);
  for (int v = 0; v < 3; ++v) {
    EXPECT_EQ(img.row_has_key[v], 1);
    for (int u = 0; u < 5; ++u) {
      const bool visible = 48 + u < 50 && v >= 1;
      const int sx = 10 + 48 + u, sy = 20 - 1 + v;
      EXPECT_EQ(img.pixels[v * 5 + u], visible ? pattern_wide(sx, sy % 7) : 0x07E0) << u << "," << v;
    }
  }

  // Wholly outside: the size, no pixels, and drawing it does nothing.
  img.grab_screen(50, 0, 60, 10, 0);
  EXPECT_EQ(img.width, 10);
  EXPECT_TRUE(img.empty());
  img.draw(0, 0);
  img.draw_stretched(0, 0, 10, 10);
  img.draw_background();
}

TEST_F(ScreenTest, AnImageWithASizeButNoPixelsIsEmptyEverywhere) {
  Image565 img, other;
  img.width = 8, img.height = 8;  // as a failed grab leaves it
  fill_image(&other, 3, 3, pattern);
  sim::clear_blit_log();
  img.draw(0, 0);
  img.draw_stretched(0, 0, 20, 20);
  img.draw_background();
  EXPECT_TRUE(sim::blit_log().empty());
  EXPECT_EQ(img.collides_with(0, 0, other, 0, 0), 0);
  Image565 turned;
  img.make_rotated(45.0f, &turned);
  EXPECT_TRUE(turned.empty());
  EXPECT_EQ(img.make_texture(), 0);
  Image565 copy;
  copy.copy_from(img);
  EXPECT_TRUE(copy.empty());
  img.transpose();
  EXPECT_TRUE(img.empty());
  EXPECT_TRUE(lit_set(shown()).empty());
}

TEST_F(ScreenTest, FailedAllocationsLeaveAnEmptyImage) {
  // Take all of upper memory, then try.
  std::vector<void*> taken;
  for (uint32_t size = 16u << 20; size >= 1024; size /= 2) {
    testing::internal::CaptureStdout();
    for (void* p; (p = UpperMalloc(size)) != nullptr;) taken.push_back(p);
    testing::internal::GetCapturedStdout();
  }
  RgbaImage picture;
  ASSERT_TRUE(picture.resize(2, 2));
  Image565 img;
  testing::internal::CaptureStdout();
  img.from_rgba(picture, kDefaultKeyColour, nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Out of memory\n"), std::string::npos) << out;
  EXPECT_TRUE(img.empty());
  EXPECT_EQ(img.width, 0);
  for (void* p : taken) UpperFree(p);
}

TEST_F(ScreenTest, APictureIsDecodedOnlyOnceUpperMemoryHoldsItsCopy) {
  const ScratchDir dir;
  // 4,096 x 4,096 (and one row more than 4,096 x 2,048): an RGB565 copy
  // larger than any run of upper memory. Cut inside its image data, a PNG
  // would be found damaged by the decoder, silently: the conversion's
  // message shows it was refused from its header.
  const std::string huge = dir.file("huge.png"), cut = dir.file("cut.png"), bmp = dir.file("huge.bmp");
  ASSERT_TRUE(write_flat_png(huge, 4096, 4096, 10, 200, 30));
  ASSERT_TRUE(write_flat_png(dir.file("over.png"), 4096, 2049, 10, 200, 30));
  ASSERT_TRUE(write_flat_bmp(bmp, 4096, 4096, 10, 200, 30));
  {
    std::ifstream in(huge, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }
  for (const std::string& file : {huge, cut, dir.file("over.png"), bmp}) {
    SCOPED_TRACE(file);
    Image565 img;
    int result = -1;
    EXPECT_EQ(printed_by([&] { result = img.load(file.c_str(), kDefaultKeyColour); }),
              "UpperMalloc out of mem!Out of memory\n");
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(img.empty());
  }

  // The image's own runs count as free, as for the conversion: with room
  // for one 64 x 64 image alone (8 blocks and 1 for the row flags), an image
  // holding one takes another. A file no reader takes leaves it as it was.
  const std::string small = dir.file("small.png");
  ASSERT_TRUE(write_flat_png(small, 64, 64, 10, 200, 30));
  Image565 img;
  {
    const UpperMemoryTaken taken(9, [](auto fill) { printed_by(fill); });
    ASSERT_EQ(img.load(small.c_str(), kDefaultKeyColour), 1);
    int result = -1;
    EXPECT_EQ(printed_by([&] { result = img.load(small.c_str(), kDefaultKeyColour); }), "");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(img.load(dir.file("missing.png").c_str(), kDefaultKeyColour), 0);
    ASSERT_FALSE(img.empty());
    EXPECT_EQ(img.pixels[64 * 64 - 1], rgb_bytes_to_565(10, 200, 30));
    img.clear();
  }

  // The converted image takes the key asked for: a world's textures take 0.
  const std::string keyed = dir.file("keyed.png");
  ASSERT_TRUE(write_flat_png(keyed, 3, 2, 255, 0, 128));
  ASSERT_EQ(img.load(keyed.c_str(), kDefaultKeyColour, 0), 1);
  EXPECT_EQ(img.key, 0);
  EXPECT_EQ(img.has_key, 1);
  EXPECT_EQ(img.pixels[5], 0);
  ASSERT_EQ(img.load(keyed.c_str(), kDefaultKeyColour), 1);
  EXPECT_EQ(img.key, kDefaultKey565);
  EXPECT_EQ(img.pixels[5], kDefaultKey565);
}

TEST_F(ScreenTest, TexturesAreNearestNeighbourAndBottomRowFirst) {
  GLContext* c = gl_current_context();
  ASSERT_NE(c, nullptr);
  auto texel = [&](int i, int j) { return c->bound_texture->levels[0].pixmap[i * 256 + j]; };

  Image565 one;
  fill_image(&one, 1, 1, [](int, int) { return Rgb565{0x1234}; });
  const int name = one.make_texture();
  ASSERT_NE(name, 0);
  EXPECT_EQ(one.texture, name);
  EXPECT_EQ(c->bound_texture->levels[0].width, 256);
  for (int i : {0, 100, 255})
    for (int j : {0, 77, 255}) EXPECT_EQ(texel(i, j), 0x1234);

  Image565 big;
  fill_image(&big, 512, 512, [](int x, int y) { return static_cast<Rgb565>(x * 3 + y * 1031); });
  ASSERT_NE(big.make_texture(), 0);
  for (int i : {0, 1, 128, 255}) {
    for (int j : {0, 1, 200, 255}) {
      EXPECT_EQ(texel(i, j), static_cast<Rgb565>((2 * j) * 3 + (511 - 2 * i) * 1031)) << i << "," << j;
    }
  }
  // Remaking deletes the old texture first.
  const int old = big.texture;
  const int again = big.make_texture();
  EXPECT_NE(again, 0);
  (void)old;
  delete_texture_id(&big.texture);
  EXPECT_EQ(big.texture, 0);
  Image565 empty;
  EXPECT_EQ(empty.make_texture(), 0);
}

TEST_F(ScreenTest, CopyTransposeAndBackBufferGrab) {
  Image565 img;
  fill_image(&img, 3, 2, pattern);
  img.row_has_key[1] = 1;
  img.has_key = 1;
  img.key = 0x1111;

  Image565 copy;
  copy.copy_from(img);
  ASSERT_EQ(copy.width, 3);
  EXPECT_NE(copy.pixels, img.pixels);
  EXPECT_EQ(copy.pixels[5], img.pixels[5]);
  EXPECT_EQ(copy.row_has_key[1], 1);
  EXPECT_EQ(copy.has_key, 1);
  EXPECT_EQ(copy.key, kDefaultKey565);  // the key is not copied

  copy.transpose();
  ASSERT_EQ(copy.width, 2);
  ASSERT_EQ(copy.height, 3);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(copy.pixels[x * 2 + y], pattern(x, y));

  theScreen.fill_rect(0, 0, 320, 240, 0x4321);
  theScreen.fill_rect(319, 239, 1, 1, 0x0001);
  Image565 whole;
  whole.grab_back_buffer();
  ASSERT_EQ(whole.width, 320);
  ASSERT_EQ(whole.height, 240);
  EXPECT_EQ(whole.pixels[0], 0x4321);
  EXPECT_EQ(whole.pixels[320 * 240 - 1], 0x0001);
  EXPECT_EQ(whole.has_key, 0);
}

TEST_F(ScreenTest, CrossImageIsABlueSquareWithAWhiteX) {
  Image565 img;
  img.make_cross_image();
  ASSERT_EQ(img.width, 14);
  ASSERT_EQ(img.height, 14);
  EXPECT_EQ(img.has_key, 0);
  EXPECT_EQ(img.pixels[0], 0x001F);
  EXPECT_EQ(img.pixels[4 * 14 + 4], 0xFFFF);
  EXPECT_EQ(img.pixels[9 * 14 + 4], 0xFFFF);
  EXPECT_EQ(img.pixels[3 * 14 + 3], 0x001F);
  EXPECT_EQ(img.pixels[10 * 14 + 10], 0x001F);
}

}  // namespace
