// Real time for the network's deadlines and pauses. A peer's answer takes the
// time it takes on the wire, so these waits use the system's monotonic clock
// and real sleeps, never the simulated console's clock (whose virtual time
// would end them before any answer could come).
#pragma once

#include <time.h>

#include <cerrno>
#include <cstdint>

inline int64_t net_now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

inline void net_sleep_ns(long ns) {
  timespec pause{ns / 1000000000L, ns % 1000000000L};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

inline void net_sleep_ms(int ms) { net_sleep_ns(long(ms) * 1000000L); }
