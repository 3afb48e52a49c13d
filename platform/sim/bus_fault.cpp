/*
 * Prints a printf-style message behind a fixed prefix and aborts, flushing stdout first because
 * abort need not do so.
 */
#include "platform/sim/bus_fault.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace sim {

void bus_fault(const char* format, ...) {
  std::fflush(stdout);
  std::fputs("simulated console: bus fault: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace sim
