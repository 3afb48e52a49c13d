// "/dev/GPIO" of the simulated console: input scripts, one word per frame,
// held buttons and the failure knobs.
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <vector>

#include "platform/console.h"
#include "platform/sim/sim_control.h"
#include "support/soc_block.h"

namespace {

// Checks how input scripts, held buttons and failure settings turn into the 32-bit word read from
// the simulated "/dev/GPIO". SetUp resets the simulator, maps the display registers and opens the
// device. Tests then install a script, call present() to move the frame count forward, and compare
// read_word() with the buttons due at that frame. Reading does not advance the script, only
// presenting does, so a test can go forward through the frames but not back.
class SimButtons : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::reset();
    soc_ = map_soc_block();
    gpio_ = console::dev_open("/dev/GPIO", O_RDWR | O_NDELAY);
    ASSERT_GE(gpio_, 0);
  }
  void TearDown() override { console::dev_close(gpio_); }

  // The write to 0x2910 completes the display address and counts as a frame, so the low half is
  // written first. Together they give 0x03101000.
  void present() {
    console::reg16_write(soc_, 0x290E, 0x1000);
    console::reg16_write(soc_, 0x2910, 0x0310);
  }

  uint32_t read_word() {
    // The filler value makes a read that stores nothing, or only part of the word, visible to the
    // caller.
    uint32_t word = 0xDEADBEEF;
    EXPECT_EQ(console::dev_read(gpio_, &word, 4), 4);
    return word;
  }

  volatile void* soc_ = nullptr;
  int gpio_ = -1;
};

TEST(InputScript, ButtonNamesMapToTheirBits) {
  const char* names[] = {"up", "up-left", "left", "down-left", "down", "down-right", "right", "up-right", "start",
                         "select", "l", "r", "a", "b", "x", "y", "vol-up", "vol-down", "click"};
  // The position in the list is the bit number, from 0 for "up" to 18 for "click", so the order of
  // the names matters.
  for (int bit = 0; bit < 19; ++bit) EXPECT_EQ(sim::button_bit(names[bit]), 1 << bit) << names[bit];
  EXPECT_EQ(sim::button_bit("A"), 1 << 12);
  EXPECT_EQ(sim::button_bit("z"), -1);
  EXPECT_EQ(sim::button_bit(""), -1);
}

TEST_F(SimButtons, ScriptsGiveTheWordOfEachFrame) {
  const uint32_t A = 1u << 12, B = 1u << 13, R = 1u << 11, RIGHT = 1u << 6, UP = 1u;
  struct Case {
    const char* script;
    // A line replaces the whole word from its frame on, and a line without buttons releases
    // everything. "+3" after frame 12 means frame 15. In "+5 up, +0 b" both lines fall on frame 5
    // and the later one wins.
    std::vector<std::pair<uint64_t, uint32_t>> expected;  // (frame, word), frames ascending
  } cases[] = {
      {"", {{0, 0}, {30, 0}}},
      {"# only a comment\n\n", {{0, 0}}},
      {"10 a\n12\n+3 right r  # three frames later\n",
       {{9, 0}, {10, A}, {11, A}, {12, 0}, {14, 0}, {15, RIGHT | R}, {40, RIGHT | R}}},
      {"0 A B\n2 NONE\n", {{0, A | B}, {1, A | B}, {2, 0}}},
      {"+5 up\n+0 b\n+1\n", {{4, 0}, {5, B}, {6, 0}}},
      {"3 a\n\t3   b\r\n", {{2, 0}, {3, B}}},
      {"1 up\n2 up\n", {{0, 0}, {1, UP}, {2, UP}}},
  };
  for (const Case& c : cases) {
    // The old descriptor is closed before the reset, which also puts the frame count back to 0,
    // where the frame numbers of the next script begin.
    TearDown();
    SetUp();
    std::string error;
    ASSERT_TRUE(sim::set_input_script(c.script, &error)) << c.script << ": " << error;
    for (const auto& [frame, word] : c.expected) {
      while (sim::frame_count() < frame) present();
      EXPECT_EQ(read_word(), word) << c.script << " at frame " << frame;
    }
  }
}

TEST_F(SimButtons, ScriptWordIsReadForEachPresentedFrame) {
  const uint32_t A = 1u << 12, R = 1u << 11, RIGHT = 1u << 6, UP = 1u;
  ASSERT_TRUE(sim::set_input_script("1 up\n3 a\n5\n+1 right r\n"));
  // One word for each of frames 0 to 7. The last script line, "+1" after frame 5, takes effect at
  // frame 6.
  const uint32_t expected[] = {0, UP, UP, A, A, 0, RIGHT | R, RIGHT | R};
  for (uint32_t word : expected) {
    // Repeated reads within a frame must agree, because a program may poll the buttons more than
    // once per frame.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(read_word(), word) << "frame " << sim::frame_count() << " read " << i;
    present();
  }
}

TEST_F(SimButtons, HeldButtonsJoinTheScriptWord) {
  ASSERT_TRUE(sim::set_input_script("0 a"));
  // Held bits are combined with the script's word by OR, and clearing the script leaves them set.
  sim::set_held_buttons(1u << 16 | 1u << 17);
  EXPECT_EQ(read_word(), 1u << 12 | 1u << 16 | 1u << 17);
  sim::clear_input_script();
  EXPECT_EQ(read_word(), 1u << 16 | 1u << 17);
  sim::set_held_buttons(0);
  EXPECT_EQ(read_word(), 0u);
}

TEST(InputScript, BadScriptsAreRefusedNamingTheLine) {
  struct Case {
    const char* script;
    const char* error;
  } cases[] = {
      {"10 a\nx b\n", "line 2: \"x\" is not a frame number or +count"},
      {"10 a\n5 b\n", "line 2: frame 5 comes before the previous line's"},
      {"1 a jump\n", "line 1: unknown button \"jump\""},
      {"+ a\n", "line 1: \"+\" is not a frame number or +count"},
      {"-1 a\n", "line 1: \"-1\" is not a frame number or +count"},
      {"99999999999999999999 a\n", "line 1: \"99999999999999999999\" is not a frame number or +count"},
  };
  for (const Case& c : cases) {
    sim::reset();
    // A working script is installed first so that a refused one can be seen to change nothing,
    // even where its first line was valid.
    ASSERT_TRUE(sim::set_input_script("0 b"));
    std::string error;
    EXPECT_FALSE(sim::set_input_script(c.script, &error)) << c.script;
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(sim::button_word(), 1u << 13) << "the old script stays";
  }
}

TEST_F(SimButtons, FailingOpenAndShortReads) {
  sim::set_held_buttons(0x12345);
  struct Case {
    int bytes;
    ssize_t result;
    uint32_t word;
  } cases[] = {{4, 4, 0x12345}, {2, 2, 0xDEAD2345}, {0, 0, 0xDEADBEEF}, {-1, -1, 0xDEADBEEF}};
  for (const Case& c : cases) {
    sim::set_gpio_read_bytes(c.bytes);
    uint32_t word = 0xDEADBEEF;
    errno = 0;
    EXPECT_EQ(console::dev_read(gpio_, &word, 4), c.result) << c.bytes;
    EXPECT_EQ(word, c.word) << c.bytes;
    if (c.result < 0) {
      EXPECT_EQ(errno, EIO);
    }
  }
  sim::set_gpio_open_fails(true);
  errno = 0;
  EXPECT_EQ(console::dev_open("/dev/GPIO", O_RDWR | O_NDELAY), -1);
  EXPECT_NE(errno, 0);
  // An open is recorded even when it fails, so the list shows attempts and not just successes.
  EXPECT_EQ(sim::opened_devices().back(), "/dev/GPIO");
}

}  // namespace
