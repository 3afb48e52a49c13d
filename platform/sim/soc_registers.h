// The system-on-chip register block (64 KB of 16-bit registers at physical
// 0xC0000000): one dispatch of reads and writes by offset.
//
// Most registers are plain storage. Reads of 0x1182 carry the vertical-sync
// level in bit 4, reads of 0x2920 the sync polarity in bit 6; 0x0D00-0x0D06
// are the I2C controller; a write of 0x2910 completes a display address.
#pragma once

#include <cstdint>

namespace sim::soc {

// The address dev_mmap hands out for the block. Its pages are inaccessible:
// the engine reaches registers only through console::reg16_read/reg16_write.
volatile void* block();
uint16_t read(uint32_t offset);
void write(uint32_t offset, uint16_t value);
// Stored value without side effects.
uint16_t peek(uint32_t offset);
uint64_t write_count(uint32_t offset);
void set_vsync_polarity(bool bit6_set);
void reset();

}  // namespace sim::soc
