// The button device "/dev/GPIO": one 32-bit word of button bits per read, the
// same for every read during one frame (a frame = the count of presented
// frames). The word ors the input script's word for the frame, the buttons a
// test holds and the window's keys as they were at the last presented frame.
#pragma once

#include <cstdint>
#include <string>

namespace sim::gpio {

uint32_t word();
bool set_script(const std::string& text, std::string* error);
void clear_script();
void set_held(uint32_t word);
void set_open_fails(bool fails);
bool open_fails();
// Bytes a read delivers (0 to 4); -1 makes reads fail with EIO.
void set_read_bytes(int bytes);
int read_bytes();
void reset();

}  // namespace sim::gpio
