// Blitter of the simulated console, and the 32-bit register seams.
//
// Operations (register 0x30): copy 0x7CC, colour-keyed copy (key << 16) +
// 0xFCC (destination unchanged where the source pixel equals the key), solid
// fill 0x7F0 and clear 0x3F0 (both with the colour of pattern register 0x24),
// and the dummy 0x3AA (touches nothing). Addresses are taken rounded down to a
// multiple of 4; bit 0x10 of a control register (0x00 destination, 0x0C
// source) makes the first pixel the upper halfword of that word. Size (0x2C)
// is width | height << 16; strides (0x08, 0x14) are bytes per row.
#include "platform/sim/blitter.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/mman.h>

#include "platform/console.h"
#include "platform/sim/bus_fault.h"
#include "platform/sim/environment.h"
#include "platform/sim/memory.h"

namespace sim::blit {
namespace {

enum Register : uint32_t {
  kDstControl = 0x00 / 4,
  kDstAddress = 0x04 / 4,
  kDstStride = 0x08 / 4,
  kSrcControl = 0x0C / 4,
  kSrcAddress = 0x10 / 4,
  kSrcStride = 0x14 / 4,
  kPatternColour = 0x24 / 4,
  kSize = 0x2C / 4,
  kOperation = 0x30 / 4,
  kStart = 0x34 / 4,
};

constexpr uint32_t kRegisterCount = console::kBlitterRegsSize / 4;
constexpr uint32_t kOddPixel = 0x10;
// Keep logs bounded over long runs: past the cap the older half goes.
constexpr size_t kLogCap = 1u << 16;

uint32_t the_regs[kRegisterCount];
int the_busy_polls = 1;
int the_busy_left = 0;
// Made on first use and never destroyed: the blitter may be used before
// static initialisation ends and by the screen's clean-up at process exit.
std::vector<BlitRecord>& the_log() {
  static auto* list = new std::vector<BlitRecord>();
  return *list;
}
std::vector<std::string>& the_errors() {
  static auto* list = new std::vector<std::string>();
  return *list;
}
void* the_block = nullptr;
std::once_flag the_once;

template <typename T>
void append(std::vector<T>& list, T item) {
  if (list.size() >= kLogCap) list.erase(list.begin(), list.begin() + kLogCap / 2);
  list.push_back(std::move(item));
}

void error(const char* format, uint32_t value) {
  char text[80];
  std::snprintf(text, sizeof text, format, value);
  append(the_errors(), std::string(text));
}

void outside_error(uint64_t phys) { error("address outside memory 0x%08X", static_cast<uint32_t>(phys)); }

// One side of an operation: the first pixel's physical address and the stride.
struct Plane {
  uint32_t first;
  uint32_t stride;
};

Plane plane(const BlitRecord& r, uint32_t control, uint32_t address, uint32_t stride) {
  return {(r.regs[address] & ~3u) + ((r.regs[control] & kOddPixel) ? 2u : 0u), r.regs[stride]};
}

// True when every row lies in memory; else records the first row that does not.
bool inside(const Plane& p, uint32_t width, uint32_t height) {
  for (uint32_t y = 0; y < height; ++y) {
    const uint64_t row = uint64_t{p.first} + uint64_t{y} * p.stride;
    if (!mem::contains(row, uint64_t{width} * 2)) {
      outside_error(row);
      return false;
    }
  }
  return true;
}

uint8_t* row(const Plane& p, uint32_t y, uint32_t width) {
  return mem::host(static_cast<uint32_t>(uint64_t{p.first} + uint64_t{y} * p.stride), uint64_t{width} * 2);
}

void perform(const BlitRecord& r) {
  const uint32_t op = r.regs[kOperation];
  const uint32_t low = op & 0xFFFF;
  const bool keyed = low == 0xFCC;
  const bool copy = low == 0x7CC || keyed;
  const bool fill = low == 0x7F0 || low == 0x3F0;
  const bool dummy = low == 0x3AA;
  if ((!copy && !fill && !dummy) || (!keyed && (op >> 16) != 0)) {
    error("unknown operation 0x%X", op);
    return;
  }
  const uint32_t width = r.regs[kSize] & 0xFFFF;
  const uint32_t height = r.regs[kSize] >> 16;
  const Plane dst = plane(r, kDstControl, kDstAddress, kDstStride);
  const Plane src = plane(r, kSrcControl, kSrcAddress, kSrcStride);
  if (!inside(dst, width, height) || (copy && !inside(src, width, height))) return;
  if (dummy) return;
  const uint16_t colour = static_cast<uint16_t>(r.regs[kPatternColour]);
  const uint16_t key = static_cast<uint16_t>(op >> 16);
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* d = row(dst, y, width);
    if (fill) {
      for (uint32_t x = 0; x < width; ++x) std::memcpy(d + x * 2, &colour, 2);
    } else if (!keyed) {
      std::memmove(d, row(src, y, width), size_t{width} * 2);
    } else {
      const uint8_t* s = row(src, y, width);
      for (uint32_t x = 0; x < width; ++x) {
        uint16_t pixel;
        std::memcpy(&pixel, s + x * 2, 2);
        if (pixel != key) std::memcpy(d + x * 2, &pixel, 2);
      }
    }
  }
}

void start(uint32_t value) {
  if (the_busy_left > 0) {
    append(the_errors(), std::string("start while busy"));
    return;
  }
  BlitRecord record;
  for (uint32_t i = 0; i < 14; ++i) record.regs[i] = the_regs[i];
  record.regs[kStart] = value;
  append(the_log(), record);
  perform(record);
  the_busy_left = the_busy_polls;
}

void check(volatile void* block_arg, uint32_t offset) {
  if (block_arg != block())
    bus_fault("32-bit register access at offset 0x%X of %p, which is not the mapped blitter block", offset,
              const_cast<void*>(block_arg));
  if (offset >= console::kBlitterRegsSize || (offset & 3) != 0)
    bus_fault("32-bit register access at offset 0x%X outside the blitter block or misaligned", offset);
}

}  // namespace

volatile void* block() {
  std::call_once(the_once, [] {
    the_block = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (the_block == MAP_FAILED) bus_fault("cannot reserve the blitter register block");
  });
  return the_block;
}

uint32_t read(uint32_t offset) {
  if (offset / 4 == kStart) {
    if (the_busy_left > 0) {
      --the_busy_left;
      return (the_regs[kStart] & ~1u) | 1u;
    }
    return the_regs[kStart] & ~1u;
  }
  return the_regs[offset / 4];
}

void write(uint32_t offset, uint32_t value) {
  the_regs[offset / 4] = value;
  if (offset / 4 == kStart && (value & 1) != 0) start(value);
}

void set_busy_polls(int polls) { the_busy_polls = polls < 0 ? 0 : polls; }
const std::vector<BlitRecord>& log() { return the_log(); }
const std::vector<std::string>& errors() { return the_errors(); }

void clear_log() {
  the_log().clear();
  the_errors().clear();
}

void reset() {
  std::memset(the_regs, 0, sizeof the_regs);
  the_busy_polls = 1;
  the_busy_left = 0;
  clear_log();
}

}  // namespace sim::blit

namespace console {

uint32_t reg32_read(volatile void* block, uint32_t offset) {
  sim::env::ensure_configured();
  sim::blit::check(block, offset);
  return sim::blit::read(offset);
}

void reg32_write(volatile void* block, uint32_t offset, uint32_t value) {
  sim::env::ensure_configured();
  sim::blit::check(block, offset);
  sim::blit::write(offset, value);
}

}  // namespace console
