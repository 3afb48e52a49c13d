// The game clock and its text in the status bar.
#include <gtest/gtest.h>

#include "game/game_globals.h"
#include "game/program_flow.h"
#include "game/screen_drawing.h"

namespace {

// Steps the shared clock globals frame by frame through TickClock, presetting them just before a
// rollover, and checks FormatTime separately on plain arguments.
TEST(GameClock, ASecondLastsThirtyOneFramesAndTheClockStopsAt99_59) {
  InitGameGlobals();
  for (int frame = 0; frame < 30; ++frame) TickClock();
  EXPECT_EQ(clock_seconds, 0);
  TickClock();
  EXPECT_EQ(clock_seconds, 1);
  EXPECT_EQ(clock_frames, 0);

  // Frame 30 is the last of a second, so one tick carries through both fields: 0:59 becomes 1:00.
  clock_minutes = 0;
  clock_seconds = 59;
  clock_frames = 30;
  TickClock();
  EXPECT_EQ(clock_minutes, 1);
  EXPECT_EQ(clock_seconds, 0);

  clock_minutes = 99;
  clock_seconds = 59;
  clock_frames = 30;
  // Without the stop, the first tick would carry to 100:00 and the other 99 would add three more
  // seconds.
  for (int frame = 0; frame < 100; ++frame) TickClock();
  EXPECT_EQ(clock_minutes, 99);
  EXPECT_EQ(clock_seconds, 59);
}

TEST(GameClock, TimeTextPadsTheSecondsOnly) {
  // The 100:00 row lies past the clock's stop and shows that minutes are not cut to two digits.
  const struct {
    Number minutes, seconds;
    const char* text;
  } cases[] = {{0, 5, "0:05"}, {12, 45, "12:45"}, {100, 0, "100:00"}, {5, 7, "5:07"}, {99, 59, "99:59"}};
  for (const auto& c : cases) EXPECT_STREQ(FormatTime(c.minutes, c.seconds).c_str(), c.text);
}

}  // namespace
