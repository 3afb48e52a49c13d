/*
 * Reports a failed assertion on stderr and aborts; stdout is flushed first so earlier output is
 * kept.
 */
#include "platform/engine_assert.h"

#include <cstdio>
#include <cstdlib>

void engine_assert_fail(const char* condition, const char* file, unsigned line, const char* function) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s:%u: %s: Assertion `%s' failed.\n", file, line, function, condition);
  std::fflush(stderr);
  std::abort();
}
