// The process's address space, for tests that run a reader in a child under
// a limit on it.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "sanitizer.h"

// Address-space limits bound the program's own memory except under
// AddressSanitizer (its allocator reserves space of its own) and under the
// emulator (there the limit would bound the emulator, which does not apply it).
inline bool address_space_limits_apply() { return !kAddressSanitizer && std::getenv("ENGINE_TEST_LAUNCHER") == nullptr; }

// The most address space the process has had (VmPeak), in bytes; 0 when it
// cannot be read. A child's peak starts at what it has when it is made.
inline uint64_t address_space_peak() {
  unsigned long long kib = 0;
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmPeak: %llu kB", &kib) == 1) break;
  }
  std::fclose(status);
  return kib * 1024;
}

inline uint64_t address_space_now() {
  unsigned long long pages = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm != nullptr && std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
  if (statm != nullptr) std::fclose(statm);
  return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// In a child process: limits its address space to `bytes`, or ends it with
// status 2 and a message.
inline void limit_address_space(uint64_t bytes) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) == 0) {
    limit.rlim_cur = bytes;
    if (setrlimit(RLIMIT_AS, &limit) == 0) return;
  }
  std::fprintf(stderr, "setrlimit failed\n");
  std::exit(2);
}
