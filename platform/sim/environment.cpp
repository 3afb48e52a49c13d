// Whole-program configuration of the simulated console.
#include "platform/sim/environment.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "platform/sim/buttons.h"
#include "platform/sim/clock.h"
#include "platform/sim/devices.h"
#include "platform/sim/display.h"
#include "platform/sim/sim_control.h"
#include "platform/sim/soc_registers.h"

namespace sim::env {

std::atomic<bool> configured{false};

namespace {

// Shared by configure_once() and skip(): whichever comes first uses it up, so the environment is
// read at most once by this path.
std::once_flag the_once;

// A variable set to the empty string counts as unset, so it leaves its setting alone.
const char* variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// Just the exact text "0" turns a setting off; "false", "no" or "00" turn it on.
bool flag(const char* value) { return std::string(value) != "0"; }

bool complain(const std::string& what) {
  std::fprintf(stderr, "simulated console: %s\n", what.c_str());
  return false;
}

}  // namespace

void configure_once() {
  std::call_once(the_once, [] {
    // Mark first: the settings below may reach seams themselves.
    configured.store(true, std::memory_order_release);
    // Had the flag been stored after this call, a setter calling ensure_configured() would enter
    // call_once again on the same once_flag from inside its own callback, which can deadlock.
    if (!configure_from_environment()) {
      std::fflush(stdout);
      std::exit(2);
    }
  });
}

void skip() {
  // The empty call uses up the once flag, so a later configure_once() does nothing.
  std::call_once(the_once, [] {});
  configured.store(true, std::memory_order_release);
}

}  // namespace sim::env

namespace sim {

// A bad value clears ok but doesn't stop the pass: the remaining variables are still applied and
// their faults reported too.
bool configure_from_environment() {
  bool ok = true;
  if (const char* value = env::variable("SIM_HEADLESS")) {
    display::set_headless(env::flag(value));
    // Must run before SIM_CLOCK is handled, so that an explicit clock wins: SIM_HEADLESS=1 with
    // SIM_CLOCK=real ends on the real clock.
    clk::set_virtual(display::headless());
  }
  if (const char* value = env::variable("SIM_CLOCK")) {
    const std::string clock(value);
    if (clock == "virtual" || clock == "real")
      clk::set_virtual(clock == "virtual");
    else
      ok = env::complain("SIM_CLOCK must be \"virtual\" or \"real\", not \"" + clock + "\"");
  }
  if (const char* value = env::variable("SIM_INPUT")) {
    std::ifstream file(value, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    std::string error;
    if (!file.is_open())
      ok = env::complain(std::string("SIM_INPUT: cannot read the input script ") + value);
    else if (!gpio::set_script(text.str(), &error))
      ok = env::complain(std::string("SIM_INPUT: ") + value + ": " + error);
  }
  const char* dir = env::variable("SIM_FRAMES_DIR");
  const char* frames = env::variable("SIM_FRAMES");
  if (dir != nullptr) {
    std::string error;
    if (!display::set_frame_dump(dir, frames ? frames : "all", &error)) ok = env::complain("SIM_FRAMES: " + error);
  } else if (frames != nullptr) {
    ok = env::complain("SIM_FRAMES is set but SIM_FRAMES_DIR is not");
  }
  if (const char* value = env::variable("SIM_MMUHACK")) devs::set_mmuhack_present(env::flag(value));
  if (const char* value = env::variable("SIM_VSYNC_POLARITY")) soc::set_vsync_polarity(env::flag(value));
  return ok;
}

}  // namespace sim
