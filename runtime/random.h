// The random generator: ISAAC with a 256-word state and the engine's own
// seeding. Each random word costs one full round; only word 0 of each round's
// results is used.
#pragma once

#include <cstdint>

struct IsaacState {
  uint32_t count;          // 256 after seeding; not read by isaac_next
  uint32_t results[256];   // result words of the last round
  uint32_t memory[256];    // internal state
  uint32_t a;
  uint32_t b;
  uint32_t c;              // round counter
};

// The program's generator; all zero until isaac_seed.
extern IsaacState theRandom;

// Seeds theRandom. The seed is added into the mixing of every group of eight
// words of the first pass; a second seeding folds the previous results in.
void isaac_seed(uint32_t seed);

// Runs one round over theRandom and returns word 0 of its results.
uint32_t isaac_next();
