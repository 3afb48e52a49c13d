// The program's start, as a player sees it: the frames it presents before
// the menu, and its files found beside the program when it was started
// through another program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/support/game_run.h"
#include "launcher.h"

namespace {

// Removes the run's folder however the test ends.
struct FolderGuard {
  std::string dir;
  ~FolderGuard() { RemoveFolder(dir); }
};

constexpr uint16_t kMenuPaper = 0xBDF7;     // RgbColour 12434877
constexpr uint16_t kSelectedPaper = 0x1082;  // RgbColour 1052688

bool AllBlack(const std::vector<uint16_t>& frame) {
  return std::all_of(frame.begin(), frame.end(), [](uint16_t p) { return p == 0; });
}

// "Loading..." in the start-up font (smalfont.bmp: 7 by 10 cells), centred:
// every lit pixel lies in the text's box at ((320 - 70) / 2, (240 - 10) / 2),
// and the box holds enough of them for ten glyphs.
void ExpectLoadingFrame(const std::vector<uint16_t>& frame) {
  ASSERT_EQ(frame.size(), 320u * 240u);
  int lit = 0, outside = 0;
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (frame[static_cast<size_t>(y) * 320 + x] == 0) continue;
      ++lit;
      if (x < 125 || x >= 195 || y < 115 || y >= 125) ++outside;
    }
  }
  EXPECT_GT(lit, 60) << "the text";
  EXPECT_EQ(outside, 0) << "lit pixels outside the centred text";
}

void ExpectMenuFrame(const std::vector<uint16_t>& frame, const std::string& dir) {
  ASSERT_FALSE(frame.empty());
  const Sprite font = LoadSprite(dir, 55);
  const Sprite bold = LoadSprite(dir, 56);
  ASSERT_GT(font.width, 0);
  EXPECT_EQ(TextMismatches(frame, bold, "New Game", 5, 163, kSelectedPaper), 0);
  EXPECT_EQ(TextMismatches(frame, font, "Exit", 5, 228, kMenuPaper), 0);
}

// The screen's set-up shows the cleared display (frame 0), the start-up
// presents its blank frame (1) and the "Loading..." frame (2), the main
// routine's screen setting presents five frames (3 to 7), and the frame loop's
// first frame (8) is the menu.
TEST(StartUp, FramesBeforeTheMenu) {
  const std::string dir = MakeGameFolder();
  const FolderGuard guard{dir};
  const GameRun run = RunGame(dir, "12 vol-up vol-down\n", "0-9");
  ASSERT_EQ(run.exit_status, 0) << run.output;
  for (int f : {0, 1, 3, 4, 5, 6, 7}) {
    const auto frame = LoadFrame(dir, f);
    ASSERT_FALSE(frame.empty()) << "frame " << f;
    EXPECT_TRUE(AllBlack(frame)) << "frame " << f;
  }
  ExpectLoadingFrame(LoadFrame(dir, 2));
  ExpectMenuFrame(LoadFrame(dir, 8), dir);
  EXPECT_EQ(LoadFrame(dir, 9), LoadFrame(dir, 8)) << "the menu stays";
}

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string list = path != nullptr ? path : "/usr/bin:/bin";
  size_t at = 0;
  while (at <= list.size()) {
    const size_t end = std::min(list.find(':', at), list.size());
    const std::string candidate = list.substr(at, end - at) + "/" + name;
    if (!candidate.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return "";
}

// The shell leaves the path of the program it started in "_": started
// through timeout, the game finds "_" naming timeout. Its art and
// "stat.dat" are still those beside the game's own file, whatever the
// working folder was.
TEST(StartUp, StartedThroughTimeoutTheGameUsesItsOwnFolder) {
  const std::string timeout = FindOnPath("timeout");
  if (timeout.empty()) GTEST_SKIP() << "no timeout program";
  const std::string dir = MakeGameFolder();
  const FolderGuard guard{dir};
  const std::string program = dir + "/solvarn";
  std::filesystem::copy_file(std::string(TEST_BINARY_DIR) + "/game/solvarn", program);
  chmod(program.c_str(), 0755);
  const std::string elsewhere = dir + "/elsewhere";
  mkdir(elsewhere.c_str(), 0755);
  mkdir((dir + "/frames").c_str(), 0755);
  // Five downs to "Exit", then A: the program saves its statistics and ends.
  std::ofstream(dir + "/input.txt") << "40 down\n41\n42 down\n43\n44 down\n45\n46 down\n47\n48 down\n49\n50 a\n51\n";
  const std::string output = dir + "/output.txt";

  // timeout 120 [launcher] program
  std::vector<std::string> words = launch_words(program);
  words.insert(words.begin(), {"timeout", "120"});
  std::vector<char*> argv = argument_vector(words);

  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 || chdir(elsewhere.c_str()) != 0) _exit(126);
    setenv("SIM_HEADLESS", "1", 1);
    setenv("SIM_CLOCK", "virtual", 1);
    setenv("SIM_INPUT", (dir + "/input.txt").c_str(), 1);
    setenv("SIM_FRAMES_DIR", (dir + "/frames").c_str(), 1);
    setenv("SIM_FRAMES", "2,39", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("_", timeout.c_str(), 1);
    execv(timeout.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFileBytes(output);

  ExpectLoadingFrame(LoadFrame(dir, 2));  // smalfont.bmp, not the built-in font
  ExpectMenuFrame(LoadFrame(dir, 39), dir);
  EXPECT_EQ(ReadFileBytes(dir + "/stat.dat").size(), 28u) << "saved beside the program";
  EXPECT_FALSE(std::filesystem::exists(elsewhere + "/stat.dat"));
}

}  // namespace
