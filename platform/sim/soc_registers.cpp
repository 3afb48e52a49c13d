// System-on-chip registers of the simulated console, and the 16-bit register
// seams.
#include "platform/sim/soc_registers.h"

#include <mutex>
#include <sys/mman.h>

#include "platform/console.h"
#include "platform/sim/bus_fault.h"
#include "platform/sim/display.h"
#include "platform/sim/environment.h"
#include "platform/sim/i2c_eeprom.h"

namespace sim::soc {
namespace {

// Keeps register values in an array and answers each access by offset, while the mapped block
// serves only as an address to compare against. The console seams run check first, then read or
// write, which index the arrays without testing the offset themselves. Reads mix in the live sync
// state or go to the I2C controller, and writes outside that controller are stored and passed on
// to the display.
constexpr uint32_t kRegisterCount = console::kSocRegsSize / 2;
constexpr uint32_t kVsyncStatus = 0x1182;
constexpr uint16_t kVsyncBit = 0x10;
constexpr uint32_t kVsyncPolarity = 0x2920;
constexpr uint16_t kPolarityBit = 0x40;

uint16_t the_regs[kRegisterCount];
uint64_t the_write_counts[kRegisterCount];
bool the_polarity = false;
void* the_block = nullptr;
std::once_flag the_once;

// Calling block() here also makes the mapping on first use. An odd offset such as 0x1183 is
// refused, since halving it would land on the register at 0x1182.
void check(volatile void* block_arg, uint32_t offset) {
  if (block_arg != block())
    bus_fault("16-bit register access at offset 0x%X of %p, which is not the mapped system-on-chip block",
              offset, const_cast<void*>(block_arg));
  if (offset >= console::kSocRegsSize || (offset & 1) != 0)
    bus_fault("16-bit register access at offset 0x%X outside the system-on-chip block or misaligned", offset);
}

}  // namespace

volatile void* block() {
  std::call_once(the_once, [] {
    // PROT_NONE makes a direct dereference of the block fault instead of bypassing the dispatch.
    the_block = mmap(nullptr, console::kSocRegsSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (the_block == MAP_FAILED) bus_fault("cannot reserve the system-on-chip register block");
  });
  return the_block;
}

uint16_t read(uint32_t offset) {
  const uint16_t stored = the_regs[offset / 2];
  // The bit is set when exactly one of sync and polarity is true: in sync with polarity set, it
  // reads 0.
  if (offset == kVsyncStatus)
    // The polarity bit says the display reports the sync inverted.
    return static_cast<uint16_t>((stored & ~kVsyncBit) |
                                 (display::in_vertical_sync() != the_polarity ? kVsyncBit : 0));
  if (offset == kVsyncPolarity)
    return static_cast<uint16_t>((stored & ~kPolarityBit) | (the_polarity ? kPolarityBit : 0));
  if (i2c::owns(offset)) return i2c::read(offset);
  return stored;
}

void write(uint32_t offset, uint16_t value) {
  // Counted before the I2C branch, so writes to the controller are included although the_regs
  // never receives them.
  the_write_counts[offset / 2]++;
  if (i2c::owns(offset)) {
    i2c::write(offset, value);
    return;
  }
  // Stored before the display is told, so a peek from there finds the new value.
  the_regs[offset / 2] = value;
  display::on_register_write(offset);
}

uint16_t peek(uint32_t offset) {
  if (offset >= console::kSocRegsSize) return 0;
  // Odd offsets round down to their register, 0x0D07 to 0x0D06.
  if (i2c::owns(offset & ~1u)) return i2c::peek(offset & ~1u);
  return the_regs[offset / 2];
}

uint64_t write_count(uint32_t offset) {
  return offset < console::kSocRegsSize ? the_write_counts[offset / 2] : 0;
}

void set_vsync_polarity(bool bit6_set) { the_polarity = bit6_set; }

// The mapping stays, so block pointers already handed out still pass check.
void reset() {
  for (uint32_t i = 0; i < kRegisterCount; ++i) {
    the_regs[i] = 0;
    the_write_counts[i] = 0;
  }
  the_polarity = false;
}

}  // namespace sim::soc

namespace console {

uint16_t reg16_read(volatile void* block, uint32_t offset) {
  sim::env::ensure_configured();
  sim::soc::check(block, offset);
  return sim::soc::read(offset);
}

void reg16_write(volatile void* block, uint32_t offset, uint16_t value) {
  sim::env::ensure_configured();
  sim::soc::check(block, offset);
  sim::soc::write(offset, value);
}

}  // namespace console
