// I2C controller and identity EEPROM of the simulated console.
//
// Registers: control 0xD00 (bit 0x10: a transfer has finished and the bus
// waits; writing control with that bit clear resumes it), status 0xD02 (bits
// 7-6 mode: 11 transmitting master, 10 receiving master; bit 5: 1 start, 0
// stop), own address 0xD04, data 0xD06.
//
// A write of status with the start bit sends a start condition and the data
// register as the device address: at once when the bus is idle, or when the
// pending transfer is resumed (a repeated start). A resume otherwise sends
// the data byte (transmitting) or fetches the next EEPROM byte into data
// (receiving). A stop written while a transfer is pending happens at the
// resume. Every step completes at once and sets the pending bit; when no
// device answers to the address, the step never completes.
#include "platform/sim/i2c_eeprom.h"

#include <cstring>

namespace sim::i2c {
namespace {

constexpr uint32_t kControl = 0xD00;
constexpr uint32_t kStatus = 0xD02;
constexpr uint32_t kOwnAddress = 0xD04;
constexpr uint32_t kData = 0xD06;
constexpr uint16_t kPending = 0x10;
constexpr uint16_t kStartBit = 0x20;
constexpr uint16_t kModeMask = 0xC0;
constexpr uint16_t kReceiveMaster = 0x80;
constexpr uint8_t kDeviceAddress = 0xA0;
constexpr uint32_t kIdentityAddress = 0x20;
const char kDefaultIdentity[] = "SIMULATED-CONSOLE-0001";

enum class Armed { kNothing, kStart, kStop };

uint16_t the_control = 0, the_status = 0, the_own = 0, the_data = 0;
bool the_pending = false;
bool the_selected = false;  // the EEPROM answered the address of this transfer
Armed the_armed = Armed::kNothing;
int the_address_bytes = 0;  // memory address bytes received since the start
uint32_t the_pointer = 0;
bool the_present = true;
// Made on first use, never destroyed (see the blitter's logs).
std::vector<uint8_t> default_bytes() {
  std::vector<uint8_t> bytes(256, 0xFF);
  std::memset(bytes.data() + kIdentityAddress, 0, 24);
  std::memcpy(bytes.data() + kIdentityAddress, kDefaultIdentity, sizeof kDefaultIdentity - 1);
  return bytes;
}

std::vector<uint8_t>& the_bytes() {
  static auto* bytes = new std::vector<uint8_t>(default_bytes());
  return *bytes;
}

bool receiving() { return (the_status & kModeMask) == kReceiveMaster; }

void complete() { the_pending = true; }

void start_condition() {
  the_selected = the_present && (the_data & 0xFE) == kDeviceAddress;
  if (!receiving()) the_address_bytes = 0;
  if (the_selected) complete();
}

void stop_condition() {
  the_selected = false;
  the_address_bytes = 0;
}

void next_byte() {
  if (!the_selected) return;
  if (receiving()) {
    the_data = the_pointer < the_bytes().size() ? the_bytes()[the_pointer] : 0xFF;
    the_pointer = (the_pointer + 1) & 0xFFFF;
  } else if (the_address_bytes < 2) {
    the_pointer = the_address_bytes == 0 ? uint32_t(the_data & 0xFF) << 8 : the_pointer | (the_data & 0xFF);
    ++the_address_bytes;
  }
  complete();
}

void resume() {
  the_pending = false;
  const Armed armed = the_armed;
  the_armed = Armed::kNothing;
  if (armed == Armed::kStart)
    start_condition();
  else if (armed == Armed::kStop)
    stop_condition();
  else
    next_byte();
}

void write_status(uint16_t value) {
  the_status = value;
  const bool master = (value & 0x80) != 0;
  if (master && (value & kStartBit)) {
    if (the_pending)
      the_armed = Armed::kStart;
    else
      start_condition();
  } else if (the_pending) {
    the_armed = Armed::kStop;
  } else {
    stop_condition();
  }
}

}  // namespace

bool owns(uint32_t offset) { return offset >= kControl && offset <= kData; }

uint16_t peek(uint32_t offset) {
  switch (offset) {
    case kControl: return static_cast<uint16_t>((the_control & ~kPending) | (the_pending ? kPending : 0));
    case kStatus: return the_status;
    case kOwnAddress: return the_own;
    case kData: return the_data;
    default: return 0;
  }
}

uint16_t read(uint32_t offset) { return peek(offset); }

void write(uint32_t offset, uint16_t value) {
  switch (offset) {
    case kControl:
      the_control = value;
      if (the_pending && (value & kPending) == 0) resume();
      break;
    case kStatus: write_status(value); break;
    case kOwnAddress: the_own = value; break;
    case kData: the_data = value; break;
    default: break;
  }
}

void set_eeprom(const std::vector<uint8_t>& bytes) {
  the_bytes() = bytes;
  the_present = true;
}

void remove_eeprom() { the_present = false; }

void reset() {
  the_control = the_status = the_own = the_data = 0;
  the_pending = the_selected = false;
  the_armed = Armed::kNothing;
  the_address_bytes = 0;
  the_pointer = 0;
  the_bytes() = default_bytes();
  the_present = true;
}

}  // namespace sim::i2c
