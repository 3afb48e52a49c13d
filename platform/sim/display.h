// The display controller: follows the display address registers, presents
// frames (to the window, to PNG files, or nowhere) and times the vertical sync.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::display {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// Called after every stored write of a system-on-chip register.
void on_register_write(uint32_t offset);
// True during the vertical-sync part of each 1/60 s of console time. Each call
// is a poll and costs one clock-read step of console time.
bool in_vertical_sync();

uint64_t frame_count();
uint32_t displayed_address();
// The frame as the display shows it now (black where the address is outside memory).
std::vector<uint16_t> current_frame();

// Frame output. `frames` is "all" or a list like "1,5,10-20"; false (nothing
// changed, `error` set) when it does not parse.
bool set_frame_dump(const std::string& dir, const std::string& frames, std::string* error);
void set_headless(bool headless);
bool headless();
void reset();

}  // namespace sim::display
