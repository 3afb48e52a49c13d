// The graphics object on the simulated console with the virtual clock:
// construction and set-up, the millisecond clock, frame pacing, the viewport,
// the sprite, screen-image and font tables, and the colour primitives.
#include "media/graphics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "address_space.h"
#include "child_checks.h"
#include "flat_picture.h"
#include "media/bitmap_font.h"
#include "media/image_files.h"
#include "printed_by.h"
#include "support/graphics_fixture.h"
#include "support/image_magick.h"
#include "support/scratch_dir.h"

namespace {

// Exercises the graphics object through its public calls and checks both the tables it keeps
// (sizes, images, settings) and the pixels that reach the screen below it. Colours go in with red
// in the low byte and come out as RGB565, and coordinates go in as floats and are cut to whole
// pixels. Most tests use the global theGraphics prepared by the fixture, so a viewport set in a
// test is put back at its end. Frame timing is measured on a virtual clock that the tests move by
// hand, which is why the bounds can be tight. Picture files are made while a test runs, in a
// scratch directory.
constexpr Rgb565 kRed = 0xF800;
// The colour rgb(255,0,128) as RGB565: red 31 << 11 is 0xF800 and blue 128 >> 3 is 0x10. It is
// what the default key 0x8000FF becomes in a converted sprite.
constexpr Rgb565 kKey = 0xF810;

class GraphicsTest : public GraphicsFixture {
 protected:
  void SetUp() override {
    // This has to come first, since the start time is worked out by asking theGraphics for its
    // clock.
    GraphicsFixture::SetUp();
    // Console time at the graphics object's start time.
    start_ms_ = static_cast<double>(sim::now_us()) / 1000.0 - theGraphics->now_ms();
  }
  // Console time in milliseconds since the start time.
  double console_ms() const { return static_cast<double>(sim::now_us()) / 1000.0 - start_ms_; }

  // A 10 x 10 red PNG sprite file with a 2-pixel border of the key colour.
  std::string red_sprite_file() {
    const std::string file = dir.file("red.png");
    run_convert("-size 10x10 xc:'rgb(255,0,128)' -fill red -draw 'rectangle 2,2 7,7' PNG24:" + file);
    return file;
  }

  ScratchDir dir;
  double start_ms_ = 0;
};

// Built directly and without the fixture, so that the values seen are the constructor's own,
// before any set-up.
TEST(GraphicsConstruction, StartsEmpty) {
  sim::reset();
  OpenGLRainbows* g = new OpenGLRainbows;
  EXPECT_EQ(g->quads.count, 0);
  EXPECT_EQ(g->quads.step, 128);
  EXPECT_EQ(g->quads.first_capacity, 512);
  EXPECT_EQ(g->current_offscreen, -1);
  EXPECT_EQ(g->colour_scale, 0.0f);
  EXPECT_EQ(g->settings.load_key, 0x8000FFu);
  EXPECT_EQ(g->settings.font_key, 0u);
  EXPECT_EQ(g->settings.set_up, 0);
  // The first and last slots and the save slot stand for the whole table. An unused sprite has
  // texture sizes of -1 but image sizes of 0, and a failed load or free_sprite() must bring a slot
  // back to this state.
  for (int n : {0, 1, kOffscreenSaveSprite, kSpriteCount - 1}) {
    EXPECT_EQ(g->sprite_textures[n][0], 0u);
    EXPECT_EQ(g->sprite_textures[n][1], 0u);
    EXPECT_EQ(g->texture_width[n], -1);
    EXPECT_EQ(g->texture_height[n], -1);
    EXPECT_EQ(g->image_width[n], 0);
    EXPECT_EQ(g->image_height[n], 0);
    EXPECT_TRUE(g->sprites[n].empty());
  }
  for (const OffscreenScreen& s : g->offscreens) {
    // Or-ing the fields checks in one go that all of them are zero.
    EXPECT_EQ(s.framebuffer | s.depth_renderbuffer, 0u);
    EXPECT_EQ(s.target_width | s.target_height | s.sprite, 0);
  }
  delete g;
}

TEST_F(GraphicsTest, SetUpRecordsTheSettingsAndTheWholeScreenViewport) {
  EXPECT_NE(setup_output.find("Extensions\n"), std::string::npos) << setup_output;
  // A reference and not a copy, so the checks further down see the mode change after
  // set_fullscreen() and set_windowed().
  const ScreenSettings& s = theGraphics->settings;
  EXPECT_EQ(s.set_up, 1);
  EXPECT_EQ(s.width, 320);
  EXPECT_EQ(s.height, 240);
  EXPECT_EQ(s.fullscreen, 0);
  EXPECT_DOUBLE_EQ(s.ms_per_frame, 1000.0 / 30);
  EXPECT_EQ(s.viewport_x, 0);
  EXPECT_EQ(s.viewport_w, 320);
  EXPECT_EQ(s.viewport_h, 240);
  EXPECT_EQ(theScreen.clip_w, 320);
  EXPECT_EQ(theScreen.clip_h, 240);
  for (void* slot : {(void*)theFramebufferEntryPoints.gen_framebuffers,
                     (void*)theFramebufferEntryPoints.bind_framebuffer,
                     (void*)theFramebufferEntryPoints.framebuffer_renderbuffer}) {
    EXPECT_EQ(slot, nullptr);
  }
  EXPECT_EQ(theGraphics->set_fullscreen(), 1);
  EXPECT_EQ(s.fullscreen, 1);
  EXPECT_EQ(theGraphics->set_windowed(), 1);
  EXPECT_EQ(s.fullscreen, 0);
  EXPECT_EQ(theGraphics->apply_screen_mode(7), 7);
  EXPECT_EQ(theGraphics->process_events(), 1);
}

TEST_F(GraphicsTest, MillisecondClockFollowsConsoleTime) {
  const double before = theGraphics->now_ms();
  // 1,234,567 microseconds is 1234.567 ms; the odd figure shows that the clock keeps fractions of
  // a millisecond.
  sim::advance_clock_us(1234567);
  const double after = theGraphics->now_ms();
  EXPECT_NEAR(after - before, 1234.567, 0.05);
  EXPECT_NEAR(after, console_ms(), 0.05);
  // A reset takes the start time anew.
  theGraphics->reset_timer();
  // From here on console_ms() no longer matches, because start_ms_ still holds the earlier start
  // time.
  EXPECT_NEAR(theGraphics->now_ms(), 0.0, 0.05);
  EXPECT_NEAR(graphics_now_ms(), 0.0, 0.05);
}

TEST_F(GraphicsTest, FramesArePresentedAtTheFixedRate) {
  // Every later bound is relative to this first due time, so frame k must be finished just after k
  // steps: for k = 3 between 100.0 and 100.1 ms. Measuring from the previous frame instead would
  // hide a drift that adds up.
  const double schedule_start = theGraphics->settings.next_frame_ms;
  const double step = 1000.0 / 30;
  const uint64_t frames_before = sim::frame_count();
  for (int k = 0; k < 6; ++k) {
    const double waited = theGraphics->present_frame();
    const double t = theGraphics->now_ms() - schedule_start;
    EXPECT_GE(waited, 1.0);
    if (k == 0) {
      EXPECT_LT(t, 17.0) << "the first step is due at once: only vertical sync is waited for";
    } else {
      EXPECT_GT(t, k * step) << k;
      EXPECT_LT(t, k * step + 0.1) << k;
    }
  }
  EXPECT_EQ(sim::frame_count() - frames_before, 6u);

  // A frame that took 100 ms is presented at once; the schedule jumps to the
  // first step after the present time and keeps its phase.
  sim::advance_clock_us(100000);
  // The sixth frame ended just after 166.7 ms, so this one starts just after 266.7 and, with at
  // most 17 ms for vertical sync, ends before 284.
  const double late_start = theGraphics->now_ms();
  const double waited = theGraphics->present_frame();
  const double now = theGraphics->now_ms() - schedule_start;
  EXPECT_LT(now - (late_start - schedule_start), 17.0) << "only vertical sync is waited for";
  EXPECT_LT(waited, 1.1);
  const double next = theGraphics->settings.next_frame_ms - schedule_start;
  // The new due time must still be a whole number of steps from the start. Together with the two
  // checks below it has to be the first step not before now, here step 9 at 300 ms. The missed
  // steps are dropped and not caught up with a burst of frames.
  EXPECT_NEAR(next / step, std::round(next / step), 1e-6);
  EXPECT_GE(next, now);
  EXPECT_LT(next - step, now);
  theGraphics->present_frame();
  const double t = theGraphics->now_ms() - schedule_start;
  EXPECT_GT(t, next);
  EXPECT_LT(t, next + 0.1);
}

TEST_F(GraphicsTest, FrameRateOfZeroOrLessGivesTwoMillisecondSteps) {
  for (int fps : {0, -5}) {
    // A rate of 0 cannot be divided by, and a negative one would give a negative step, so both
    // fall back to a fixed 2 ms. A valid rate gives 1000 / fps, for example 20 ms at 50.
    theGraphics->set_frame_rate(fps);
    EXPECT_EQ(theGraphics->settings.ms_per_frame, 2.0) << fps;
  }
  theGraphics->set_frame_rate(50);
  EXPECT_EQ(theGraphics->settings.ms_per_frame, 20.0);
  // next_frame_ms is untouched by a rate change.
  const double next = theGraphics->settings.next_frame_ms;
  theGraphics->set_frame_rate(0);
  EXPECT_EQ(theGraphics->settings.next_frame_ms, next);
}

TEST_F(GraphicsTest, EveryFrameStartsWithTheBackgroundOrBlack) {
  // The whole buffer is painted first, so black afterwards can only come from the preparation of
  // the next frame.
  theGraphics->fill_rect(0, 0, 320, 240, 0x0000FF);
  theGraphics->present_frame();
  for (int x : {0, 160, 319}) EXPECT_EQ(drawn(x, 120), 0) << x;
  const std::string file = dir.file("bg.png");
  ASSERT_TRUE(run_convert("-size 320x240 xc:'rgb(0,255,0)' PNG24:" + file));
  // Image 0 is the one used as the background; once it is loaded, each new frame starts from it
  // instead of black.
  ASSERT_EQ(theGraphics->load_screen_image(0, file.c_str()), 1);
  theGraphics->fill_rect(0, 0, 320, 240, 0x0000FF);
  theGraphics->present_frame();
  for (int x : {0, 160, 319}) EXPECT_EQ(drawn(x, 239), 0x07E0) << x;
  // Nothing was drawn since the last call, so the frame now on display holds the bare background,
  // and the next draw buffer has it as well.
  theGraphics->present_frame();
  EXPECT_EQ(drawn(5, 5), 0x07E0);
  EXPECT_EQ(sim::displayed_frame()[0], 0x07E0);
}

// A negative origin moves to 0 but the width stays: -10 with 100 gives 100, not 90. A width or
// height of zero or less discards both sizes and takes the rest of the screen, so 10,20 with 0 x 5
// gives 310 x 220. The settings keep x and y as they were passed, before any clamping.
TEST_F(GraphicsTest, ViewportSetsTheClipRectangle) {
  struct Case {
    int x, y, w, h;
    int clip_x, clip_y, clip_w, clip_h;
  } cases[] = {
      {-10, -10, 100, 100, 0, 0, 100, 100},
      {300, 0, 100, 50, 300, 0, 20, 50},
      {0, 0, 0, 0, 0, 0, 320, 240},
      {10, 20, 0, 5, 10, 20, 310, 220},
      {5, 5, 10, -1, 5, 5, 315, 235},
      {0, 200, 320, 100, 0, 200, 320, 40},
  };
  for (const Case& c : cases) {
    theGraphics->set_viewport(c.x, c.y, c.w, c.h);
    EXPECT_EQ(theScreen.clip_x, c.clip_x) << c.x << "," << c.y;
    EXPECT_EQ(theScreen.clip_y, c.clip_y) << c.x << "," << c.y;
    EXPECT_EQ(theScreen.clip_w, c.clip_w) << c.x << "," << c.y;
    EXPECT_EQ(theScreen.clip_h, c.clip_h) << c.x << "," << c.y;
    EXPECT_EQ(theGraphics->settings.viewport_x, c.x);
    EXPECT_EQ(theGraphics->settings.viewport_y, c.y);
  }
  theGraphics->set_viewport(0, 0, 0, 0);
}

TEST_F(GraphicsTest, PrimitivesDrawRelativeToTheViewport) {
  // Here a negative width keeps the start pixel as the right end: 20 with -10 covers 11 to 20. The
  // screen's own fill_rect covers 10 to 19 for the same numbers, so the two cannot be swapped
  // without adjusting x.
  theGraphics->fill_rect(20, 20, -10, 5, 0x0000FF);
  for (int x = 5; x < 30; ++x) EXPECT_EQ(drawn(x, 22), x >= 11 && x <= 20 ? kRed : 0) << x;
  for (int y = 15; y < 30; ++y) EXPECT_EQ(drawn(15, y), y >= 20 && y <= 24 ? kRed : 0) << y;
  theGraphics->fill_rect(50.9f, 40, 2, -3, 0x00FF00);  // y 38..40
  EXPECT_EQ(drawn(50, 38), 0x07E0);
  EXPECT_EQ(drawn(51, 40), 0x07E0);
  EXPECT_EQ(drawn(50, 37), 0);
  EXPECT_EQ(drawn(50, 41), 0);

  theGraphics->set_viewport(100, 50, 20, 20);
  theGraphics->set_pixel(3.7f, 4.2f, 0xFFFFFF);
  EXPECT_EQ(drawn(103, 54), 0xFFFF);
  // Each field is shifted up with its low bits left at 0, so full white reads as 31 << 3 = 0xF8
  // and 63 << 2 = 0xFC rather than 0xFF.
  EXPECT_EQ(theGraphics->get_pixel(3, 4), 0xF8FCF8u);
  EXPECT_EQ(theLastPixelAddress, theScreen.draw_pixels + 54 * 320 + 103);
  EXPECT_EQ(theGraphics->get_pixel(-200, 0), 0u);
  EXPECT_EQ(theLastPixelAddress, nullptr);
  theGraphics->set_pixel(-101, 0, 0xFFFFFF);  // off the screen: nothing
  // 1e10 does not fit in an int, so the range has to be dealt with before or during the
  // conversion; a plain cast of such a float is undefined.
  theGraphics->set_pixel(1e10f, 0, 0xFFFFFF);
  theGraphics->draw_line(0, 0, 4, 0, 0xFF0000);
  for (int x = 100; x <= 104; ++x) EXPECT_EQ(drawn(x, 50), 0x001F) << x;
  EXPECT_EQ(drawn(105, 50), 0);
  theGraphics->set_viewport(0, 0, 0, 0);
}

TEST_F(GraphicsTest, SpriteTable) {
  const std::string file = red_sprite_file();
  ASSERT_EQ(theGraphics->load_sprite(7, file.c_str(), kDefaultKeyColour), 1);
  EXPECT_EQ(theGraphics->image_width[7], 10);
  EXPECT_EQ(theGraphics->texture_height[7], 10);
  int w = 0, h = 0;
  theGraphics->sprite_size(7, &w, &h);
  EXPECT_EQ(w, 10);
  EXPECT_EQ(h, 10);
  // Key pixels are kept in the stored sprite and are skipped when it is drawn.
  EXPECT_EQ(theGraphics->sprites[7].pixels[0], kKey);
  EXPECT_EQ(theGraphics->sprites[7].pixels[2 * 10 + 2], kRed);

  theGraphics->draw_sprite(7, 30.9f, 40.2f);
  EXPECT_EQ(drawn(32, 42), kRed);
  EXPECT_EQ(drawn(30, 40), 0) << "key pixels are transparent";
  EXPECT_EQ(drawn(37, 47), kRed);
  EXPECT_EQ(drawn(38, 48), 0);

  // Stretched to 20 x 20: the source column of each is (3276 * c * 10) >> 16.
  theGraphics->stretch_sprite(7, 100, 100, 20, 20);
  // The step is 65536 / 20 cut to 3276, so the mapping lags slightly. Column 4 gives 131040 >> 16
  // = 1 and is still border, column 5 gives 2 and is red, column 16 still gives 7, and red ends
  // there. Column 20 lies past the sprite and must stay black.
  for (int c = 0; c < 21; ++c) {
    const int source = (3276 * c * 10) >> 16;
    const bool red = c < 20 && source >= 2 && source <= 7;
    EXPECT_EQ(drawn(100 + c, 110), red ? kRed : 0) << c;
  }

  // A failed load leaves the sprite free.
  EXPECT_EQ(theGraphics->load_sprite(7, dir.file("missing.png").c_str(), kDefaultKeyColour), 0);
  // The sprite that was in the slot is gone after the failure, unlike a screen image, which
  // survives a failed load.
  EXPECT_EQ(theGraphics->texture_width[7], -1);
  EXPECT_EQ(theGraphics->image_width[7], 0);
  EXPECT_TRUE(theGraphics->sprites[7].empty());

  // Grabbing records the sizes; freeing resets them.
  EXPECT_EQ(theGraphics->grab_sprite(8, 30, 40, 10, 10), 1);
  EXPECT_EQ(theGraphics->image_width[8], 10);
  EXPECT_EQ(theGraphics->texture_width[8], 10);
  EXPECT_EQ(theGraphics->sprites[8].pixels[2 * 10 + 2], kRed);
  theGraphics->free_sprite(8);
  EXPECT_EQ(theGraphics->texture_width[8], -1);
  EXPECT_EQ(theGraphics->image_height[8], 0);
  EXPECT_TRUE(theGraphics->sprites[8].empty());
}

// Sprites, screen images and fonts read a BMP, else a PNG: a BMP refused for
// its size is not handed to the PNG reader after it (which would say it is
// not a PNG).
TEST_F(GraphicsTest, ABmpRefusedForItsSizeIsNotTriedAsPngBySpritesOrFonts) {
  ScratchDir dir;
  const std::string too_wide = dir.file("too_wide.bmp");
  // One pixel over the limit in width but only one row high, so the file breaks the size rule
  // while staying small.
  ASSERT_TRUE(write_flat_bmp(too_wide, kMaxImageSide + 1, 1, 10, 200, 30));
  testing::internal::CaptureStderr();
  EXPECT_EQ(theGraphics->load_sprite(3, too_wide.c_str(), kDefaultKeyColour), 0);
  EXPECT_EQ(theGraphics->load_screen_image(1, too_wide.c_str()), 0);
  BitmapFont font;
  EXPECT_EQ(font.load(too_wide.c_str(), kDefaultKeyColour), 0);
  // The three loaders share one capture. An empty result means that none of them went on to the
  // PNG reader, whose complaint would appear here.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(theGraphics->sprites[3].empty());
}

// A picture whose RGB565 copy upper memory can never hold (4,096 x 4,096:
// 32 MB) is refused from its header for a sprite or a screen image, as for
// Image565::load: nothing is decoded (64 MB), the load gives 0 and leaves
// the slot empty.
TEST_F(GraphicsTest, APictureTooLargeForUpperMemoryIsNotDecodedForASpriteOrAScreenImage) {
  ScratchDir dir;
  const std::string huge = dir.file("huge.png");
  ASSERT_TRUE(write_flat_png(huge, 4096, 4096, 10, 200, 30));
  const bool measured = address_space_limits_apply();
  // The peak of the address space never goes down, so earlier tests could hide a large allocation.
  // A child process gives a clean place to measure the growth, and its exit code, 10 to 14, names
  // the check that failed.
  const ChildEnd end = run_in_child([&] {
    const uint64_t before = address_space_peak();
    int sprite = -1, screen = -1;
    const std::string printed = printed_by([&] {
      sprite = theGraphics->load_sprite(3, huge.c_str(), kDefaultKeyColour);
      screen = theGraphics->load_screen_image(1, huge.c_str());
    });
    if (sprite != 0 || screen != 0) return 10;
    // The messages are expected twice, once for the sprite and once for the screen image.
    if (printed != "UpperMalloc out of mem!Out of memory\nUpperMalloc out of mem!Out of memory\n") return 11;
    if (!theGraphics->sprites[3].empty() || theGraphics->texture_width[3] != -1) return 12;
    if (!theGraphics->screen_images[1].empty()) return 13;
    // The limit of 32 MB is the size of the RGB565 copy alone (4096 * 4096 * 2), and the decoded
    // picture would need twice that, so making either one goes over it.
    if (measured && address_space_peak() - before >= (uint64_t{32} << 20)) return 14;
    return 0;
  });
  EXPECT_TRUE(end.exited_with(0)) << end.text();

  // A screen image keeps what it holds when a load fails after the header:
  // the picture it held is given back only by a conversion.
  const std::string small = dir.file("small.png"), cut = dir.file("damaged.png");
  ASSERT_TRUE(write_flat_png(small, 64, 64, 10, 200, 30));
  {
    std::ifstream in(small, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The picture's data chunk with a wrong checksum: the header reads, the
    // data does not.
    std::string damaged = bytes;
    const size_t data = damaged.find("IDAT");
    ASSERT_NE(data, std::string::npos);
    // In a PNG the four bytes before a chunk's type hold the length of its data, highest byte
    // first.
    const size_t length = (size_t(uint8_t(damaged[data - 4])) << 24) | (size_t(uint8_t(damaged[data - 3])) << 16) |
                          (size_t(uint8_t(damaged[data - 2])) << 8) | size_t(uint8_t(damaged[data - 1]));
    // The checksum follows the 4-byte type and the data, so this is its first byte. Flipping bits
    // with a non-zero value is certain to change it.
    damaged[data + 4 + length] = static_cast<char>(damaged[data + 4 + length] ^ 0x55);
    std::ofstream(cut, std::ios::binary) << damaged;
  }
  ASSERT_EQ(theGraphics->load_screen_image(2, small.c_str()), 1);
  printed_by([&] { EXPECT_EQ(theGraphics->load_screen_image(2, cut.c_str()), 0); });
  EXPECT_FALSE(theGraphics->screen_images[2].empty());
  EXPECT_EQ(theGraphics->screen_images[2].width, 64);
}

TEST_F(GraphicsTest, NumbersOutsideTheTablesAreIgnored) {
  // The file is a valid sprite, so only the number can be the reason for a load to be refused.
  const std::string file = red_sprite_file();
  for (int n : {-1, kSpriteCount, INT32_MIN}) {
    EXPECT_EQ(theGraphics->load_sprite(n, file.c_str(), kDefaultKeyColour), 0);
    theGraphics->draw_sprite(n, 0, 0);
    theGraphics->stretch_sprite(n, 0, 0, 10, 10);
    theGraphics->draw_sprite_rotated(n, 0, 0, 45, 2);
    theGraphics->free_sprite(n);
    // Grabbing into a number outside the table reports 1 although nothing is kept, while the loads
    // and the save report 0.
    EXPECT_EQ(theGraphics->grab_sprite(n, 0, 0, 5, 5), 1);
    EXPECT_EQ(theGraphics->sprites_collide(n, 0, 0, 0, 0, 0), 0);
    // Starting from 9 shows that sprite_size() writes zeros for a bad number and does not leave
    // the variables as they were.
    int w = 9, h = 9;
    theGraphics->sprite_size(n, &w, &h);
    EXPECT_EQ(w + h, 0);
    EXPECT_EQ(theGraphics->save_sprite_bmp(n, dir.file("x.bmp").c_str()), 0);
  }
  for (int n : {-1, kScreenImageCount}) {
    EXPECT_EQ(theGraphics->load_screen_image(n, file.c_str()), 0);
    theGraphics->draw_screen_image(n);
    theGraphics->grab_screen_image(n);
    theGraphics->free_screen_image(n);
  }
  for (int n : {-1, kFontCount}) {
    EXPECT_EQ(theGraphics->load_font(n, file.c_str()), 0);
    theGraphics->load_builtin_font(n);
    theGraphics->print_text(n, "A", 0, 0);
    int w = 9, h = 9;
    theGraphics->font_size(n, &w, &h);
    EXPECT_EQ(w + h, 0);
  }
  // The draws above were aimed at the top left corner, so anything they put on the screen would
  // show here.
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) ASSERT_EQ(drawn(x, y), 0) << x << "," << y;
  }
}

// The rotated square (side 14 for a 10 x 10 sprite) is placed so that its
// middle stays on the sprite's middle, zoomed or not.
TEST_F(GraphicsTest, RotatedSpriteKeepsItsCentre) {
  const std::string file = dir.file("solid.png");
  ASSERT_TRUE(run_convert("-size 10x10 xc:red -fill blue -draw 'point 0,0' PNG24:" + file));
  ASSERT_EQ(theGraphics->load_sprite(1, file.c_str(), kDefaultKeyColour), 1);
  // The sprite at 50 has its middle at 55. The square of 14 starts at 55 - 7 = 48, at zoom 2 it is
  // 28 wide and spans 41 to 69, and at zoom 0.5 it is 7 wide and spans 51 to 58. A negative zoom
  // lands like its positive value.
  struct Case {
    float angle, zoom;
    int left, top, right, bottom;  // where the rotated square must land, for x = y = 50
  } cases[] = {
      {0, 1.0f, 48, 48, 62, 62},    {30, 1.0f, 48, 48, 62, 62},   {0, 2.0f, 41, 41, 69, 69},
      {45, -2.0f, 41, 41, 69, 69}, {200, 0.5f, 51, 51, 58, 58},
  };
  for (const Case& c : cases) {
    Image565 rotated;
    theGraphics->sprites[1].make_rotated(c.angle, &rotated);
    ASSERT_EQ(rotated.width, 14);
    theScreen.clear();
    // Both copies use make_rotated(), so the comparison checks where and how large the square is
    // drawn, not the rotation itself.
    theGraphics->draw_sprite_rotated(1, 50, 50, c.angle, c.zoom);
    // The same square drawn by hand 150 pixels further right.
    if (c.zoom == 1.0f) {
      rotated.draw(c.left + 150, c.top);
    } else {
      rotated.draw_stretched(c.left + 150, c.top, c.right + 150, c.bottom);
    }
    // Two black areas would compare equal, so at least one lit pixel is required.
    bool any = false;
    for (int y = 30; y < 90; ++y) {
      for (int x = 30; x < 90; ++x) {
        ASSERT_EQ(drawn(x, y), drawn(x + 150, y)) << c.angle << " " << c.zoom << " at " << x << "," << y;
        any = any || drawn(x, y) != 0;
      }
    }
    EXPECT_TRUE(any);
    EXPECT_EQ(drawn(55, 55), kRed) << c.angle << " " << c.zoom;
  }
  // Far off the screen the centring saturates (no wrap onto the screen) and
  // nothing is drawn.
  theScreen.clear();
  // The first two values do not fit in an int; the third is a float close to INT_MIN that still
  // does. The second call keeps y on the screen, so only x can keep the sprite out of sight.
  for (float far : {-1e10f, 1e10f, -2147483520.0f}) {
    theGraphics->draw_sprite_rotated(1, far, far, 30, 1.0f);
    theGraphics->draw_sprite_rotated(1, far, 50, 30, 2.0f);
  }
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) ASSERT_EQ(drawn(x, y), 0) << x << "," << y;
  }
}

TEST_F(GraphicsTest, ScreenImagesAndFonts) {
  const std::string file = dir.file("blue.png");
  ASSERT_TRUE(run_convert("-size 4x3 xc:blue PNG24:" + file));
  ASSERT_EQ(theGraphics->load_screen_image(3, file.c_str()), 1);
  EXPECT_EQ(theGraphics->screen_images[3].width, 4);
  // A failed load leaves the image as it was.
  EXPECT_EQ(theGraphics->load_screen_image(3, dir.file("missing.png").c_str()), 0);
  EXPECT_EQ(theGraphics->screen_images[3].width, 4);
  theGraphics->draw_screen_image(3);
  EXPECT_EQ(drawn(3, 2), 0x001F);
  EXPECT_EQ(drawn(4, 2), 0);
  theGraphics->grab_screen_image(4);
  EXPECT_EQ(theGraphics->screen_images[4].width, 320);
  EXPECT_EQ(theGraphics->screen_images[4].pixels[2 * 320 + 3], 0x001F);
  theGraphics->free_screen_image(3);
  EXPECT_TRUE(theGraphics->screen_images[3].empty());

  int w = 0, h = 0;
  theGraphics->load_builtin_font(2);
  theGraphics->font_size(2, &w, &h);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 8);
  EXPECT_EQ(theGraphics->load_font(2, dir.file("missing.png").c_str()), 0);
  theGraphics->font_size(2, &w, &h);
  // The built-in font loaded just before is lost when the load fails, so the slot reports a size
  // of 0.
  EXPECT_EQ(w + h, 0);
  // A 64 x 32 picture makes 128 glyphs of 4 x 4; the font key is the colour key.
  const std::string font_file = dir.file("font.png");
  ASSERT_TRUE(run_convert("-size 64x32 xc:'rgb(255,0,128)' -fill white -draw 'point 1,1' PNG24:" +
                          font_file));
  // load_font() takes no key of its own, so the colour key is set before the call.
  theGraphics->set_colour_key(0x8000FF);
  ASSERT_EQ(theGraphics->load_font(3, font_file.c_str()), 1);
  theGraphics->font_size(3, &w, &h);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 4);
  // Byte 128 of a 128-glyph font is glyph 0, the one with a white pixel.
  theGraphics->print_text(3, "\x80\x80", 200.7f, 100);
  // The one white pixel is at (1, 1) of glyph 0. With x cut to 200 the first cell lights 201, and
  // the second cell, 4 pixels on, lights 205.
  EXPECT_EQ(drawn(201, 101), 0xFFFF);
  EXPECT_EQ(drawn(205, 101), 0xFFFF);
  EXPECT_EQ(drawn(200, 100), 0) << "transparent cell pixels";
}

// The red part spans columns and rows 2 to 7. Shifted by 5, column 7 of one sprite meets column 2
// of the other and they touch; shifted by 6 the pictures still overlap by 4 columns, but only with
// key pixels involved.
TEST_F(GraphicsTest, SpritesCollideOnlyInOpaquePixels) {
  const std::string file = red_sprite_file();
  ASSERT_EQ(theGraphics->load_sprite(1, file.c_str(), kDefaultKeyColour), 1);
  ASSERT_EQ(theGraphics->load_sprite(2, file.c_str(), kDefaultKeyColour), 1);
  struct Case {
    int xb, yb, hit;
  } cases[] = {{0, 0, 1}, {5, 5, 1}, {6, 0, 0}, {-5, 0, 1}, {-6, -6, 0}, {10, 0, 0}, {100, 100, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(theGraphics->sprites_collide(1, 2, 0, 0, c.xb, c.yb), c.hit) << c.xb << "," << c.yb;
  }
}

TEST_F(GraphicsTest, SavedBmpFilesHoldThePixels) {
  theGraphics->fill_rect(0, 0, 2, 1, 0x0000FF);
  const std::string screen_file = dir.file("screen.bmp");
  EXPECT_EQ(theGraphics->save_screen_bmp(screen_file.c_str()), 1);
  ASSERT_TRUE(run_convert(screen_file + " -crop 3x1+0+0 -depth 8 rgb:" + dir.file("s.rgb")));
  // Red 31 is written as 31 << 3 = 248, and the third pixel lies outside the 2-pixel fill.
  // ImageMagick reads the file back, so the check does not depend on the program's own BMP reader.
  EXPECT_EQ(read_raw_rgb(dir.file("s.rgb")),
            (std::vector<uint8_t>{248, 0, 0, 248, 0, 0, 0, 0, 0}));
  theGraphics->grab_sprite(5, 0, 0, 3, 1);
  const std::string sprite_file = dir.file("sprite.bmp");
  EXPECT_EQ(theGraphics->save_sprite_bmp(5, sprite_file.c_str()), 1);
  ASSERT_TRUE(run_convert(sprite_file + " -depth 8 rgb:" + dir.file("p.rgb")));
  EXPECT_EQ(read_raw_rgb(dir.file("p.rgb")),
            (std::vector<uint8_t>{248, 0, 0, 248, 0, 0, 0, 0, 0}));
}

}  // namespace
