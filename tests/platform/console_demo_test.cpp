// The demo program run as a whole, headless, with an input script and frame
// files; and without a display, where it must explain itself and stop.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <png.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "launcher.h"

namespace {

const std::string kDemo = std::string(TEST_BINARY_DIR) + "/demo/console_demo";

// Each test gets its own temporary directory, which holds the input script, the captured output
// and the frames, and is removed afterwards.
class ConsoleDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(access(kDemo.c_str(), X_OK), 0) << kDemo << " is not built";
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char pattern[] = "/tmp/console_demo_XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  // Runs the demo with `env` before it; returns the exit status, output in `out`.
  int run(const std::string& env, const std::string& args, std::string* out) {
    // Standard error follows standard output into the same file, so the tests can search messages
    // from either stream.
    const std::string command = "env " + env + " " + test_launcher_prefix() + kDemo + " " + args + " > " + dir_ +
                                "/out 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream file(dir_ + "/out");
    std::stringstream text;
    text << file.rdbuf();
    *out = text.str();
    // Exit statuses run from 0 to 255, so -1 cannot be mistaken for one.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Returns an empty vector when the image is absent or cannot be decoded, so callers check the
  // size before indexing.
  std::vector<uint8_t> frame(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "/frames/frame-%06d.png", n);
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, (dir_ + name).c_str())) return {};
    // Set between the two read calls: it makes libpng convert to three bytes per pixel, and
    // PNG_IMAGE_SIZE depends on it.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
    return rgb;
  }

  // Counts rows y0 up to but not including y1, in a frame 320 pixels wide. Pixel (2, 60) starts at
  // byte (60 * 320 + 2) * 3 = 57606.
  static int white_pixels(const std::vector<uint8_t>& rgb, int y0, int y1) {
    int count = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < 320; ++x) {
        const uint8_t* p = &rgb[size_t(y * 320 + x) * 3];
        count += p[0] == 255 && p[1] == 255 && p[2] == 255;
      }
    return count;
  }

  std::string dir_;
};

TEST_F(ConsoleDemo, HeadlessRunShowsThePressedButtonsAndEndsOnBothVolumeButtons) {
  // Button a goes down at frame 1 and is still held at frame 2, which is compared with frame 0
  // below. The temporary stream closes at the end of this statement, so the script is complete
  // before the demo starts.
  std::ofstream(dir_ + "/script") << "1 a\n3 vol-up vol-down\n";
  std::string out;
  const int status = run("-u DISPLAY SIM_HEADLESS=1 SIM_INPUT=" + dir_ + "/script SIM_FRAMES_DIR=" + dir_ + "/frames",
                         "", &out);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("volume up and volume down held"), std::string::npos) << out;
  EXPECT_EQ(access((dir_ + "/frames/frame-000002.png").c_str(), F_OK), 0);
  EXPECT_NE(access((dir_ + "/frames/frame-000003.png").c_str(), F_OK), 0) << "frame 3 read both volume buttons";
  const std::vector<uint8_t> none = frame(0), a = frame(2);
  // Fatal checks, because the pixel reads below would run past a missing or smaller frame.
  ASSERT_EQ(none.size(), 320u * 240 * 3);
  ASSERT_EQ(a.size(), 320u * 240 * 3);
  // The blitter's title bar.
  EXPECT_EQ(none[0], 0);
  EXPECT_EQ(none[1], 0);
  EXPECT_EQ(none[2], 66);
  // The button names' line: empty without buttons, white letters with A.
  EXPECT_EQ(white_pixels(none, 60, 74), 0);
  EXPECT_GT(white_pixels(a, 60, 74), 20);
}

TEST_F(ConsoleDemo, FrameLimitEndsAHeadlessRun) {
  std::string out;
  EXPECT_EQ(run("SIM_HEADLESS=1", "--frames 4", &out), 0) << out;
  EXPECT_NE(out.find("4 frames shown"), std::string::npos) << out;
  // A malformed count exits with 2, apart from the 1 given when there is no display.
  EXPECT_EQ(run("SIM_HEADLESS=1", "--frames x", &out), 2);
  EXPECT_NE(out.find("usage:"), std::string::npos) << out;
}

TEST_F(ConsoleDemo, WithoutADisplayItNamesTheHeadlessVariable) {
  std::string out;
  // SIM_HEADLESS is unset as well, since a value inherited from the caller would let the demo run.
  EXPECT_EQ(run("-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u SIM_HEADLESS", "--frames 2", &out), 1);
  EXPECT_NE(out.find("SIM_HEADLESS=1"), std::string::npos) << out;
}

}  // namespace
