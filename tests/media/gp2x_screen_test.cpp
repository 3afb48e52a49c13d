// The GP2X screen on the simulated console: set-up, flipping, the pixel
// writers, rectangles, lines and the blitter copies, read back from the display.
#include "media/gp2x_screen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "media/gp2x_screen_blitter.h"
#include "memory/upper_memory.h"
#include "platform/sim/sim_control.h"
#include "launcher.h"
#include "screen_fixture.h"

namespace {

// Runs the global theScreen on the simulated console and judges it by what it leaves behind: the
// log of blits, the peeked registers, the pixels handed to the writer and the frame that shown()
// returns. The tests share that one screen and its two buffers, so order matters: a loop clears
// before it draws, and flips after shown() to draw into the same buffer again. Blit counts and log
// indexes hold only if earlier fills are cleared from the log first. Lines are compared with a
// plain 64-bit walk of the same algorithm, or by properties where such a walk would take too long.
uint32_t reg(const sim::BlitRecord& r, uint32_t offset) { return r.regs[offset / 4]; }

TEST_F(ScreenTest, SetUpDrawsIntoTheBackBufferAndShowsTheFrontOne) {
  // Garbage in the back buffer must be gone after the set-up's clear.
  std::memset(sim::phys_to_host(kBackBufferPhys, kFrameBytes), 0x5A, kFrameBytes);
  // The set-up must start from an empty log, because the test counts exactly three blits and then
  // addresses them by index.
  sim::clear_blit_log();
  theScreen.init(0, 320, 240, 0);

  EXPECT_EQ(theDrawBufferPhys, kBackBufferPhys);
  EXPECT_EQ(theDisplayBufferPhys, kFrontBufferPhys);
  EXPECT_EQ(sim::displayed_address(), kFrontBufferPhys);
  EXPECT_EQ(theScreen.draw_pixels, theBackBufferView);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(theScreen.draw_pixels)[0], 0);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(theScreen.draw_pixels)[kFrameBytes - 1], 0);
  EXPECT_EQ(theScreen.clip_w, 320);
  EXPECT_EQ(theScreen.clip_h, 240);
  EXPECT_EQ(theScreen.pixel_count, 320 * 240);
  // 0x5904 is the value cpu_clock_pll(239) gives, so the set-up leaves the clock register at that
  // setting.
  EXPECT_EQ(sim::soc_peek(0x0910), 0x5904);
  EXPECT_EQ(sim::soc_peek(0x090A), 0xFFFF);
  EXPECT_NE(sim::soc_peek(0x0904) & 0x0400, 0);

  // The dummy blit, the clear, and the clear's closing dummy.
  const auto& log = sim::blit_log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(reg(log[0], kBlitOperation), kBlitOpDummy);
  EXPECT_EQ(reg(log[0], kBlitDstControl), 0x60u);
  EXPECT_EQ(reg(log[0], kBlitDstAddr), kFrontBufferPhys);
  // The size register holds the height in its upper 16 bits and the width in the lower 16: 0x10008
  // is one row of 8 pixels, and the clear's 0xF00140 is 240 rows of 320.
  EXPECT_EQ(reg(log[0], kBlitSize), 0x10008u);
  EXPECT_EQ(reg(log[1], kBlitOperation), kBlitOpClear);
  EXPECT_EQ(reg(log[1], kBlitDstAddr), kBackBufferPhys);
  EXPECT_EQ(reg(log[1], kBlitDstControl), 0x20u);
  EXPECT_EQ(reg(log[1], kBlitDstStride), 640u);
  EXPECT_EQ(reg(log[1], kBlitPatternControl), 0x30u);
  EXPECT_EQ(reg(log[1], kBlitSize), 0xF00140u);
  EXPECT_EQ(reg(log[2], kBlitOperation), kBlitOpDummy);
  EXPECT_EQ(reg(log[2], kBlitSrcAddr), kFrontBufferPhys);
}

TEST_F(ScreenTest, FlipSwapsTheBuffersAndResetsTheWriter) {
  // A non-zero alpha selects the adding writer first. Without it the checks for store_pixel and
  // alpha 0 after the flip would pass even if flip() reset nothing.
  theScreen.set_alpha(100);
  // Taken before the flip, since flip() changes draw_pixels; the same address must come back as
  // display_pixels.
  Rgb565* drawn = theScreen.draw_pixels;
  theScreen.flip();
  EXPECT_EQ(theDrawBufferPhys, kFrontBufferPhys);
  EXPECT_EQ(theDisplayBufferPhys, kBackBufferPhys);
  EXPECT_EQ(sim::displayed_address(), kBackBufferPhys);
  EXPECT_EQ(theScreen.display_pixels, drawn);
  EXPECT_EQ(theScreen.writer, &store_pixel);
  EXPECT_EQ(theScreen.alpha, 0);

  theScreen.unflip();  // back to the first buffer on display
  EXPECT_EQ(sim::displayed_address(), kFrontBufferPhys);
  theScreen.unflip();  // already there: nothing happens
  EXPECT_EQ(sim::displayed_address(), kFrontBufferPhys);
  EXPECT_EQ(theDrawBufferPhys, kBackBufferPhys);
}

TEST_F(ScreenTest, FlipPresentsAtEitherSyncPolarity) {
  for (bool polarity : {false, true}) {
    sim::set_vsync_polarity(polarity);
    // The set-up has to run again after each change of polarity, as theVsyncPolarity is expected
    // to hold the new value (0x40 or 0) right after it. The pixel read back then shows that a flip
    // completes with that value.
    theScreen.init(0, 320, 240, 0);
    EXPECT_EQ(theVsyncPolarity, polarity ? 0x40 : 0);
    theScreen.fill_rect(0, 0, 1, 1, 0x1234);
    const auto frame = shown();
    EXPECT_EQ(at(frame, 0, 0), 0x1234) << "polarity " << polarity;
  }
}

// Only the low 16 bits count, read as a signed number, and the result is clamped to -255..255. So
// 65541 (0x10005) becomes 5, 0xFFFF becomes -1, and 0x8000 is -32768 and ends at -255. The sign of
// the clamped value picks the writer: zero stores, positive adds, negative blends.
TEST_F(ScreenTest, SetAlphaClampsTheLow16BitsAndPicksTheWriter) {
  const struct {
    int in;
    int32_t alpha;
    PixelWriter writer;
  } cases[] = {
      {0, 0, store_pixel},       {300, 255, add_pixel_saturated}, {-1000, -255, blend_pixel},
      {65541, 5, add_pixel_saturated}, {-1, -1, blend_pixel},   {65536, 0, store_pixel},
      {0xFFFF, -1, blend_pixel}, {0x8000, -255, blend_pixel},
  };
  for (const auto& c : cases) {
    theScreen.set_alpha(c.in);
    EXPECT_EQ(theScreen.alpha, c.alpha) << c.in;
    EXPECT_EQ(theScreen.writer, c.writer) << c.in;
  }
}

// The expected values are worked out field by field with fractions cut off. At -128 the red 31 and
// the blue 31 each give 15.5, cut to 15, hence 0x780F. At 128 the source's half red, green and
// blue are 15, 1 and 8; added to 0, 62 and 4 they give 15, 63 and 12, which is 0x7FEC. Adding red
// to full red must stay at 31 and not carry out of its field.
TEST_F(ScreenTest, WritersMixEachFieldByTheAlpha) {
  const struct {
    int32_t alpha;
    Rgb565 dst, src, want;
  } cases[] = {
      {0, 0x1234, 0xABCD, 0xABCD},
      // Half the colour and half the old pixel.
      {-128, 0x001F, 0xF800, 0x780F},
      // -255: almost the colour alone; -1: almost the old pixel.
      {-255, 0x0000, 0xFFFF, 0xF7DE},
      {-1, 0xFFFF, 0x0000, 0xF7DE},
      // Adding: half the colour onto the pixel; green saturates.
      {128, 0x07C4, 0xF870, 0x7FEC},
      {255, 0xF800, 0xF800, 0xF800},
      {1, 0x0000, 0xFFFF, 0x0000},
  };
  for (const auto& c : cases) {
    theScreen.set_alpha(c.alpha);
    Rgb565 p = c.dst;
    // The writer is called on a local pixel, so neither clipping nor the blitter can affect the
    // result.
    theScreen.writer(&p, c.src);
    EXPECT_EQ(p, c.want) << "alpha " << c.alpha << " dst 0x" << std::hex << c.dst << " src 0x" << c.src;
  }
}

// A negative size grows away from the start and leaves the start pixel out: x 20 with width -10
// covers 10 to 19. The INT_MIN and INT_MAX rows check the sum of start and size: INT_MIN + INT_MAX
// is -1, so that rectangle ends left of the screen, while INT_MAX with width INT_MIN reaches back
// to -1 and covers the whole row.
TEST_F(ScreenTest, FillRectClipsToTheClipRectangleAndMovesWithItsOrigin) {
  const struct {
    int cx, cy, cw, ch;  // clip rectangle
    int x, y, w, h;
    int x0, y0, x1, y1;  // covered screen pixels, exclusive ends
  } cases[] = {
      {0, 0, 320, 240, 5, 6, 7, 8, 5, 6, 12, 14},
      {0, 0, 320, 240, 20, 5, -10, 3, 10, 5, 20, 8},     // negative width grows to the left
      {0, 0, 320, 240, 20, 20, 4, -6, 20, 14, 24, 20},   // negative height grows upwards
      {0, 0, 320, 240, -5, -5, 10, 10, 0, 0, 5, 5},      // cut at the top left
      {0, 0, 320, 240, 315, 235, 10, 10, 315, 235, 320, 240},
      {0, 0, 320, 240, 321, 0, 5, 5, 0, 0, 0, 0},        // wholly right: nothing
      {0, 0, 320, 240, 0, 0, 0, 5, 0, 0, 0, 0},          // no width: nothing
      {10, 20, 100, 50, 0, 0, 5, 5, 10, 20, 15, 25},     // moved by the clip origin
      {10, 20, 100, 50, 95, 45, 20, 20, 105, 65, 110, 70},  // cut at the clip size
      {10, 20, 100, 50, -3, 0, 5, 1, 10, 20, 12, 21},
      {10, 20, 100, 50, 100, 0, 5, 5, 0, 0, 0, 0},       // right of the clip rectangle
      {0, 0, 320, 240, 11, 3, 3, 2, 11, 3, 14, 5},       // odd start and width
      {0, 0, 320, 240, INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0, 0, 0},
      {0, 0, 320, 240, INT_MAX, 0, INT_MIN, 3, 0, 0, 320, 3},  // the whole row, far to the left
  };
  for (const auto& c : cases) {
    theScreen.clear();
    theScreen.clip_x = c.cx, theScreen.clip_y = c.cy, theScreen.clip_w = c.cw, theScreen.clip_h = c.ch;
    theScreen.fill_rect(c.x, c.y, c.w, c.h, 0x07E0);
    EXPECT_TRUE(only_rect(shown(), c.x0, c.y0, c.x1, c.y1, 0x07E0)) << "rect " << c.x << "," << c.y << " "
                                                                     << c.w << "x" << c.h;
    theScreen.flip();  // draw into the same buffer as before
  }
}

TEST_F(ScreenTest, FillRectProgramsTheBlitterWithTheOddPixelBit) {
  theScreen.fill_rect(11, 3, 4, 2, 0xF81F);
  const auto& log = sim::blit_log();
  ASSERT_EQ(log.size(), 2u);
  // Pixel (11, 3) lies 1942 bytes into the buffer, which is not a multiple of 4. The blitter gets
  // the address rounded down to 1940, and the 0x10 bit in the destination control (0x30 instead of
  // 0x20) tells it to begin at the second pixel of that word.
  const uint32_t addr = kBackBufferPhys + 3 * 640 + 11 * 2;
  EXPECT_EQ(reg(log[0], kBlitOperation), kBlitOpFill);
  EXPECT_EQ(reg(log[0], kBlitDstAddr), addr & ~3u);
  EXPECT_EQ(reg(log[0], kBlitDstControl), 0x30u);
  EXPECT_EQ(reg(log[0], kBlitSrcControl), 0u);
  EXPECT_EQ(reg(log[0], kBlitPatternColour0), 0xF81Fu);
  EXPECT_EQ(reg(log[0], kBlitPatternColour1), 0xF81Fu);
  EXPECT_EQ(reg(log[0], kBlitSize), 4u | 2u << 16);
  EXPECT_EQ(reg(log[1], kBlitOperation), kBlitOpDummy);
  EXPECT_EQ(reg(log[1], kBlitDstAddr), kFrontBufferPhys);  // the displayed buffer
}

TEST_F(ScreenTest, FillRectWithAlphaGoesThroughTheWriter) {
  theScreen.fill_rect(0, 0, 320, 240, 0x001F);
  theScreen.set_alpha(-128);
  // The opaque background fill above used the blitter, so its entries must go before the log can
  // show that the blended fill adds none.
  sim::clear_blit_log();
  theScreen.fill_rect(3, 2, 7, 3, 0xF800);  // 7 wide: four at a time, then the rest
  EXPECT_TRUE(sim::blit_log().empty());
  const auto frame = shown();
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 12; ++x) {
      const bool in = x >= 3 && x < 10 && y >= 2 && y < 5;
      EXPECT_EQ(at(frame, x, y), in ? 0x780F : 0x001F) << x << "," << y;
    }
  }
}

TEST_F(ScreenTest, ClearBlacksOutTheDrawBuffer) {
  // White everywhere first, so that a pixel the clear misses shows up.
  theScreen.fill_rect(0, 0, 320, 240, 0xFFFF);
  theScreen.clear();
  EXPECT_TRUE(only_rect(shown(), 0, 0, 0, 0, 0));
}

using Points = std::set<std::pair<int, int>>;

// The direction of a line matters. From (0,0) to (4,2) the error term starts at 2*2 - 4 = 0, which
// does not step, so y first changes after x = 1. Drawn backwards the same rule applies from the
// other end and gives (3,2) and (1,1) instead of (3,1) and (1,0). Swapping the ends to simplify
// the code would therefore change the pixels.
TEST_F(ScreenTest, LinesPlotTheirBresenhamPoints) {
  const struct {
    int cx, cy;  // clip origin
    int x1, y1, x2, y2;
    Points want;
  } cases[] = {
      {0, 0, 5, 5, 5, 5, {{5, 5}}},
      {0, 0, 0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
      {0, 0, 4, 2, 0, 0, {{4, 2}, {3, 2}, {2, 1}, {1, 1}, {0, 0}}},
      {0, 0, 0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
      {0, 0, 2, 0, 0, 2, {{2, 0}, {1, 1}, {0, 2}}},
      {0, 0, 7, 9, 7, 6, {{7, 9}, {7, 8}, {7, 7}, {7, 6}}},
      // Half off the screen: only the visible points.
      {0, 0, -3, 10, 2, 10, {{0, 10}, {1, 10}, {2, 10}}},
      {0, 0, 318, 238, 322, 240, {{318, 238}, {319, 238}}},
      {0, 0, 318, 239, 322, 243, {{318, 239}}},
      // Moved by the clip origin, not cut at the clip size.
      {10, 20, 0, 0, 2, 0, {{10, 20}, {11, 20}, {12, 20}}},
      {10, 20, -12, -20, -9, -20, {{0, 0}, {1, 0}}},
  };
  for (const auto& c : cases) {
    theScreen.clear();
    theScreen.clip_x = c.cx, theScreen.clip_y = c.cy;
    theScreen.clip_w = 20, theScreen.clip_h = 20;
    theScreen.draw_line(c.x1, c.y1, c.x2, c.y2, 0xFFFF);
    EXPECT_EQ(lit_set(shown()), c.want) << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
    theScreen.flip();
  }
}

// The line algorithm as written down: every point from the first to the last.
Points reference_line(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  Points out;
  // 64-bit arithmetic keeps the differences and the doubled error terms from overflowing for every
  // int end point, even after a clip origin is added.
  const int64_t dx = x2 > x1 ? x2 - x1 : x1 - x2, dy = y2 > y1 ? y2 - y1 : y1 - y2;
  const int64_t sx = x2 > x1 ? 1 : (x2 < x1 ? -1 : 0), sy = y2 > y1 ? 1 : (y2 < y1 ? -1 : 0);
  int64_t x = x1, y = y1;
  auto plot = [&] {
    // Points off the screen are dropped here but still walked, so the error term at the first
    // visible point is the one a full walk reaches.
    if (x >= 0 && x < kFrameWidth && y >= 0 && y < kFrameHeight) out.emplace(int(x), int(y));
  };
  // Equal distances take the second branch. There the error starts at dx and never changes, so a
  // diagonal steps both ways each time, and a line of one point plots once because the loop runs
  // for i = 0.
  if (dx > dy) {
    int64_t e = 2 * dy - dx;
    for (int64_t i = 0; i <= dx; ++i, x += sx) {
      plot();
      if (e >= 1) y += sy, e += 2 * dy - 2 * dx;
      else e += 2 * dy;
    }
  } else {
    int64_t e = 2 * dx - dy;
    for (int64_t i = 0; i <= dy; ++i, y += sy) {
      plot();
      if (e >= 1) x += sx, e += 2 * dx - 2 * dy;
      else e += 2 * dx;
    }
  }
  return out;
}

// These lines are up to 900,000 steps long, which the reference can still walk in full. They check
// that skipping the part off the screen lands on the same error term as taking each step.
TEST_F(ScreenTest, LongLinesMatchEveryPointOfTheFullWalk) {
  const int cases[][4] = {
      {-100000, -33333, 100000, 40000}, {300000, 7, -250000, 200},  {50, -400000, 210, 500000},
      {-77777, 250, 400, -1},           {123, 99999, 17, -88888},    {-5000, -5000, 5000, 5000},
  };
  for (const auto& c : cases) {
    theScreen.clear();
    theScreen.draw_line(c[0], c[1], c[2], c[3], 0xFFFF);
    EXPECT_EQ(lit_set(shown()), reference_line(c[0], c[1], c[2], c[3]))
        << c[0] << "," << c[1] << " -> " << c[2] << "," << c[3];
    theScreen.flip();
  }
}

// The span of 4,000,000,000 does not fit in an int, and walking it would take billions of steps.
// The result is therefore judged by its properties: one point for each of the 320 columns, each
// within half a pixel of y = x / 2.
TEST_F(ScreenTest, LinesWithFarOffEndsNeitherOverflowNorHang) {
  // y = x / 2 through the origin, from one end of the int range to the other.
  theScreen.draw_line(-2000000000, -1000000000, 2000000000, 1000000000, 0xFFFF);
  const Points got = lit_set(shown());
  ASSERT_EQ(got.size(), 320u);
  for (auto [x, y] : got) EXPECT_LE(std::abs(2 * y - x), 1) << x << "," << y;
  theScreen.flip();
  theScreen.clear();
  // This diagonal runs along x + y = -1 and so passes just outside the top left corner. It tests
  // the arithmetic at the limits, while the two lines after it must cross the whole screen.
  theScreen.draw_line(INT_MIN, INT_MAX, INT_MAX, INT_MIN, 0xFFFF);
  theScreen.draw_line(INT_MIN, 5, INT_MAX, 5, 0xFFFF);
  theScreen.draw_line(7, INT_MAX, 7, INT_MIN, 0xFFFF);
  const Points cross = lit_set(shown());
  EXPECT_EQ(cross.count({0, 5}), 1u);
  EXPECT_EQ(cross.count({319, 5}), 1u);
  EXPECT_EQ(cross.count({7, 0}), 1u);
  EXPECT_EQ(cross.count({7, 239}), 1u);
}

// Every pixel a line hands to the writer, in order.
std::vector<Rgb565*> the_written;
// It notes the address and stores nothing. The writer is called with just a pixel and a colour, so
// the list has to be a global, and it must be emptied before each recorded line.
void record_pixel(Rgb565* dst, Rgb565) { the_written.push_back(dst); }

TEST_F(ScreenTest, LinesGiveTheWriterTheStoredPointsOnceEachInOrder) {
  const struct {
    int cx, cy;  // clip origin
    int x1, y1, x2, y2;
  } cases[] = {
      {0, 0, 3, 7, 300, 7},       {0, 0, 300, 7, 3, 7},          {0, 0, 9, 2, 9, 230},
      {0, 0, 9, 230, 9, 2},       {0, 0, -50, 239, 400, 239},    {0, 0, 400, 0, -50, 0},
      {0, 0, 319, -9, 319, 500},  {0, 0, 0, 500, 0, -9},         {0, 0, -9, 240, 100, 240},
      {0, 0, 320, 5, 320, 80},    {0, 0, 500, 3, 320, 3},        {0, 0, -1, 3, -200, 3},
      {30, 40, -30, 0, 10, 0},    {30, 40, 5, 300, 5, -40},      {0, 0, INT_MIN, 9, INT_MAX, 9},
      {0, 0, 11, INT_MAX, 11, INT_MIN},
      {0, 0, 2, 3, 90, 40},       {0, 0, 300, 200, -40, 10},     {12, 6, -30, 250, 200, -90},
  };
  for (const auto& c : cases) {
    theScreen.clip_x = c.cx, theScreen.clip_y = c.cy;
    theScreen.draw_line(c.x1, c.y1, c.x2, c.y2, 0xFFFF);
    // First pass, with the ordinary writer: the set of pixels that really changed, to be compared
    // with the addresses recorded in the second pass.
    const Points stored = lit_set(shown());
    const int64_t sx = int64_t{c.x1} + c.cx, sy = int64_t{c.y1} + c.cy;
    auto near = [](int v) { return v > -1000 && v < 1000; };  // short enough to walk in full
    if (near(c.x1) && near(c.y1) && near(c.x2) && near(c.y2)) {
      EXPECT_EQ(stored, reference_line(sx, sy, int64_t{c.x2} + c.cx, int64_t{c.y2} + c.cy))
          << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
    }

    theScreen.clip_x = c.cx, theScreen.clip_y = c.cy;
    the_written.clear();
    theScreen.writer = record_pixel;
    theScreen.draw_line(c.x1, c.y1, c.x2, c.y2, 0xFFFF);
    theScreen.writer = store_pixel;
    Points written;
    int64_t last_distance = -1;
    for (Rgb565* p : the_written) {
      // The addresses are turned back into coordinates relative to draw_pixels, so no flip may
      // come between the recorded draw and this loop.
      const int64_t i = p - theScreen.draw_pixels;
      const int64_t x = i % kFrameWidth, y = i / kFrameWidth;
      written.emplace(int(x), int(y));
      // Each point further along the line from its first end.
      const int64_t distance = std::max(std::abs(x - sx), std::abs(y - sy));
      // The larger of the two distances grows with each step along the longer axis. Starting from
      // -1 lets a line whose first end is visible begin at distance 0.
      EXPECT_GT(distance, last_distance) << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
      last_distance = distance;
    }
    // A set drops repeats, so a smaller set means that a pixel was written twice. With a blending
    // writer that pixel would be mixed twice.
    EXPECT_EQ(written.size(), the_written.size()) << "a pixel written twice";
    EXPECT_EQ(written, stored) << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
    theScreen.clear();
  }
}

// A small RGB565 source in upper memory, `w` pixels a row, pixel (x, y) = 1 + x + 16 * y.
struct Source {
  Source(int w_, int h_) : w(w_), h(h_) {
    // The blitter takes physical addresses, which UpperVirtToPhys gives for this block. The struct
    // owns it, so an address derived from p is valid only while the Source lives.
    p = static_cast<Rgb565*>(UpperMalloc(static_cast<uint32_t>(w * h * 2)));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p[y * w + x] = static_cast<Rgb565>(1 + x + 16 * y);
  }
  ~Source() { UpperFree(p); }
  int w, h;
  Rgb565* p;
};

TEST_F(ScreenTest, BlitCopiesAtOddAndEvenPositions) {
  Source src(7, 5);  // 14-byte rows: every other row starts at an odd pixel
  const uint32_t phys = UpperVirtToPhys(src.p);
  const struct {
    int sx, sy, dx, dy, w, h;
  } cases[] = {
      {0, 0, 0, 0, 7, 5}, {1, 0, 0, 0, 6, 5}, {0, 0, 1, 0, 7, 5}, {1, 1, 3, 2, 5, 3},
      {2, 1, 10, 10, 4, 4}, {3, 3, 301, 200, 3, 2}, {0, 1, 4, 4, 1, 1},
  };
  for (const auto& c : cases) {
    theScreen.clear();
    sim::clear_blit_log();
    blit_copy(phys, c.sx, c.sy, src.w * 2, c.dx, c.dy, c.w, c.h);
    const auto& log = sim::blit_log();
    ASSERT_EQ(log.size(), 2u);
    const uint32_t s = phys + static_cast<uint32_t>(c.sy * src.w * 2 + c.sx * 2);
    const uint32_t d = kBackBufferPhys + static_cast<uint32_t>(c.dy * 640 + c.dx * 2);
    EXPECT_EQ(reg(log[0], kBlitOperation), kBlitOpCopy);
    EXPECT_EQ(reg(log[0], kBlitSrcAddr), s & ~3u);
    // The odd-pixel bit comes from the byte address and not from sx. With 14-byte rows, (0, 1)
    // starts at byte 14 and needs the bit, while (1, 1) starts at byte 16 and does not. Screen
    // rows are 640 bytes, a multiple of 4, so for the destination dx alone decides.
    EXPECT_EQ(reg(log[0], kBlitSrcControl), 0x1A0u | ((s & 2) ? 0x10u : 0u));
    EXPECT_EQ(reg(log[0], kBlitSrcStride), 14u);
    EXPECT_EQ(reg(log[0], kBlitDstAddr), d & ~3u);
    EXPECT_EQ(reg(log[0], kBlitDstControl), 0x20u | ((c.dx & 1) ? 0x10u : 0u));
    EXPECT_EQ(reg(log[0], kBlitSize), static_cast<uint32_t>(c.w | c.h << 16));
    const auto frame = shown();
    for (int y = 0; y < kFrameHeight; ++y) {
      for (int x = 0; x < kFrameWidth; ++x) {
        const int u = x - c.dx, v = y - c.dy;
        const bool in = u >= 0 && u < c.w && v >= 0 && v < c.h;
        const Rgb565 want = in ? src.p[(c.sy + v) * src.w + c.sx + u] : 0;
        ASSERT_EQ(at(frame, x, y), want) << "case " << c.sx << "," << c.sy << " -> " << c.dx << "," << c.dy
                                         << " at " << x << "," << y;
      }
    }
    theScreen.flip();
  }
}

TEST_F(ScreenTest, KeyedCopiesLeaveTheKeyedPixels) {
  Source src(5, 3);
  src.p[1] = src.p[7] = src.p[13] = 0xF810;  // a diagonal of key pixels
  const uint32_t phys = UpperVirtToPhys(src.p);
  for (int dx : {20, 21}) {
    for (int sx : {0, 1}) {
      // The background is neither black nor a source value, so a skipped pixel can be told from
      // one written as 0. The log is cleared next, because this fill is a blit too and entry 0
      // must be the copy.
      theScreen.fill_rect(0, 0, 320, 240, 0x0841);
      sim::clear_blit_log();
      blit_copy_keyed(phys, sx, 0, 10, dx, 30, 5 - sx, 3, 0xF810);
      EXPECT_EQ(reg(sim::blit_log()[0], kBlitOperation), (0xF810u << 16) + 0xFCCu);
      const auto frame = shown();
      for (int v = 0; v < 3; ++v) {
        for (int u = 0; u < 5 - sx; ++u) {
          const Rgb565 s = src.p[v * 5 + sx + u];
          EXPECT_EQ(at(frame, dx + u, 30 + v), s == 0xF810 ? 0x0841 : s) << dx << " " << sx << " " << u << "," << v;
        }
      }
      EXPECT_EQ(at(frame, dx - 1, 30), 0x0841);
      EXPECT_EQ(at(frame, dx + 5 - sx, 30), 0x0841);
      theScreen.flip();
    }
  }
}

TEST_F(ScreenTest, GetPixelReadsTheDrawBufferRelativeToTheClipOrigin) {
  theScreen.fill_rect(12, 23, 1, 1, 0xBEEF);
  theScreen.clip_x = 10, theScreen.clip_y = 20;
  EXPECT_EQ(theScreen.get_pixel(2, 3), 0xBEEF);
  EXPECT_EQ(theLastPixelAddress, theScreen.draw_pixels + 23 * 320 + 12);
  // With the origin at 10, x = -11 is screen column -1. Off the screen the colour is 0, the same
  // as black, and only the null theLastPixelAddress tells the two apart.
  EXPECT_EQ(theScreen.get_pixel(-11, 0), 0);
  EXPECT_EQ(theLastPixelAddress, nullptr);
  EXPECT_EQ(theScreen.get_pixel(310, 0), 0);
  EXPECT_EQ(theScreen.get_pixel(0, 220), 0);
}

TEST_F(ScreenTest, SizeSwapsWhenRotated) {
  int w = 0, h = 0;
  theScreen.size(&w, &h);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(320, 240));
  theScreen.rotated = 1;
  theScreen.size(&w, &h);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(240, 320));
  theScreen.rotated = 0;
}

TEST_F(ScreenTest, CpuClockPll) {
  EXPECT_EQ(cpu_clock_pll(200), 0x4904);
  EXPECT_EQ(cpu_clock_pll(239), 0x5904);
  set_cpu_clock(200);
  EXPECT_EQ(sim::soc_peek(0x0910), 0x4904);
}

TEST(ScreenRotation, TurnsAnImageClockwiseInPlace) {
  Rgb565 small[6] = {1, 2, 3, 4, 5, 6};  // 3 wide, 2 high
  // Pixel (x, y) moves to column h - 1 - y of row x, and the same array is then read with the old
  // height as its row length: the 1 at (0, 0) goes to index 1, the 4 at (0, 1) to index 0.
  copy_screen_rotated(small, 3, 2);
  const Rgb565 want[6] = {4, 1, 5, 2, 6, 3};  // 2 wide, 3 high
  EXPECT_EQ(std::vector<Rgb565>(small, small + 6), std::vector<Rgb565>(want, want + 6));

  std::vector<Rgb565> screen(320 * 240);
  for (size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<Rgb565>(i);
  copy_screen_rotated(screen.data(), 320, 240);
  // Source (x, y) lands at column 239 - y, row x of a 240-wide image.
  EXPECT_EQ(screen[0 * 240 + 239], 0);
  // 239 * 320 + 319 is 76799, which does not fit in 16 bits and wraps to 11263. The cast wraps the
  // expected value in the same way as the fill.
  EXPECT_EQ(screen[319 * 240 + 0], static_cast<Rgb565>(239 * 320 + 319));
}

TEST(ScreenShutdown, RestoresAndSaysSoAtProcessExit) {
  // A forked child would share (and reset) this process's console memory:
  // run the child as a fresh process instead.
  GTEST_FLAG_SET(death_test_style, fresh_child_death_test_style());
  // A death test matches its pattern against stderr, so the child first points stdout there with
  // dup2. It has to leave through std::exit, which runs the exit handlers and the destructors of
  // static objects; a direct _exit would skip them and print nothing.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        sim::reset();
        theScreen.init(0, 320, 240, 0);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "Cleaning up\\.\\.\\.");
}

}  // namespace
