// The BASIC input commands over theInput: key states, joystick and mouse
// queries. Without a device every query answers as if nothing were pressed.
#include <algorithm>

#include "media/graphics.h"
#include "media/input.h"

namespace {

// The joystick record decoded from the last polled word (no device read).
JoystickState decoded_joystick() {
  // Zeroed because read_joystick leaves some fields alone; with no device this blank record is the
  // answer.
  JoystickState state{};
  if (theInput != nullptr) theInput->read_joystick(&state, 0);
  return state;
}

Number axis_value(int32_t field) {
  // The division is done in floating point, so a field of 1 gives 1/32767, about 0.00003. The
  // clamp matters for -32768, which would otherwise fall just below -1.
  return std::clamp(static_cast<Number>(field) / 32767.0, -1.0, 1.0);
}

}  // namespace

Number key_state(Number code) {
  if (theInput == nullptr) return 0.0;
  // Takes a fresh word from the device; the joystick commands below do not, and so see the buttons
  // as of the latest poll.
  theInput->poll();
  JoystickState state = decoded_joystick();
  return key_emulation_pressed(state, number_to_int(code)) ? 1.0 : 0.0;
}

BasicString read_key_text() {
  BasicString text;
  if (theInput == nullptr) return text;
  const char c[2] = {static_cast<char>(theInput->read_key_char()), 0};
  text.assign_cstr(c);
  return text;
}

Number joystick_axis_x(Number) { return axis_value(decoded_joystick().x); }
Number joystick_axis_y(Number) { return axis_value(decoded_joystick().y); }
Number joystick_axis_z(Number) { return axis_value(decoded_joystick().z); }
Number joystick_axis_rx(Number) { return axis_value(decoded_joystick().rx); }
Number joystick_axis_ry(Number) { return axis_value(decoded_joystick().ry); }
Number joystick_axis_rz(Number) { return axis_value(decoded_joystick().rz); }

// Gives x and y as plain -1, 0 or 1, not scaled as joystick_axis_x does. The result is button_b
// again, not a success flag.
Number joystick_state(Number& x, Number& y, Number& button_a, Number& button_b) {
  JoystickState state = decoded_joystick();
  x = state.x;
  y = state.y;
  button_a = state.button[0];
  button_b = state.button[1];
  return button_b;
}

Number joystick_button(Number, Number button) {
  const int n = number_to_int(button);
  // Keeps the index inside button[32]; 11 to 31 are accepted and read 0.
  if (n < 0 || n > 31) return 0.0;
  return decoded_joystick().button[n];
}

Number joystick_pov_x(Number) {
  const uint32_t pov = decoded_joystick().pov[0];
  return pov == 9000 ? 1.0 : pov == 27000 ? -1.0 : 0.0;
}

Number joystick_pov_y(Number) {
  const uint32_t pov = decoded_joystick().pov[0];
  return pov == 0 ? -1.0 : pov == 18000 ? 1.0 : 0.0;
}

BasicString joystick_name_command(Number joystick) {
  BasicString name;
  // The mask comes before the range test in joystick_name: with one joystick, -1 becomes 255 and
  // gets an empty name, while 256 becomes 0 and gets the joystick's name.
  if (theInput != nullptr) theInput->joystick_name(name, number_to_int(joystick) & 0xFF);
  return name;
}

Number joystick_count_command() {
  return theInput != nullptr ? theInput->get_joystick_count() : 0;
}

void joystick_effect(Number joystick, Number strength_a, Number strength_b, Number strength_c) {
  if (theInput == nullptr) return;
  theInput->set_joystick_effect(number_to_int(joystick) & 0xFF, number_to_int(strength_a),
                                number_to_int(strength_b), number_to_int(strength_c));
}

void mouse_state(Number& x, Number& y, Number& button_1, Number& button_2) {
  x = y = button_1 = button_2 = 0.0;
  if (theInput == nullptr) return;
  const int width = theGraphics != nullptr ? theGraphics->settings.width : 0;
  const int height = theGraphics != nullptr ? theGraphics->settings.height : 0;
  // The clamped position is stored back, so a pointer set outside the screen stays corrected. With
  // a width of 320, 500 becomes 319; without graphics the width is 0, and max, applied last, lifts
  // -1 to 0.
  theInput->pointer_x = std::max(0, std::min(theInput->pointer_x, width - 1));
  theInput->pointer_y = std::max(0, std::min(theInput->pointer_y, height - 1));
  MouseState mouse;
  theInput->read_mouse(&mouse);
  x = theInput->pointer_x;
  y = theInput->pointer_y;
  button_1 = mouse.button[0];
  button_2 = mouse.button[1];
}

Number mouse_axis(Number index) {
  MouseState mouse{};
  if (theInput != nullptr) theInput->read_mouse(&mouse);
  const int i = number_to_int(index);
  if (i >= 0 && i <= 2) return mouse.axis[i];
  // Indexes 3 to 5 are the buttons, so 4 reads button[1].
  if (i >= 3 && i <= 5) return mouse.button[i - 3] != 0 ? 1.0 : 0.0;
  return 0.0;
}

void set_mouse_position(Number x, Number y) {
  if (theInput == nullptr) return;
  // Stored without a range check; mouse_state brings the position within the screen when it is
  // next called.
  theInput->pointer_x = number_to_int(x);
  theInput->pointer_y = number_to_int(y);
}

void set_input_option(Number on) {
  // Any nonzero value, a negative one included, is stored as 1.
  if (theInput != nullptr) theInput->option = on != 0.0 ? 1 : 0;
}
