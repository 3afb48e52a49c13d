// The world demo run headless as a whole program: its frames are written and
// checked for the world's objects, each found by its colour where it stands.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launcher.h"
#include "media/colour.h"
#include "media/image_files.h"

namespace {

struct Frame {
  RgbaImage picture;
  bool loaded = false;
};

// Counts of pixels by the world's colours in a region of a frame (lit, so
// judged by the strongest channel against the others).
struct Counts {
  int ground = 0, red = 0, blue = 0, yellow = 0, white = 0, black = 0;
};

Counts count_colours(const RgbaImage& p, int y0, int y1) {
  Counts c;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < p.width; ++x) {
      const uint8_t* px = p.pixel(x, y);
      const int r = px[0], g = px[1], b = px[2];
      if (r + g + b < 24) ++c.black;
      else if (g > r + 20 && g > b + 20 && r < 120) ++c.ground;
      else if (r > g + 60 && r > b + 60) ++c.red;
      else if (b > r + 60 && b > g + 40) ++c.blue;
      else if (r > b + 60 && g > b + 60) ++c.yellow;
      else if (std::abs(r - g) < 12 && std::abs(g - b) < 12 && r > 70) ++c.white;
    }
  return c;
}

class WorldDemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/world_demo_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::filesystem::create_directories(dir_ + "/frames");
    std::filesystem::copy(std::string(TEST_BINARY_DIR) + "/demo/world", dir_ + "/world");
    std::filesystem::copy_file(std::string(TEST_BINARY_DIR) + "/demo/world_demo", dir_ + "/world_demo");
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Runs the demo for `frames` frames, writing the frames listed.
  int run(int frames, const std::string& list) {
    const std::string program = dir_ + "/world_demo";
    // Through the launcher when there is one (the cross build's emulator).
    std::vector<std::string> words = launch_words(program, {"--frames", std::to_string(frames)});
    std::vector<char*> argv = argument_vector(words);
    const pid_t pid = fork();
    if (pid == 0) {
      const int out = open((dir_ + "/output.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 || chdir(dir_.c_str()) != 0) _exit(126);
      setenv("SIM_HEADLESS", "1", 1);
      setenv("SIM_CLOCK", "virtual", 1);
      setenv("SIM_FRAMES_DIR", (dir_ + "/frames").c_str(), 1);
      setenv("SIM_FRAMES", list.c_str(), 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      setenv("_", program.c_str(), 1);
      execv(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  bool load(int n, RgbaImage& picture) const {
    char name[64];
    std::snprintf(name, sizeof name, "/frames/frame-%06d.png", n);
    return picture.load_png((dir_ + name).c_str(), kNoKeyColour) == 1;
  }

  std::string output() const {
    std::ifstream in(dir_ + "/output.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string dir_;
};

TEST_F(WorldDemoTest, FliesRoundTheRingPastEveryLandmark) {
  // Frames 0 and 1 are the start-up's, the demo's frame n is frame n + 2; a
  // round is 120 frames.
  ASSERT_EQ(run(120, "6,36,66,96"), 0) << output();
  EXPECT_NE(output().find("Init OK"), std::string::npos);
  struct Expected {
    int frame;
    int Counts::*landmark;
    const char* name;
  };
  const Expected expected[] = {{6, &Counts::yellow, "yellow tower"},
                               {36, &Counts::blue, "blue tower"},
                               {66, &Counts::white, "white block"},
                               {96, &Counts::red, "red tower"}};
  for (const Expected& e : expected) {
    RgbaImage picture;
    ASSERT_TRUE(load(e.frame, picture)) << e.frame;
    ASSERT_EQ(picture.width, 320);
    ASSERT_EQ(picture.height, 240);
    const Counts sky = count_colours(picture, 0, 30);
    const Counts whole = count_colours(picture, 0, 240);
    const Counts ground = count_colours(picture, 160, 240);
    EXPECT_EQ(sky.black, 320 * 30) << "frame " << e.frame << ": the sky is empty";
    EXPECT_EQ(ground.ground, 320 * 80) << "frame " << e.frame << ": the ground fills the lower part";
    EXPECT_GT(whole.*e.landmark, 800) << "frame " << e.frame << ": the " << e.name << " is in view";
    // The other landmarks are out of view at that point of the round.
    int others = 0;
    for (const Expected& o : expected)
      if (o.landmark != e.landmark) others += whole.*o.landmark;
    EXPECT_LT(others, 50) << "frame " << e.frame;
  }
}

TEST_F(WorldDemoTest, EndsAfterTheFramesAskedFor) {
  ASSERT_EQ(run(3, "all"), 0) << output();
  RgbaImage picture;
  // The start-up's two frames and the three drawn ones (frames 2 to 4), and
  // at most the one that the release presents.
  EXPECT_TRUE(load(4, picture));
  EXPECT_FALSE(load(6, picture));
}

}  // namespace
