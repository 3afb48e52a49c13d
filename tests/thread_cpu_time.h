// The processor time the calling thread has used, in seconds. Unlike the
// wall clock it stands still while the thread waits for a core, so a machine
// busy with other work hardly moves it; tests that bound a cost use it, with
// wide margins, and leave speed itself to the benchmarks.
#pragma once

#include <time.h>

inline double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
