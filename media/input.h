// The button device and the input commands.
//
// All input on the console is one 32-bit word of button bits read from
// "/dev/GPIO". The device object turns it into a joystick record, into
// keyboard scan codes (the key emulation table) and into a mouse that never
// moves or clicks.
#pragma once

#include <cstdint>

#include "runtime/basic_string.h"
#include "runtime/number.h"

// Bits of the button word (set = pressed).
enum ButtonBit : uint32_t {
  kButtonUp = 1u << 0,
  kButtonUpLeft = 1u << 1,
  kButtonLeft = 1u << 2,
  kButtonDownLeft = 1u << 3,
  kButtonDown = 1u << 4,
  kButtonDownRight = 1u << 5,
  kButtonRight = 1u << 6,
  kButtonUpRight = 1u << 7,
  kButtonStart = 1u << 8,
  kButtonSelect = 1u << 9,
  kButtonL = 1u << 10,
  kButtonR = 1u << 11,
  kButtonA = 1u << 12,
  kButtonB = 1u << 13,
  kButtonX = 1u << 14,
  kButtonY = 1u << 15,
  kButtonVolUp = 1u << 16,
  kButtonVolDown = 1u << 17,
  kButtonClick = 1u << 18,
};

// The joystick view of the button word; every reader clears it before
// InputDevice::read_joystick fills it.
struct JoystickState {
  int32_t x;          // right minus left
  int32_t y;          // down minus up
  int32_t z;          // 0
  int32_t rx;         // R minus L
  int32_t ry;         // 0
  int32_t rz;         // volume down minus volume up
  int32_t slider[2];  // 0
  uint32_t pov[4];    // 0
  // [0] A, [1] B, [2] X, [3] Y, [4] stick click, [5] Start, [6] Select,
  // [7] volume down, [8] volume up, [9] L, [10] R; the rest 0.
  uint8_t button[32];
};
static_assert(sizeof(JoystickState) == 80, "JoystickState is 80 bytes");

struct MouseState {
  int16_t button[3];
  int16_t axis[3];
};
static_assert(sizeof(MouseState) == 12, "MouseState is 12 bytes");

// Scan codes of the key emulation table that the engine itself looks at.
constexpr int kScanEscape = 1;

class InputDevice {
 public:
  InputDevice();

  // Opens "/dev/GPIO" read-write, non-blocking ("GPIO OPEN FAIL" when that
  // fails). The three arguments carry no behaviour on this device.
  void open(int option_word, int handle, int flag);
  void close();
  // One read of the 4-byte button word ("GPIO READ ERROR" on a short read).
  void poll();
  // Decodes `buttons` into `state` (which the caller has cleared); returns 1.
  int read_joystick(JoystickState* state, int index) const;
  void read_mouse(MouseState* state) const;
  int mouse_button_down() const { return 0; }
  // "GP2X" for 0 <= index < joystick_count, else the empty text.
  void joystick_name(BasicString& out, int index) const;
  // The field `joystick_count` (a method of the same name cannot sit beside it).
  int get_joystick_count() const { return joystick_count; }
  void set_joystick_effect(int joystick, int strength_a, int strength_b, int strength_c);
  // The character of the first pressed code of the emulation table, given
  // once per press; 0 when none (or the same character as last time).
  uint8_t read_key_char();
  int any_key_down();

  int32_t pointer_x;
  int32_t pointer_y;
  uint32_t buttons;
  int32_t fd;
  uint8_t option;
  int32_t joystick_count;
  uint8_t no_mouse;
  uint16_t motion[3];
};

extern InputDevice* theInput;
// The character read_key_char returned last (0 after a call that found none).
extern uint8_t theLastKeyChar;

// Whether the scan code (its low byte) is pressed in the decoded record.
bool key_emulation_pressed(const JoystickState& state, int code);
// The character a scan code stands for: 14 gives 8 (backspace), 28 and 156
// give 10 (Enter), modifier codes and codes below 32 give 0, others themselves.
uint8_t scan_code_to_char(int code);

// ---- Commands ----
Number key_state(Number code);
BasicString read_key_text();
Number joystick_axis_x(Number joystick);
Number joystick_axis_y(Number joystick);
Number joystick_axis_z(Number joystick);
Number joystick_axis_rx(Number joystick);
Number joystick_axis_ry(Number joystick);
Number joystick_axis_rz(Number joystick);
Number joystick_state(Number& x, Number& y, Number& button_a, Number& button_b);
Number joystick_button(Number joystick, Number button);
Number joystick_pov_x(Number joystick);
Number joystick_pov_y(Number joystick);
BasicString joystick_name_command(Number joystick);
Number joystick_count_command();
void joystick_effect(Number joystick, Number strength_a, Number strength_b, Number strength_c);
void mouse_state(Number& x, Number& y, Number& button_1, Number& button_2);
Number mouse_axis(Number index);
void set_mouse_position(Number x, Number y);
void set_input_option(Number on);
