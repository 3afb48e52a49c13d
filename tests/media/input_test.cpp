// The button device on the simulated "/dev/GPIO": decoding of the word, the
// key emulation table, characters, the joystick and mouse commands, failures,
// and an input script driving the word frame by frame.
#include "media/input.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/graphics_fixture.h"

namespace {

// Tests put a set of held buttons into the simulator, then read them back through theInput or the
// free command functions and compare the results. The fixture makes a new theInput for each test,
// and the commands work on that same global. Data takes two paths: the key functions see a change
// of the held buttons without an explicit poll, while the joystick commands decode the word stored
// by the last poll(). Joystick checks therefore need set_held_buttons, poll and read in that
// order.
uint32_t mask(const char* name) {
  // The value is already the button's mask, not a bit index, so callers OR it into a word without
  // shifting.
  const int b = sim::button_bit(name);
  EXPECT_GE(b, 0) << name;
  return static_cast<uint32_t>(b);
}

// The word with the named buttons held, and their names for messages.
uint32_t word_of(const std::vector<const char*>& held, std::string* label) {
  uint32_t word = 0;
  // Names are appended to the label, so each case passes its own empty string.
  for (const char* name : held) {
    word |= mask(name);
    *label += std::string(name) + " ";
  }
  return word;
}

class InputTest : public GraphicsFixture {
 protected:
  void SetUp() override {
    GraphicsFixture::SetUp();
    // This global outlives the device; without the reset a test would start with the last
    // character of the one before.
    theLastKeyChar = 0;
    theInput = new InputDevice;
    theInput->open(0, 0, 0);
  }
  // Undoes SetUp in reverse: the device is closed and deleted before the base fixture is torn
  // down.
  void TearDown() override {
    theInput->close();
    delete theInput;
    theInput = nullptr;
    GraphicsFixture::TearDown();
  }

  // Holds `word`, polls once and decodes.
  static JoystickState decode(uint32_t word) {
    sim::set_held_buttons(word);
    // read_joystick decodes the stored word, so without this poll it would see the previous
    // buttons.
    theInput->poll();
    // Zeroed so that a field read_joystick leaves alone compares as 0.
    JoystickState state{};
    theInput->read_joystick(&state, 0);
    return state;
  }
};

TEST_F(InputTest, ConstructionAndOpening) {
  InputDevice fresh;
  EXPECT_EQ(fresh.pointer_x, 100);
  EXPECT_EQ(fresh.pointer_y, 100);
  EXPECT_EQ(fresh.fd, 0);
  EXPECT_EQ(fresh.joystick_count, 0);
  EXPECT_EQ(fresh.no_mouse, 1);
  EXPECT_GT(theInput->fd, 0);
  EXPECT_EQ(theInput->joystick_count, 1);
  EXPECT_EQ(sim::opened_devices().back(), "/dev/GPIO");
  // TearDown closes the device again, so close() must accept one that is already closed.
  theInput->close();
  EXPECT_EQ(theInput->fd, 0);
  EXPECT_EQ(theInput->option, 1);
}

// The diagonals are buttons of their own. A neighbouring direction held with one overrides it:
// up-right gives (1, -1), but with up added it gives (0, -1). Opposite buttons cancel to 0, and y
// grows downwards.
TEST_F(InputTest, DecodesTheButtonWord) {
  struct Case {
    std::vector<const char*> held;
    int x, y, rx, rz;
  } cases[] = {
      {{}, 0, 0, 0, 0},
      {{"up-right"}, 1, -1, 0, 0},
      {{"up-right", "up"}, 0, -1, 0, 0},
      {{"up-right", "right"}, 1, 0, 0, 0},
      {{"down-left"}, -1, 1, 0, 0},
      {{"down-left", "left"}, -1, 0, 0, 0},
      {{"down-left", "down"}, 0, 1, 0, 0},
      {{"up-left"}, -1, -1, 0, 0},
      {{"down-right"}, 1, 1, 0, 0},
      {{"left", "right"}, 0, 0, 0, 0},
      {{"up"}, 0, -1, 0, 0},
      {{"down"}, 0, 1, 0, 0},
      {{"r"}, 0, 0, 1, 0},
      {{"l"}, 0, 0, -1, 0},
      {{"l", "r"}, 0, 0, 0, 0},
      {{"vol-down"}, 0, 0, 0, 1},
      {{"vol-up"}, 0, 0, 0, -1},
  };
  for (const Case& c : cases) {
    std::string label;
    const uint32_t word = word_of(c.held, &label);
    const JoystickState s = decode(word);
    EXPECT_EQ(s.x, c.x) << label;
    EXPECT_EQ(s.y, c.y) << label;
    EXPECT_EQ(s.rx, c.rx) << label;
    EXPECT_EQ(s.rz, c.rz) << label;
    // ORed together, these axes give 0 only if every one of them is 0.
    EXPECT_EQ(s.z | s.ry | s.slider[0] | s.slider[1], 0) << label;
  }
  // Button order of the record.
  const char* order[11] = {"a", "b", "x", "y", "click", "start", "select",
                           "vol-down", "vol-up", "l", "r"};
  for (int i = 0; i < 11; ++i) {
    const JoystickState s = decode(mask(order[i]));
    // Checks all 32 entries, so a button that also sets a second entry fails here.
    for (int j = 0; j < 32; ++j) EXPECT_EQ(s.button[j], i == j ? 1 : 0) << order[i] << " " << j;
  }
}

// Each set lists all the codes that are down for its buttons; any other code must read as up. Both
// volume buttons together add code 1, which neither gives alone.
TEST_F(InputTest, KeyEmulationTable) {
  struct Case {
    std::vector<const char*> held;
    std::set<int> codes;
  } cases[] = {
      {{}, {}},
      {{"a"}, {30, 44}},
      {{"b"}, {32, 45}},
      {{"x"}, {29, 31}},
      {{"y"}, {17, 58}},
      {{"start"}, {28}},
      {{"select"}, {15}},
      {{"l"}, {42}},
      {{"r"}, {54}},
      {{"click"}, {57}},
      {{"vol-up"}, {209}},
      {{"vol-down"}, {201}},
      {{"vol-up", "vol-down"}, {1, 201, 209}},
      {{"up"}, {200}},
      {{"down"}, {208}},
      {{"left"}, {203}},
      {{"right"}, {205}},
      {{"up-left"}, {200, 203}},
      {{"down-right"}, {205, 208}},
      {{"up-right", "up"}, {200}},
  };
  for (const Case& c : cases) {
    std::string label;
    const uint32_t word = word_of(c.held, &label);
    sim::set_held_buttons(word);
    // Only the low byte of the code counts, also for larger and negative codes.
    for (int code = -256; code < 512; ++code) {
      // For example -212 and 300 both reduce to 44, which is down while a is held.
      const bool expected = c.codes.count(code & 0xFF) != 0;
      ASSERT_EQ(key_state(code), expected ? 1.0 : 0.0) << label << "code " << code;
    }
  }
  sim::set_held_buttons(mask("a"));
  // The fraction is cut off, not rounded: 45 belongs to b and would read 0.
  EXPECT_EQ(key_state(44.9), 1.0);
  EXPECT_EQ(key_state(300), 1.0);
}

TEST_F(InputTest, ButtonsGiveTheirCharacterOncePerPress) {
  struct Case {
    const char* button;
    int character;
  } cases[] = {{"start", 10}, {"b", 32},      {"a", 44},     {"click", 57}, {"up", 200},
               {"vol-down", 201}, {"left", 203}, {"right", 205}, {"down", 208}, {"vol-up", 209},
               {"x", 0},     {"y", 0},       {"l", 0},      {"r", 0},      {"select", 0}};
  for (const Case& c : cases) {
    // Reading once with nothing held ends the previous press, so the next button counts as new.
    sim::set_held_buttons(0);
    EXPECT_EQ(theInput->read_key_char(), 0);
    sim::set_held_buttons(mask(c.button));
    EXPECT_EQ(theInput->read_key_char(), c.character) << c.button;
    EXPECT_EQ(theInput->read_key_char(), 0) << c.button << " held";
  }
}

TEST_F(InputTest, ReadKeyTextGivesACommaOncePerPress) {
  std::vector<std::string> seen;
  const uint32_t a = mask("a");
  // Press, two repeats, release, press again. The 0u keeps all elements of the list one type,
  // which the loop's braced list needs.
  for (uint32_t word : {a, a, a, 0u, a}) {
    sim::set_held_buttons(word);
    seen.push_back(read_key_text().c_str());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{",", "", "", "", ","}));
  // Another character while one is held is new.
  sim::set_held_buttons(a | (mask("start")));
  EXPECT_STREQ(read_key_text().c_str(), "\n");
  // The newline was already taken by read_key_text and the same buttons are still held, so nothing
  // new is reported; after the release, b counts.
  EXPECT_EQ(theInput->any_key_down(), 0);
  sim::set_held_buttons(0);
  EXPECT_EQ(theInput->any_key_down(), 0);
  sim::set_held_buttons(mask("b"));
  EXPECT_EQ(theInput->any_key_down(), 1);
}

// Some codes are translated (14 to 8, 28 and 156 to 10), some give no character, and the other
// codes listed come back unchanged. The zeros for 29, 31, 42 and 54 match x, l and r giving no
// character above.
TEST_F(InputTest, ScanCodeToCharacter) {
  struct Case {
    int code;
    int character;
  } cases[] = {{14, 8},  {28, 10}, {156, 10}, {29, 0},   {42, 0},   {54, 0},   {56, 0},
               {58, 0},  {69, 0},  {221, 0},  {1, 0},    {31, 0},   {8, 8},    {10, 10},
               {32, 32}, {44, 44}, {97, 97},  {200, 200}, {255, 255}};
  for (const Case& c : cases) EXPECT_EQ(scan_code_to_char(c.code), c.character) << c.code;
}

TEST_F(InputTest, JoystickCommands) {
  sim::set_held_buttons((mask("right")) | (mask("a")) | (mask("r")));
  theInput->poll();
  // The axis commands divide by 32767, so a held direction gives 1/32767, while joystick_state
  // below returns the plain 1.
  EXPECT_DOUBLE_EQ(joystick_axis_x(0), 1.0 / 32767.0);
  EXPECT_EQ(joystick_axis_y(0), 0.0);
  EXPECT_EQ(joystick_axis_z(0), 0.0);
  EXPECT_DOUBLE_EQ(joystick_axis_rx(0), 1.0 / 32767.0);
  EXPECT_EQ(joystick_axis_ry(0), 0.0);
  EXPECT_EQ(joystick_axis_rz(0), 0.0);
  // Starting at 9 shows that each output is written, even where 0 is expected.
  Number x = 9, y = 9, a = 9, b = 9;
  EXPECT_EQ(joystick_state(x, y, a, b), 0.0);
  EXPECT_EQ(x, 1.0);
  EXPECT_EQ(y, 0.0);
  EXPECT_EQ(a, 1.0);
  EXPECT_EQ(b, 0.0);
  EXPECT_EQ(joystick_button(0, 0), 1.0);
  // Index 10 is r, the last in the record's button order; 32 and -1 lie outside the record and
  // read as 0.
  EXPECT_EQ(joystick_button(0, 10), 1.0);
  EXPECT_EQ(joystick_button(0, 1), 0.0);
  EXPECT_EQ(joystick_button(0, 32), 0.0);
  EXPECT_EQ(joystick_button(0, -1), 0.0);
  EXPECT_EQ(joystick_pov_x(0), 0.0);
  EXPECT_EQ(joystick_pov_y(0), -1.0);
  // The joystick commands decode the last poll; they do not read the device.
  sim::set_held_buttons(0);
  EXPECT_EQ(joystick_button(0, 0), 1.0);
  EXPECT_STREQ(joystick_name_command(0).c_str(), "GP2X");
  EXPECT_STREQ(joystick_name_command(1).c_str(), "");
  EXPECT_STREQ(joystick_name_command(256).c_str(), "GP2X");  // low byte
  EXPECT_EQ(joystick_count_command(), 1.0);
  joystick_effect(0, 1, 2, 3);
  set_input_option(5);
  EXPECT_EQ(theInput->option, 1);
  set_input_option(0);
  EXPECT_EQ(theInput->option, 0);
}

TEST_F(InputTest, MouseNeverMovesAndIsClampedToTheScreen) {
  Number x, y, b1, b2;
  mouse_state(x, y, b1, b2);
  EXPECT_EQ(x, 100.0);
  EXPECT_EQ(y, 100.0);
  // Both ends are tested on the 320-wide screen: 500 becomes 319 and -3 becomes 0.
  set_mouse_position(500, -3);
  mouse_state(x, y, b1, b2);
  EXPECT_EQ(x, 319.0);
  EXPECT_EQ(y, 0.0);
  EXPECT_EQ(b1, 0.0);
  EXPECT_EQ(b2, 0.0);
  EXPECT_EQ(theInput->pointer_x, 319);  // stored back
  // With every bit held, the zeros show that no button acts as a mouse axis or mouse button.
  sim::set_held_buttons(~0u);
  for (int i = -1; i < 8; ++i) EXPECT_EQ(mouse_axis(i), 0.0) << i;
  EXPECT_EQ(theInput->mouse_button_down(), 0);
}

TEST_F(InputTest, DeviceFailuresReportNoButtons) {
  // SetUp opened the device, so it is closed before the failing open is tried.
  theInput->close();
  sim::set_gpio_open_fails(true);
  testing::internal::CaptureStdout();
  theInput->open(0, 0, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "GPIO OPEN FAIL\n");
  // With a held, a 0 for code 44 can only come from the failed read.
  sim::set_held_buttons(mask("a"));
  testing::internal::CaptureStdout();
  EXPECT_EQ(key_state(44), 0.0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "GPIO READ ERROR\n");
  theInput->close();

  sim::set_gpio_open_fails(false);
  theInput->open(0, 0, 0);
  // A read of zero bytes counts as an error too, even though the open succeeded.
  sim::set_gpio_read_bytes(0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(key_state(44), 0.0);
  EXPECT_EQ(theInput->read_key_char(), 0);
  // Each of the two calls reads the device once, hence two messages.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "GPIO READ ERROR\nGPIO READ ERROR\n");
  EXPECT_EQ(theInput->buttons, 0u);
  // Four bytes make a whole word again, and reading recovers without reopening.
  sim::set_gpio_read_bytes(4);
  EXPECT_EQ(key_state(44), 1.0);
}

TEST_F(InputTest, InputScriptDrivesTheWordFrameByFrame) {
  std::string error;
  // Script frames count presented frames; the set-up has presented some already.
  const uint64_t f0 = sim::frame_count();
  // The +1 counts from the line before, so the buttons change at f0, f0 + 2 and f0 + 3. The five
  // samples thus see a twice, nothing once, then start with left twice.
  const std::string script = std::to_string(f0) + " a\n" + std::to_string(f0 + 2) +
                             " none\n+1 start left\n";
  ASSERT_TRUE(sim::set_input_script(script, &error)) << error;
  std::vector<std::vector<Number>> frames;
  for (int frame = 0; frame < 5; ++frame) {
    frames.push_back({key_state(44), key_state(28), key_state(203)});
    theInput->poll();
    EXPECT_EQ(theInput->buttons, sim::button_word());
    // Presenting moves the frame count on, which is what advances the script; the keys are sampled
    // before it, so sample 0 belongs to f0.
    theGraphics->present_frame();
  }
  const std::vector<std::vector<Number>> expected = {
      {1, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 1}, {0, 1, 1}};
  EXPECT_EQ(frames, expected);
}

}  // namespace
