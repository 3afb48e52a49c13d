// The window: presented frames at twice their size, and the keyboard as the
// console's buttons (keys as listed in the README).
#pragma once

#include <cstdint>
#include <vector>

namespace sim::viewer {

// Shows a 320 x 240 RGB565 frame, opening the window on first use, then takes
// the pending keyboard events. Without a display it prints a message naming
// SIM_HEADLESS and ends the program with status 1; closing the window ends it
// with status 0.
void show(const std::vector<uint16_t>& pixels);
// Button bits of the keys held at the last show().
uint32_t keyboard_word();
void close();

// The button bits of the arrow keys: two neighbouring arrows give the diagonal.
uint32_t stick_bits(bool up, bool down, bool left, bool right);

}  // namespace sim::viewer
