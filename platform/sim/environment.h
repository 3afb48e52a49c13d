// Settings of the simulated console from the environment (SIM_* variables,
// listed in sim_control.h and the README), read once at the first use of a
// seam unless sim::reset() came first.
#pragma once

#include <atomic>

namespace sim::env {

extern std::atomic<bool> configured;
void configure_once();

inline void ensure_configured() {
  if (!configured.load(std::memory_order_acquire)) configure_once();
}

// Marks the environment as read without reading it (tests take control).
void skip();

}  // namespace sim::env
