// The console clock: real time, or a virtual clock that advances a small step
// at every read and the whole amount of every sleep, so that busy-waiting
// costs no real time and runs repeat exactly.
#pragma once

#include <cstdint>

namespace sim::clk {

// Console time in nanoseconds since the simulated power-on.
uint64_t now_ns();
// A read of the clock by the engine (a poll): on the virtual clock it first
// advances by the read step. Returns the console time.
uint64_t poll_ns();
void advance_ns(uint64_t ns);
void set_virtual(bool virtual_clock);
bool is_virtual();
void set_read_step_us(uint64_t us);
// Virtual, at 0, default read step.
void reset();

}  // namespace sim::clk
