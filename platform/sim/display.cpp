// Display controller of the simulated console.
//
// The display start address lives in two register pairs: 0x2912 (low half)
// and 0x2914 (high half), each copied by the engine into 0x290E (low) and
// 0x2910 (high). The engine writes them in the order 0x2912, 0x290E, 0x2914,
// 0x2910, so the write of 0x2910 completes an address: at that write the
// buffer at (0x2910 << 16) | 0x290E is presented. Writes of the other three
// registers only store their values.
#include "platform/sim/display.h"

#include <cstring>
#include <filesystem>

#include "platform/sim/clock.h"
#include "platform/sim/frame_files.h"
#include "platform/sim/memory.h"
#include "platform/sim/soc_registers.h"
#include "platform/sim/viewer.h"

namespace sim::display {
namespace {

constexpr uint32_t kAddressLow = 0x290E;
constexpr uint32_t kAddressHigh = 0x2910;
constexpr uint64_t kFrameBytes = uint64_t{kWidth} * kHeight * 2;
// Vertical sync: active in the first tenth of every 1/60 s.
constexpr uint64_t kSyncPerMille = 100;

uint64_t the_frames = 0;
uint32_t the_address = 0;
bool the_headless = false;  // a program opens a window unless told otherwise
// Made on first use, never destroyed (frames are presented during exit too).
struct Dump {
  std::string dir;
  FrameList frames;
};
Dump& the_dump() {
  static auto* dump = new Dump();
  return *dump;
}

void present(uint32_t address) {
  const uint64_t index = the_frames++;
  the_address = address;
  const bool dump = !the_dump().dir.empty() && the_dump().frames.contains(index);
  if (!dump && the_headless) return;
  const std::vector<uint16_t> pixels = current_frame();
  if (dump) write_numbered_frame(the_dump().dir, index, pixels);
  if (!the_headless) viewer::show(pixels);
}

}  // namespace

void on_register_write(uint32_t offset) {
  if (offset != kAddressHigh) return;
  present((uint32_t{soc::peek(kAddressHigh)} << 16) | soc::peek(kAddressLow));
}

bool in_vertical_sync() {
  const uint64_t ns = clk::poll_ns();
  // Phase within the 1/60 s period, in thousandths: (ns * 60 mod 1e9) / 1e6.
  const uint64_t phase = (ns % 1000000000u) * 60 % 1000000000u;
  return phase < kSyncPerMille * 1000000u;
}

uint64_t frame_count() { return the_frames; }
uint32_t displayed_address() { return the_address; }

std::vector<uint16_t> current_frame() {
  std::vector<uint16_t> pixels(size_t{kWidth} * kHeight, 0);
  if (const uint8_t* src = mem::host(the_address, kFrameBytes)) std::memcpy(pixels.data(), src, kFrameBytes);
  return pixels;
}

bool set_frame_dump(const std::string& dir, const std::string& frames, std::string* error) {
  FrameList list;
  if (!list.parse(frames, error)) return false;
  // Made absolute now: the program may change its working directory later.
  std::error_code ignored;
  const std::filesystem::path absolute = dir.empty() ? std::filesystem::path() : std::filesystem::absolute(dir, ignored);
  the_dump().dir = absolute.empty() ? dir : absolute.string();
  the_dump().frames = list;
  return true;
}

void set_headless(bool headless) {
  the_headless = headless;
  if (headless) viewer::close();
}

bool headless() { return the_headless; }

void reset() {
  the_frames = 0;
  the_address = 0;
  the_dump().dir.clear();
  the_dump().frames = FrameList();
  set_headless(true);
}

}  // namespace sim::display
