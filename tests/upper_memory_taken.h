// Takes all of upper memory but a run of `free_blocks` 1 KB blocks, and gives
// it back when it goes. The allocator's complaints while it fills memory go
// through `quietly` (a suite's own capture of standard output).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "memory/upper_memory.h"

class UpperMemoryTaken {
 public:
  template <typename Quietly>
  UpperMemoryTaken(uint32_t free_blocks, Quietly quietly) {
    quietly([&] {
      for (uint32_t size = 16u << 20; size >= 1024; size /= 2)
        for (void* p; (p = UpperMalloc(size)) != nullptr;) taken_.push_back(p);
    });
    if (free_blocks == 0) return;
    // Free a run large enough, then take it again but for its last blocks.
    for (void*& p : taken_) {
      const uint32_t size = static_cast<uint32_t>(GetUpperSize(p));
      if (size < free_blocks * 1024) continue;
      UpperFree(p);
      p = size > free_blocks * 1024 ? UpperMalloc(size - free_blocks * 1024) : nullptr;
      return;
    }
    ADD_FAILURE() << "no run of " << free_blocks << " blocks to leave free";
  }
  UpperMemoryTaken(const UpperMemoryTaken&) = delete;
  UpperMemoryTaken& operator=(const UpperMemoryTaken&) = delete;
  ~UpperMemoryTaken() {
    for (void* p : taken_)
      if (p != nullptr) UpperFree(p);
  }

 private:
  std::vector<void*> taken_;
};
