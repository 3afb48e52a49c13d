// ISAAC over theRandom.
#include "runtime/random.h"

// Seeding reads the results left here, so the same seed repeats a sequence only from the same
// earlier results, such as the zeros at load.
IsaacState theRandom = {};

namespace {

// One round of the generator: 256 steps over the state.
void isaac_round(IsaacState& s) {
  s.c += 1;
  s.b += s.c;
  for (uint32_t i = 0; i < 256; ++i) {
    // x keeps the old word, because memory[i] is overwritten below before x is added into b.
    const uint32_t x = s.memory[i];
    switch (i % 4) {
      case 0: s.a ^= s.a << 13; break;
      case 1: s.a ^= s.a >> 6; break;
      case 2: s.a ^= s.a << 2; break;
      default: s.a ^= s.a >> 16; break;
    }
    s.a += s.memory[(i + 128) % 256];
    const uint32_t y = s.memory[(x >> 2) % 256] + s.a + s.b;
    s.memory[i] = y;
    // Read after the store: when bits 10 to 17 of y equal i, this picks up the new word.
    s.b = s.memory[(y >> 10) % 256] + x;
    s.results[i] = s.b;
  }
}

// The mixing step of the initialisation, over eight words.
void mix(uint32_t m[8]) {
  m[0] ^= m[1] << 11; m[3] += m[0]; m[1] += m[2];
  m[1] ^= m[2] >> 2;  m[4] += m[1]; m[2] += m[3];
  m[2] ^= m[3] << 8;  m[5] += m[2]; m[3] += m[4];
  m[3] ^= m[4] >> 16; m[6] += m[3]; m[4] += m[5];
  m[4] ^= m[5] << 10; m[7] += m[4]; m[5] += m[6];
  m[5] ^= m[6] >> 4;  m[0] += m[5]; m[6] += m[7];
  m[6] ^= m[7] << 8;  m[1] += m[6]; m[7] += m[0];
  m[7] ^= m[0] >> 9;  m[2] += m[7]; m[0] += m[1];
}

void store_group(IsaacState& s, int group, const uint32_t m[8]) {
  for (int k = 0; k < 8; ++k) s.memory[8 * group + k] = m[k];
}

}  // namespace

void isaac_seed(uint32_t seed) {
  IsaacState& s = theRandom;
  s.a = s.b = s.c = 0;
  uint32_t m[8];
  for (uint32_t& w : m) w = 0x9e3779b9u;

  for (int g = 0; g < 32; ++g) {
    m[0] += seed;
    mix(m);
    store_group(s, g, m);
  }
  for (int i = 0; i < 4; ++i) mix(m);
  for (int g = 0; g < 32; ++g) {
    // m runs on from the first pass, which is how the seed reaches this one.
    for (int k = 0; k < 8; ++k) m[k] += s.results[8 * g + k];
    mix(m);
    store_group(s, g, m);
  }
  for (int g = 0; g < 32; ++g) {
    // Feeds the second pass's words back in, so that its late groups also affect the early ones.
    for (int k = 0; k < 8; ++k) m[k] += s.memory[8 * g + k];
    mix(m);
    store_group(s, g, m);
  }
  // isaac_next does not return this round's results: it runs another round first.
  isaac_round(s);
  s.count = 256;
}

uint32_t isaac_next() {
  isaac_round(theRandom);
  return theRandom.results[0];
}
