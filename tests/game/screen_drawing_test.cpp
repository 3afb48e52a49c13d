// The frame as drawn on the simulated screen: the status bar's warning
// blink and where the pointer shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/board_rules.h"
#include "game/game_globals.h"
#include "game/screen_drawing.h"
#include "game/support/board_fixture.h"
#include "media/commands_2d.h"
#include "media/support/graphics_fixture.h"

namespace {

// RgbColour 0x00BBGGRR as the screen's RGB565.
Rgb565 ScreenColour(uint32_t c) {
  const uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
  return static_cast<Rgb565>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

class ScreenDrawing : public GraphicsFixture {
 protected:
  void SetUp() override {
    GraphicsFixture::SetUp();
    StartEmptyGame();
  }
};

TEST_F(ScreenDrawing, WarningBlinksFourTimesFourteenFramesApartAndEndsInFontZero) {
  warning_active = 1;
  std::vector<int> changes;
  Number phase = blink_phase;
  for (int frame = 1; frame <= 70; ++frame) {
    DrawStatusBar();
    EXPECT_EQ(theCurrentFont, static_cast<int>(blink_phase)) << "frame " << frame;
    // The dark bar stands behind the text exactly in the dark phase.
    EXPECT_EQ(drawn(2, 238), ScreenColour(blink_phase == 1 ? 1052688 : 12434877)) << "frame " << frame;
    if (blink_phase != phase) changes.push_back(frame);
    phase = blink_phase;
  }
  EXPECT_EQ(changes, (std::vector<int>{14, 28, 42, 56}));
  EXPECT_EQ(warning_active, 0);
  EXPECT_EQ(blink_phase, 0);
}

TEST_F(ScreenDrawing, ThePointerShowsOnlyWhilePlaying) {
  BasicString pointer((std::string(TEST_BINARY_DIR) + "/game/gfx/res54.png").c_str());
  set_transparent_colour(8388863);
  load_sprite_file(pointer, 54);
  // Over the bare table, clear of every box a state draws.
  cursor_x = 300;
  cursor_y = 190;
  const Rgb565 table = ScreenColour(32768);
  for (Number state = 0; state <= 10; ++state) {
    game_state = state;
    DrawFrame();
    const Rgb565 tip = drawn(300, 190);
    if (state == 0) {
      EXPECT_NE(tip, table) << "state " << state;
    } else {
      EXPECT_EQ(tip, table) << "state " << state;
    }
  }
}

TEST(StatisticsPercent, IsTheWholePartOfWinsTimesHundredOverGames) {
  const struct {
    Number wins, losses, percent;
  } cases[] = {
      {97, 0, 100},  // 97 * (100 / 97) in floating point would give 99
      {1, 2, 33},    {2, 1, 66}, {0, 0, 0}, {0, 5, 0}, {1, 0, 100}, {49, 51, 49}, {99999, 1, 99},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StatisticsPercent(c.wins, c.losses), c.percent) << c.wins << " of " << c.wins + c.losses;
}

}  // namespace
