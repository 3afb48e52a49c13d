// Console clock and the time seams (time_of_day, sleep_for).
//
// The virtual clock's time of day starts at a fixed moment, so that anything
// taken from it (the start-up's random seed) repeats from run to run. The
// clock may be read from other threads (the network session), so its state is
// atomic.
#include "platform/sim/clock.h"

#include <atomic>
#include <cerrno>
#include <thread>
#include <time.h>

#include "platform/console.h"
#include "platform/sim/environment.h"

namespace sim::clk {
namespace {

// Time of day at the virtual power-on: 2006-03-09 14:05:07 UTC.
constexpr uint64_t kVirtualEpochSeconds = 1141913107u;
constexpr uint64_t kDefaultStepNs = 10000;

std::atomic<bool> the_virtual{false};
std::atomic<uint64_t> the_virtual_ns{0};
std::atomic<uint64_t> the_step_ns{kDefaultStepNs};
// Real clock: console time = monotonic time - origin + base; the time of day
// is the host's, moved by whatever advance_ns added.
std::atomic<uint64_t> the_real_origin_ns{0};
std::atomic<uint64_t> the_real_base_ns{0};
std::atomic<uint64_t> the_wall_shift_ns{0};

uint64_t monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

// The real clock's origin: the first time anything asks.
uint64_t real_origin_ns() {
  uint64_t origin = the_real_origin_ns;
  if (origin == 0) {
    uint64_t expected = 0;
    the_real_origin_ns.compare_exchange_strong(expected, monotonic_ns());
    origin = the_real_origin_ns;
  }
  return origin;
}

}  // namespace

uint64_t now_ns() {
  if (the_virtual) return the_virtual_ns;
  const uint64_t origin = real_origin_ns();
  return monotonic_ns() - origin + the_real_base_ns;
}

uint64_t poll_ns() {
  if (the_virtual) return the_virtual_ns += the_step_ns;
  return now_ns();
}

void advance_ns(uint64_t ns) {
  if (the_virtual) {
    the_virtual_ns += ns;
  } else {
    the_real_base_ns += ns;
    the_wall_shift_ns += ns;
  }
}

void set_virtual(bool virtual_clock) {
  if (virtual_clock == the_virtual) return;
  // Console time goes on from where it is.
  const uint64_t now = now_ns();
  if (virtual_clock) {
    the_virtual_ns = now;
  } else {
    the_real_origin_ns = monotonic_ns();
    the_real_base_ns = now;
  }
  the_virtual = virtual_clock;
}

bool is_virtual() { return the_virtual; }

void set_read_step_us(uint64_t us) { the_step_ns = us * 1000u; }

void reset() {
  the_virtual = true;
  the_virtual_ns = 0;
  the_step_ns = kDefaultStepNs;
  the_wall_shift_ns = 0;
}

}  // namespace sim::clk

namespace console {

int time_of_day(struct timeval* tv) {
  sim::env::ensure_configured();
  const uint64_t ns = sim::clk::poll_ns();
  if (tv == nullptr) return 0;
  uint64_t us;
  if (sim::clk::is_virtual()) {
    us = sim::clk::kVirtualEpochSeconds * 1000000u + ns / 1000u;
  } else {
    timeval host;
    if (gettimeofday(&host, nullptr) != 0) return -1;
    us = uint64_t(host.tv_sec) * 1000000u + uint64_t(host.tv_usec) + sim::clk::the_wall_shift_ns / 1000u;
  }
  tv->tv_sec = static_cast<time_t>(us / 1000000u);
  tv->tv_usec = static_cast<suseconds_t>(us % 1000000u);
  return 0;
}

int sleep_for(const struct timespec* request, struct timespec* remain) {
  sim::env::ensure_configured();
  if (request == nullptr) {
    errno = EFAULT;
    return -1;
  }
  if (request->tv_sec < 0 || request->tv_nsec < 0 || request->tv_nsec > 999999999) {
    errno = EINVAL;
    return -1;
  }
  if (!sim::clk::is_virtual()) return nanosleep(request, remain);
  sim::clk::advance_ns(uint64_t(request->tv_sec) * 1000000000u + uint64_t(request->tv_nsec));
  if (remain != nullptr) *remain = timespec{0, 0};
  // Let other threads (the network session) run, as a real sleep would.
  std::this_thread::yield();
  return 0;
}

}  // namespace console
