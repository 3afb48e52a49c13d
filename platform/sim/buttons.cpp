/*
 * Builds the button word by or-ing three sources: the script's word for the current frame, the
 * held word and the window's keys. A source can therefore press a button but never release one
 * that another holds. The open and read settings are only stored here; the device seams apply
 * them.
 */
#include "platform/sim/buttons.h"

#include "platform/sim/display.h"
#include "platform/sim/input_script.h"
#include "platform/sim/viewer.h"

namespace sim::gpio {
namespace {

// Made on first use, never destroyed: buttons are read before static
// initialisation ends and after exit handlers start.
InputScript& the_script() {
  static auto* script = new InputScript();
  return *script;
}
uint32_t the_held = 0;
bool the_open_fails = false;
int the_read_bytes = 4;

}  // namespace

uint32_t word() {
  return the_script().word_at(display::frame_count()) | the_held | viewer::keyboard_word();
}

// Parses into a temporary, so a script that fails to parse leaves the current one in force.
bool set_script(const std::string& text, std::string* error) {
  InputScript script;
  if (!script.parse(text, error)) return false;
  the_script() = script;
  return true;
}

void clear_script() { the_script() = InputScript(); }
void set_held(uint32_t word) { the_held = word; }
void set_open_fails(bool fails) { the_open_fails = fails; }
bool open_fails() { return the_open_fails; }
void set_read_bytes(int bytes) { the_read_bytes = bytes < -1 ? -1 : bytes > 4 ? 4 : bytes; }
int read_bytes() { return the_read_bytes; }

void reset() {
  clear_script();
  the_held = 0;
  the_open_fails = false;
  the_read_bytes = 4;
}

}  // namespace sim::gpio
