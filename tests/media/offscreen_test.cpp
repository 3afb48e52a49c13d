// Off-screen screens on the software way: creating, drawing into, leaving,
// and using the result as a sprite.
#include "media/offscreen.h"

#include <gtest/gtest.h>

#include "media/commands_2d.h"
#include "support/graphics_fixture.h"

namespace {

constexpr Rgb565 kRed = 0xF800;
constexpr Rgb565 kGreen = 0x07E0;
constexpr Rgb565 kBlue = 0x001F;
constexpr Rgb565 kKey = 0xF810;

class OffscreenTest : public GraphicsFixture {
 protected:
  // A blue screen with a green 8 x 8 square at (4, 4).
  static void draw_scene() {
    theGraphics->fill_rect(0, 0, 320, 240, 0xFF0000);
    theGraphics->fill_rect(4, 4, 8, 8, 0x00FF00);
  }
  static void expect_scene_around(int w, int h) {
    for (int y = 0; y < h + 2; ++y) {
      for (int x = 0; x < w + 2; ++x) {
        const bool square = x >= 4 && x < 12 && y >= 4 && y < 12;
        ASSERT_EQ(drawn(x, y), square ? kGreen : kBlue) << x << "," << y;
      }
    }
  }
};

TEST_F(OffscreenTest, CreatingGivesASpriteOfTheKeyColour) {
  theGraphics->create_offscreen_screen(0, 10, 100, 60);
  const Image565& sprite = theGraphics->sprites[10];
  EXPECT_EQ(sprite.width, 128);
  EXPECT_EQ(sprite.height, 64);
  for (int i = 0; i < 128 * 64; ++i) ASSERT_EQ(sprite.pixels[i], kKey) << i;
  EXPECT_EQ(theGraphics->image_width[10], 100);
  EXPECT_EQ(theGraphics->image_height[10], 60);
  EXPECT_EQ(theGraphics->texture_width[10], 128);
  EXPECT_EQ(theGraphics->texture_height[10], 64);
  EXPECT_EQ(theGraphics->offscreens[0].sprite, 10);
  EXPECT_FALSE(theGraphics->offscreens[0].has_target()) << "the renderer has no framebuffers";

  struct Case {
    int w, h, tw, th;
  } cases[] = {{1, 1, 2, 2}, {2, 3, 2, 4}, {64, 65, 64, 128}, {0, -5, 2, 2}, {320, 240, 512, 256}};
  for (const Case& c : cases) {
    theGraphics->create_offscreen_screen(1, 11, c.w, c.h);
    EXPECT_EQ(theGraphics->texture_width[11], c.tw) << c.w;
    EXPECT_EQ(theGraphics->texture_height[11], c.th) << c.h;
    EXPECT_EQ(theGraphics->image_width[11], c.w);
  }
}

TEST_F(OffscreenTest, DrawingGoesIntoTheSpriteAndTheScreenIsRestored) {
  theGraphics->create_offscreen_screen(0, 10, 100, 60);
  draw_scene();
  theGraphics->use_offscreen_screen(0);
  EXPECT_EQ(theGraphics->current_offscreen, 0);
  EXPECT_EQ(theScreen.clip_w, 100);
  EXPECT_EQ(theScreen.clip_h, 60);
  // The area starts as the sprite's previous content: the key throughout.
  EXPECT_EQ(drawn(5, 5), kKey);
  theGraphics->fill_rect(0, 0, 10, 10, 0x0000FF);
  theGraphics->fill_rect(90, 50, 50, 50, 0x0000FF);  // cut at the screen's size
  theGraphics->leave_offscreen_screen();
  EXPECT_EQ(theGraphics->current_offscreen, -1);
  EXPECT_EQ(theScreen.clip_w, 320);

  const Image565& sprite = theGraphics->sprites[10];
  ASSERT_EQ(sprite.width, 100);
  ASSERT_EQ(sprite.height, 60);
  EXPECT_EQ(theGraphics->texture_width[10], 100);
  EXPECT_TRUE(sprite.has_key);
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 100; ++x) {
      const bool red = (x < 10 && y < 10) || (x >= 90 && y >= 50);
      ASSERT_EQ(sprite.pixels[y * 100 + x], red ? kRed : kKey) << x << "," << y;
    }
  }
  expect_scene_around(100, 60);

  // The result is a keyed sprite: only the rectangles show.
  theGraphics->draw_sprite(10, 150, 100);
  EXPECT_EQ(drawn(155, 105), kRed);
  EXPECT_EQ(drawn(160, 105), kBlue);
  EXPECT_EQ(drawn(249, 159), kRed);

  // Using it again starts from what it holds.
  theGraphics->use_offscreen_screen(0);
  EXPECT_EQ(drawn(5, 5), kRed);
  EXPECT_EQ(drawn(50, 30), kKey);
  theGraphics->leave_offscreen_screen();
  expect_scene_around(100, 60);
}

TEST_F(OffscreenTest, SwitchingLeavingAndIgnoredNumbers) {
  theGraphics->create_offscreen_screen(0, 10, 20, 20);
  theGraphics->create_offscreen_screen(1, 11, 30, 30);
  draw_scene();
  theGraphics->use_offscreen_screen(0);
  theGraphics->fill_rect(0, 0, 5, 5, 0x0000FF);
  // Using screen 1 leaves screen 0 first.
  theGraphics->use_offscreen_screen(1);
  EXPECT_EQ(theGraphics->current_offscreen, 1);
  EXPECT_EQ(theGraphics->sprites[10].pixels[0], kRed);
  EXPECT_EQ(drawn(2, 2), kKey) << "screen 1's own picture";
  // use_offscreen_screen(-1) is the same as leaving.
  use_offscreen_screen(-1);
  EXPECT_EQ(theGraphics->current_offscreen, -1);
  expect_scene_around(30, 30);

  // Numbers above 31, negative ones and sprites outside the table do nothing.
  for (int n : {32, -1, 1000}) {
    theGraphics->create_offscreen_screen(n, 12, 8, 8);
    theGraphics->use_offscreen_screen(n);
    EXPECT_EQ(theGraphics->current_offscreen, -1) << n;
  }
  EXPECT_TRUE(theGraphics->sprites[12].empty());
  theGraphics->create_offscreen_screen(2, 70000, 8, 8);
  theGraphics->create_offscreen_screen(2, -1, 8, 8);
  EXPECT_EQ(theGraphics->offscreens[2].sprite, 0);
  expect_scene_around(30, 30);
}

TEST_F(OffscreenTest, PresentingAFrameLeavesTheOffscreenScreen) {
  theGraphics->create_offscreen_screen(3, 20, 16, 16);
  theGraphics->use_offscreen_screen(3);
  theGraphics->fill_rect(0, 0, 16, 16, 0x00FF00);
  theGraphics->present_frame();
  EXPECT_EQ(theGraphics->current_offscreen, -1);
  EXPECT_EQ(theGraphics->sprites[20].pixels[0], kGreen);
  EXPECT_EQ(theScreen.clip_w, 320);
  // The displayed frame shows the restored corner (black), not the green area.
  EXPECT_EQ(sim::displayed_frame()[0], 0);
}

}  // namespace
