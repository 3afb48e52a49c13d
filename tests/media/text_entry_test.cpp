// Text entry and the wait commands, finished by scripted or held buttons on
// the simulated console (virtual clock).
#include "media/text_entry.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <string>

#include "media/commands_2d.h"
#include "media/input.h"
#include "program/frame_step.h"
#include "program/life_cycle.h"
#include "support/graphics_fixture.h"

namespace {

uint32_t mask(const char* name) { return static_cast<uint32_t>(sim::button_bit(name)); }

class TextEntryTest : public GraphicsFixture {
 protected:
  void SetUp() override {
    GraphicsFixture::SetUp();
    theLastKeyChar = 0;
    theExitComboEnabled = 1;
    theInput = new InputDevice;
    theInput->open(0, 0, 0);
    theGraphics->load_builtin_font(0);
    theCurrentFont = 0;
  }
  void TearDown() override {
    sim::clear_input_script();
    theInput->close();
    delete theInput;
    theInput = nullptr;
    GraphicsFixture::TearDown();
  }

  // Script lines whose frames count from the next frame to be presented.
  void script(const std::string& lines) {
    std::string text;
    size_t start = 0;
    const uint64_t f0 = sim::frame_count();
    while (start < lines.size()) {
      size_t end = lines.find('\n', start);
      if (end == std::string::npos) end = lines.size();
      const std::string line = lines.substr(start, end - start);
      const size_t space = line.find(' ');
      const uint64_t frame = std::stoull(line.substr(0, space));
      text += std::to_string(f0 + frame) + (space == std::string::npos ? "" : line.substr(space)) + "\n";
      start = end + 1;
    }
    std::string error;
    ASSERT_TRUE(sim::set_input_script(text, &error)) << error;
  }
};

TEST_F(TextEntryTest, InputLineAppendsTypedCharactersUntilEnter) {
  script("0 none\n1 b\n3 none\n4 click\n5 none\n6 start");
  BasicString text("ab");
  input_line(text, 10, 20);
  EXPECT_STREQ(text.c_str(), "ab 9");
  EXPECT_TRUE(theGraphics->screen_images[3].empty()) << "the grabbed background is freed";
}

TEST_F(TextEntryTest, InputLineShowsTheTextOverTheScreenAndABlinkingCursor) {
  // Enter comes on pass 21 (cursor not yet on) or pass 22 (on since pass 21).
  struct Case {
    int enter_frame;
    bool cursor;
  } cases[] = {{21, false}, {22, true}, {43, false}};
  for (const Case& c : cases) {
    theGraphics->fill_rect(0, 0, 320, 240, 0xFF0000);  // blue
    script("0 none\n" + std::to_string(c.enter_frame) + " start");
    BasicString text("Hi");
    input_line(text, 100, 50);
    EXPECT_STREQ(text.c_str(), "Hi");
    const std::vector<uint16_t> frame = sim::displayed_frame();
    EXPECT_EQ(frame[0], 0x001F) << "the screen behind the text";
    bool letters = false;
    bool cursor = false;
    for (int y = 50; y < 58; ++y) {
      for (int x = 100; x < 116; ++x) letters = letters || frame[y * 320 + x] == 0xFFFF;
      for (int x = 116; x < 124; ++x) cursor = cursor || frame[y * 320 + x] == 0xFFFF;
    }
    EXPECT_TRUE(letters) << c.enter_frame;
    EXPECT_EQ(cursor, c.cursor) << c.enter_frame;
    sim::clear_input_script();
    sim::set_held_buttons(0);
    theGraphics->present_frame();
    theLastKeyChar = 0;
  }
}

TEST_F(TextEntryTest, FileNameAndNumberEntry) {
  script("0 start");
  EXPECT_STREQ(input_file_name().c_str(), "File:");
  theLastKeyChar = 0;
  script("0 none\n1 start");
  Number value = 5;
  input_number(value, 0, 0);
  EXPECT_EQ(value, 0.0);
  theLastKeyChar = 0;
  script("0 none\n1 click\n2 none\n3 click\n4 none\n5 start");
  input_number(value, 0, 0);
  EXPECT_EQ(value, 99.0);
  theLastKeyChar = 0;
  script("0 none\n1 a\n2 none\n3 start");
  BasicString text;
  input_line(text, 0, 0);
  EXPECT_STREQ(text.c_str(), ",");
}

// A held character button ends the wait at once (no 2 ms pause passes), and
// its character is the one the wait consumed.
TEST_F(TextEntryTest, WaitForKeyReturnsOnCharacterButtons) {
  const struct {
    const char* button;
    uint8_t character;
  } cases[] = {{"a", 44},      {"b", 32},       {"start", 10},  {"click", 57},    {"up", 200},
               {"down", 208}, {"left", 203},   {"right", 205}, {"vol-down", 201}, {"vol-up", 209}};
  theExitComboEnabled = 0;
  for (const auto& c : cases) {
    theLastKeyChar = 0;
    sim::set_held_buttons(mask(c.button));
    const uint64_t before = sim::now_us();
    wait_for_key();
    EXPECT_LT(sim::now_us() - before, 2000u) << c.button;
    EXPECT_EQ(theLastKeyChar, c.character) << c.button;
    // The character was taken: the held button gives nothing more.
    EXPECT_EQ(theInput->read_key_char(), 0) << c.button;
  }
}

// X, Y, L, R and Select give no character: the wait goes on. The child is
// stopped by an alarm while it still waits.
void StopWaiting(int) {
  static const char kText[] = "still waiting\n";
  if (write(STDERR_FILENO, kText, sizeof kText - 1) < 0) _exit(3);
  _exit(0);
}

TEST_F(TextEntryTest, WaitForKeyIgnoresButtonsWithoutACharacter) {
  for (const char* button : {"x", "y", "l", "r", "select"}) {
    theLastKeyChar = 0;
    sim::set_held_buttons(mask(button));
    EXPECT_EXIT(
        {
          std::signal(SIGALRM, StopWaiting);
          itimerval stop{};
          stop.it_value.tv_usec = 50000;
          setitimer(ITIMER_REAL, &stop, nullptr);
          wait_for_key();
          std::fprintf(stderr, "returned\n");
          _exit(1);
        },
        testing::ExitedWithCode(0), "^still waiting\n$")
        << button;
  }
}

TEST_F(TextEntryTest, WaitAnyInputStepReturnsOnInputOrAfterFifteenPauses) {
  // The first call after start-up sees the pointer move from the remembered
  // (0, 0) and returns; the calls below see it unmoved.
  wait_any_input_step();
  // With the device open the joystick test returns at once (its POV reads 0).
  uint64_t before = sim::now_us();
  wait_any_input_step();
  EXPECT_LT(sim::now_us() - before, 2000u);
  // Without a joystick, 15 passes of 2 ms.
  theInput->joystick_count = 0;
  before = sim::now_us();
  wait_any_input_step();
  EXPECT_GE(sim::now_us() - before, 30000u);
  EXPECT_LT(sim::now_us() - before, 40000u);
  // A held key returns in the first pass.
  sim::set_held_buttons(mask("x"));
  before = sim::now_us();
  wait_any_input_step();
  EXPECT_LT(sim::now_us() - before, 2000u);
  // So does a moved pointer.
  sim::set_held_buttons(0);
  set_mouse_position(7, 8);
  before = sim::now_us();
  wait_any_input_step();
  EXPECT_LT(sim::now_us() - before, 2000u);
}

// Both volume buttons end the program from inside the waits, with
// end_program's own output (then the screen's exit handler); switched off,
// they are only keys.
TEST_F(TextEntryTest, ExitCombinationEndsTheWaits) {
  sim::set_held_buttons(mask("vol-up") | mask("vol-down"));
  const auto ends = [](void (*wait)()) {
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    wait();
    std::fprintf(stderr, "returned\n");
    _exit(1);
  };
  EXPECT_EXIT(ends(wait_any_input_step), testing::ExitedWithCode(0), testing::Eq("shutdown\nexit\nCleaning up..."));
  EXPECT_EXIT(ends(wait_for_mouse_button), testing::ExitedWithCode(0), testing::Eq("shutdown\nexit\nCleaning up..."));

  // Off: the held volume buttons are keys, so the first pass returns. In a
  // child as well, so that a wrong exit cannot pass for the test's own end.
  theExitComboEnabled = 0;
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        const uint64_t before = sim::now_us();
        wait_any_input_step();
        std::fprintf(stderr, sim::now_us() - before < 2000 ? "returned at once\n" : "returned late\n");
        _exit(7);
      },
      testing::ExitedWithCode(7), testing::Eq("returned at once\n"));
}

}  // namespace
