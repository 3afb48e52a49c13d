// The button device: one word of button bits per poll from "/dev/GPIO"
// through the console seams, decoded into joystick, key and mouse views.
#include "media/input.h"

#include <fcntl.h>

#include <cstdio>
#include <cstring>

#include "platform/console.h"

InputDevice* theInput = nullptr;
uint8_t theLastKeyChar = 0;

// An fd of 0 stands for "not open", the value close() tests for.
InputDevice::InputDevice()
    : pointer_x(100),
      pointer_y(100),
      buttons(0),
      fd(0),
      option(0),
      joystick_count(0),
      no_mouse(1),
      motion{0, 0, 0} {}

void InputDevice::open(int, int, int) {
  joystick_count = 1;
  fd = console::dev_open("/dev/GPIO", O_RDWR | O_NONBLOCK);
  if (fd < 0) puts("GPIO OPEN FAIL");
  buttons = 0;
}

void InputDevice::close() {
  option = 1;
  if (fd != 0) console::dev_close(fd);
  fd = 0;
}

void InputDevice::poll() {
  // Cleared first so that after a short read the bytes that did not arrive are 0, not bits from
  // the previous poll.
  buttons = 0;
  ssize_t got = console::dev_read(fd, &buttons, sizeof buttons);
  // The cast keeps the comparison signed; against the unsigned size, a result of -1 would turn
  // into a huge number and pass as a full read.
  if (got < static_cast<ssize_t>(sizeof buttons)) {
    // A failed read leaves nothing; a short one keeps the bytes that came.
    if (got < 0) buttons = 0;
    puts("GPIO READ ERROR");
  }
}

// Works on the word the last poll() left and reads nothing from the device. It does not write z,
// ry, slider, pov or button[11] onwards, which is why the caller must clear the record.
int InputDevice::read_joystick(JoystickState* state, int) const {
  const uint32_t b = buttons;
  auto bit = [b](int n) { return static_cast<int32_t>((b >> n) & 1u); };
  int32_t x = 0;
  int32_t y = 0;
  if (b & (kButtonDownRight | kButtonRight | kButtonUpRight)) x = 1;
  if (b & (kButtonUpLeft | kButtonLeft | kButtonDownLeft)) x -= 1;
  if (b & (kButtonDownLeft | kButtonDown | kButtonDownRight)) y = 1;
  if (b & (kButtonUp | kButtonUpLeft | kButtonUpRight)) y -= 1;
  if (x != 0 && y != 0) {
    // A diagonal together with a straight direction gives the straight one.
    const bool straight_vertical = (b & (kButtonUp | kButtonDown)) != 0;
    const bool straight_horizontal = (b & (kButtonLeft | kButtonRight)) != 0;
    if (straight_vertical) x = 0;
    // Up-right held with right: x = 1 and y = -1 at first, then y becomes 0 because a straight
    // horizontal bit is set.
    if (straight_horizontal) y = 0;
  }
  state->x = x;
  state->y = y;
  state->rx = bit(11) - bit(10);
  state->rz = bit(17) - bit(16);
  static const int kButtonBits[11] = {12, 13, 14, 15, 18, 8, 9, 17, 16, 10, 11};
  for (int i = 0; i < 11; ++i) state->button[i] = static_cast<uint8_t>(bit(kButtonBits[i]));
  return 1;
}

void InputDevice::read_mouse(MouseState* state) const { std::memset(state, 0, sizeof *state); }

void InputDevice::joystick_name(BasicString& out, int index) const {
  out.assign_cstr(index >= 0 && index < joystick_count ? "GP2X" : "");
}

void InputDevice::set_joystick_effect(int, int, int, int) {}

// Several codes share a button, such as 30 and 44 for button[0], so one press can answer to more
// than one code. The mask makes 456 the same as 200.
bool key_emulation_pressed(const JoystickState& s, int code) {
  switch (code & 0xFF) {
    case 1: return s.button[7] && s.button[8];
    case 15: return s.button[6];
    case 17: return s.button[3];
    case 28: return s.button[5];
    case 29: return s.button[2];
    case 30: return s.button[0];
    case 31: return s.button[2];
    case 32: return s.button[1];
    case 42: return s.button[9];
    case 44: return s.button[0];
    case 45: return s.button[1];
    case 54: return s.button[10];
    case 57: return s.button[4];
    case 58: return s.button[3];
    case 200: return s.y < 0;
    case 201: return s.button[7];
    case 203: return s.x < 0;
    case 205: return s.x > 0;
    case 208: return s.y > 0;
    case 209: return s.button[8];
    default: return false;
  }
}

uint8_t scan_code_to_char(int code) {
  int c;
  switch (code) {
    case 14: c = 8; break;
    case 28:
    case 156: c = 10; break;
    case 29:
    case 42:
    case 54:
    case 56:
    case 58:
    case 69:
    case 221: c = 0; break;
    default: c = code; break;
  }
  if (c < 32 && c != 8 && c != 10) c = 0;
  return static_cast<uint8_t>(c);
}

uint8_t InputDevice::read_key_char() {
  poll();
  JoystickState state{};
  read_joystick(&state, 0);
  uint8_t result = 0;
  // Codes are tried in rising order, and pressed ones without a character are passed over: with
  // just A held, 30 gives 0, so the answer comes from 44, as character 44.
  for (int code = 0; code < 255; ++code) {
    if (!key_emulation_pressed(state, code)) continue;
    uint8_t c = scan_code_to_char(code);
    if (c == 0) continue;
    if (c >= 'a' && c <= 'z' && (state.button[9] || state.button[10])) c = static_cast<uint8_t>(c - 32);
    result = c;
    break;
  }
  // The same key counts again once a call has found it released and stored 0. Calls made while A
  // is held, held, released and pressed give 44, 0, 0, 44.
  if (result == theLastKeyChar) {
    theLastKeyChar = result;  // 0 stays 0; a held key gives nothing more
    return 0;
  }
  theLastKeyChar = result;
  return result;
}

// Uses up the press: a held key answers 1 once, and a read_key_char call after that gives 0 until
// the character changes.
int InputDevice::any_key_down() { return read_key_char() != 0 ? 1 : 0; }
