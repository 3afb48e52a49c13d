// Text entry and the wait commands.
#include "media/text_entry.h"

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "media/commands_2d.h"
#include "media/frame_clock.h"
#include "media/graphics.h"
#include "media/input.h"
#include "platform/console.h"
#include "runtime/runtime_error.h"

namespace {

constexpr int kBackgroundImage = 3;
// Only frames without a character count, and typing doesn't reset the count: the cursor toggles on
// the 21st idle frame, since 21 > 20.
constexpr int kCursorBlinkFrames = 20;

// The last mouse reading wait_any_input_step saw.
Number theSeenPointerX = 0;
Number theSeenPointerY = 0;
Number theSeenButton1 = 0;
Number theSeenButton2 = 0;

// Draws a copy, so the cursor's "_" never gets into the caller's text.
void print_line(const BasicString& text, bool cursor, Number x, Number y) {
  BasicString shown(text);
  if (cursor) shown.append_cstr("_");
  theGraphics->print_text(theCurrentFont, shown.c_str(), static_cast<float>(number_to_int(x)),
                          static_cast<float>(number_to_int(y)));
}

}  // namespace

void input_line(BasicString& text, Number x, Number y) {
  if (theGraphics == nullptr || theInput == nullptr) return;
  // The screen is captured before any of the text is drawn, so that drawing this image later wipes
  // the previous frame's text and cursor.
  theGraphics->grab_screen_image(kBackgroundImage);
  theGraphics->draw_screen_image(kBackgroundImage);
  theGraphics->print_text(theCurrentFont, text.c_str(), static_cast<float>(x),
                          static_cast<float>(y));
  run_frame_step();
  bool cursor = false;
  int idle = 0;
  for (;;) {
    const uint8_t c = theInput->read_key_char();
    if (c == 10) break;
    if (c == 8) {
      if (text.len > 0) text.truncate(text.len - 1);
    } else if (c != 0) {
      const char one[2] = {static_cast<char>(c), 0};
      text.append_cstr(one);
    } else if (++idle > kCursorBlinkFrames) {
      idle = 0;
      cursor = !cursor;
    }
    theGraphics->draw_screen_image(kBackgroundImage);
    print_line(text, cursor, x, y);
    run_frame_step();
  }
  theGraphics->free_screen_image(kBackgroundImage);
}

BasicString input_file_name() {
  BasicString text("File:");
  input_line(text, 0, 100);
  return text;
}

// The line starts empty: the old value is neither shown nor kept.
void input_number(Number& value, Number x, Number y) {
  BasicString text;
  input_line(text, x, y);
  value = text.to_number();
}

void wait_any_input_step() {
  if (theGraphics == nullptr || theInput == nullptr) return;
  JoystickState state{};
  for (int pass = 0; pass < 15; ++pass) {
    if (!theGraphics->process_events()) end_program();
    theInput->poll();
    theInput->no_mouse = 1;
    if (theExitComboEnabled) {
      theInput->read_joystick(&state, 0);
      if (state.button[7] && state.button[8]) end_program();
    }
    // Each code gets a fresh poll and joystick reading, so one pass can look at the buttons 255
    // times, and it can return before the mouse is read.
    for (int code = 0; code < 255; ++code) {
      theInput->poll();
      theInput->read_joystick(&state, 0);
      if (key_emulation_pressed(state, code)) return;
    }
    // The mouse reading goes into the start of the same record (as the
    // joystick test below then sees it).
    MouseState mouse;
    theInput->read_mouse(&mouse);
    std::memcpy(&state, &mouse, sizeof mouse);
    const int width = theGraphics->settings.width;
    const int height = theGraphics->settings.height;
    // Clamped before the comparison below, so that pushing on against a screen edge isn't seen as
    // movement; with a width of 320, x stays within 0 to 319.
    theInput->pointer_x = std::max(0, std::min(theInput->pointer_x, width - 1));
    theInput->pointer_y = std::max(0, std::min(theInput->pointer_y, height - 1));
    const Number px = theInput->pointer_x;
    const Number py = theInput->pointer_y;
    const Number b1 = mouse.button[0];
    const Number b2 = mouse.button[1];
    // The seen values last between calls and start at 0, so a pointer that moved between two
    // calls, or a first reading away from (0, 0), ends the wait at once.
    if (px != theSeenPointerX || py != theSeenPointerY || b1 != theSeenButton1 ||
        b2 != theSeenButton2) {
      theSeenPointerX = px;
      theSeenPointerY = py;
      theSeenButton1 = b1;
      theSeenButton2 = b2;
      return;
    }
    for (int joystick = theInput->joystick_count - 1; joystick >= 0; --joystick) {
      for (uint8_t pressed : state.button) {
        if (pressed) return;
      }
      if (std::abs(state.x) > 0.2 || std::abs(state.y) > 0.2 || std::abs(state.z) > 0.2) return;
      const uint32_t pov = state.pov[0];
      if (pov == 9000 || pov == 27000 || pov == 0 || pov == 18000) return;
    }
    const struct timespec pause = {0, 2000000};
    console::sleep_for(&pause, nullptr);
  }
}

void wait_for_key() {
  if (theGraphics == nullptr || theInput == nullptr) return;
  // Mouse or joystick input also ends wait_any_input_step, so the key is tested again after each
  // return.
  while (!theInput->any_key_down()) {
    if (!theGraphics->process_events()) end_program();
    wait_any_input_step();
  }
  // Waits for the release, so that one press can't answer two waits in a row.
  while (theInput->any_key_down()) {
  }
}

void wait_for_mouse_button() {
  if (theGraphics == nullptr || theInput == nullptr) return;
  // A button already held has to be released before the wait for a new press begins.
  while (theInput->mouse_button_down()) {
  }
  // Nothing reports a mouse button here: only the exit combination inside
  // wait_any_input_step ends this loop.
  while (!theInput->mouse_button_down()) wait_any_input_step();
}
