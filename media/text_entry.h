// Text entry and the wait commands: small loops of their own that present
// frames with the frame step (or sleep briefly) and read characters from the
// key emulation of the button device.
#pragma once

#include "runtime/basic_string.h"
#include "runtime/number.h"

// Lets the user extend the text on screen at (x, y) until Enter; the text is
// changed in place. Screen image 3 holds the background meanwhile.
void input_line(BasicString& text, Number x, Number y);
// "File:" followed by what the user typed at (0, 100).
BasicString input_file_name();
// Reads a line at (x, y) and stores its number.
void input_number(Number& value, Number x, Number y);
// Returns when any input is seen, or after 15 passes of 2 ms.
void wait_any_input_step();
// Returns once a button that gives a character has been pressed.
void wait_for_key();
// Waits for a mouse button (there is none on this device: only the exit
// combination ends it).
void wait_for_mouse_button();
