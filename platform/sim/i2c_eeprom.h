// The I2C controller (registers 0x0D00-0x0D06 of the system-on-chip block) and
// the identity EEPROM on its bus (device 0xA0, two address bytes).
#pragma once

#include <cstdint>
#include <vector>

namespace sim::i2c {

bool owns(uint32_t offset);
uint16_t read(uint32_t offset);
void write(uint32_t offset, uint16_t value);
uint16_t peek(uint32_t offset);
// The EEPROM's bytes from address 0; reads past them give 0xFF.
void set_eeprom(const std::vector<uint8_t>& bytes);
// No device answers: no transfer ever completes.
void remove_eeprom();
// Present, holding the default identity at 0x0020.
void reset();

}  // namespace sim::i2c
