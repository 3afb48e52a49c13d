// Whole-program runs with odd entries where the game keeps its statistics: a
// "stat.dat" that is a FIFO, a "stat.dat.new" that is a link. The game reads
// no statistics from what is no regular file, goes on, and saving never
// writes through what it did not make.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "e2e/support/game_run.h"
#include "e2e/support/script_planner.h"
#include "runtime/watched_fifos.h"

namespace {

constexpr int kFirstFrame = 40;

// "stat.dat" for these numbers: the digits each shifted by 59, then each
// shifted byte again by 81.
std::string StatBytes(int wins, int losses, int minutes, int seconds) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%05d%05d%02d%02d", wins, losses, minutes, seconds);
  std::string bytes;
  for (int i = 0; i < 14; ++i) bytes += static_cast<char>(digits[i] + 59);
  for (int i = 0; i < 14; ++i) bytes += static_cast<char>(static_cast<unsigned char>(bytes[i]) + 81);
  return bytes;
}

// A game given up (one loss overall), then "Exit", which saves.
ScriptPlanner GiveUpAndExit() {
  ScriptPlanner plan(kFirstFrame);
  plan.Idle(1);
  plan.SelectGame(3);
  plan.Press("start");
  plan.ChooseMenuItem(2);
  plan.PressADealing(3);
  plan.Press("start");
  plan.ChooseMenuItem(5);
  plan.Press("a");
  return plan;
}

class StatFile : public ::testing::Test {
 protected:
  void TearDown() override {
    if (!HasFailure() && !dir_.empty()) RemoveFolder(dir_);
  }
  std::string dir_;
};

// The FIFO is watched: an open that waited for a writer would be let go and
// counted. The program reads no statistics, plays on to "Exit" and ends
// normally; the save leaves the FIFO as it is and says it could not write.
TEST_F(StatFile, AStatFileThatIsAFifoIsReadAsNoStatisticsAndTheGameGoesOn) {
  dir_ = MakeGameFolder();
  ASSERT_FALSE(dir_.empty());
  const WatchedFifos fifo({dir_ + "/stat.dat"});
  ASSERT_TRUE(fifo.made());
  const ScriptPlanner plan = GiveUpAndExit();
  const GameRun run = RunGame(dir_, plan.Script(), std::to_string(kFirstFrame));
  EXPECT_EQ(run.exit_status, 0) << run.output;
  EXPECT_EQ(fifo.opened(), 0) << "the FIFO was opened";
  EXPECT_FALSE(LoadFrame(dir_, kFirstFrame).empty()) << "the game showed its frames";
  EXPECT_NE(run.output.find("can't write to file: stat.dat\n"), std::string::npos) << run.output;
  struct stat st {};
  ASSERT_EQ(lstat((dir_ + "/stat.dat").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A "stat.dat.new" that links to a file elsewhere: the file it links to is
// left as it was, the link stays, and "stat.dat" keeps its old statistics.
TEST_F(StatFile, AStatFileNewThatIsALinkIsNeverWrittenThrough) {
  const std::string before = StatBytes(4, 2, 1, 5);
  dir_ = MakeGameFolder(before);
  ASSERT_FALSE(dir_.empty());
  std::FILE* target = std::fopen((dir_ + "/target.bin").c_str(), "wb");
  ASSERT_NE(target, nullptr);
  std::fputs("elsewhere", target);
  std::fclose(target);
  ASSERT_EQ(symlink("target.bin", (dir_ + "/stat.dat.new").c_str()), 0);
  const ScriptPlanner plan = GiveUpAndExit();
  const GameRun run = RunGame(dir_, plan.Script(), "");
  EXPECT_EQ(run.exit_status, 0) << run.output;
  EXPECT_EQ(ReadFileBytes(dir_ + "/target.bin"), "elsewhere");
  EXPECT_EQ(ReadFileBytes(dir_ + "/stat.dat"), before);
  struct stat st {};
  ASSERT_EQ(lstat((dir_ + "/stat.dat.new").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_NE(run.output.find("can't write to file: stat.dat.new\n"), std::string::npos) << run.output;
}

}  // namespace
