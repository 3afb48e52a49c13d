// The 2D blitter (256 bytes of 32-bit registers at physical 0xE0020000).
//
// Writing 1 to the start register (0x34) latches every register and performs
// the operation at once on 16-bit pixels in upper memory; bit 0 of the start
// register then reads 1 for a set number of polls. A start while busy, an
// unknown operation and an address outside memory are recorded as errors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/sim_control.h"

namespace sim::blit {

volatile void* block();
uint32_t read(uint32_t offset);
void write(uint32_t offset, uint32_t value);
void set_busy_polls(int polls);
const std::vector<BlitRecord>& log();
const std::vector<std::string>& errors();
void clear_log();
void reset();

}  // namespace sim::blit
