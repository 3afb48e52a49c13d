// Text entry and the wait commands, finished by scripted or held buttons on
// the simulated console (virtual clock).
#include "media/text_entry.h"

#include <gtest/gtest.h>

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

TEST_F(TextEntryTest, WaitForKeyReturnsOnCharacterButtons) {
  for (const char* button : {"a", "b", "start", "up", "down", "left", "right", "click"}) {
    theLastKeyChar = 0;
    sim::set_held_buttons(mask(button));
    wait_for_key();
    SUCCEED() << button;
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

TEST_F(TextEntryTest, ExitCombinationEndsTheWaits) {
  sim::set_held_buttons(mask("vol-up") | mask("vol-down"));
  EXPECT_EXIT(wait_any_input_step(), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(wait_for_mouse_button(), testing::ExitedWithCode(0), "");
  // Switched off, the combination is only keys.
  theExitComboEnabled = 0;
  wait_any_input_step();
}

}  // namespace
