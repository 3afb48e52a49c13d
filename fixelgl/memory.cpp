/*
 * Passes requests on to UpperMalloc and UpperFree, so blocks obtained here go back through
 * gl_free_block. The plain forms return null on failure; the required forms end the process, so
 * their callers need no check.
 */
#include "fixelgl/memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "memory/upper_memory.h"

void* gl_alloc_block(uint32_t n) { return UpperMalloc(n); }

void* gl_alloc_zeroed_block(uint32_t n) {
  void* p = UpperMalloc(n);
  if (p != nullptr) std::memset(p, 0, n);
  return p;
}

void gl_free_block(void* p) { UpperFree(p); }

namespace {

[[noreturn]] void out_of_memory(uint32_t n, const char* what) {
  // Flushed first so that earlier normal output comes before the error message.
  std::fflush(stdout);
  std::fprintf(stderr, "\nFixelGL: no upper memory for %s (%u bytes)\n", what, static_cast<unsigned>(n));
  std::exit(1);
}

}  // namespace

void* gl_alloc_required(uint32_t n, const char* what) {
  void* p = gl_alloc_block(n);
  if (p == nullptr) out_of_memory(n, what);
  return p;
}

void* gl_alloc_zeroed_required(uint32_t n, const char* what) {
  void* p = gl_alloc_zeroed_block(n);
  if (p == nullptr) out_of_memory(n, what);
  return p;
}
