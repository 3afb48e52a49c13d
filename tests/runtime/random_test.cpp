/*
 * Checks the generator's raw words and how random_int maps a word onto 0 to n. The tests share one
 * global, theRandom, and seeding mixes in the results already held there, so each test clears it,
 * seeds it and then draws. Order matters where fixed words are expected: random_int's expected
 * values are the first and second words that the seeding test pins for the same seeds.
 */
#include "runtime/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "runtime/maths.h"

namespace {

void reset_generator() { std::memset(&theRandom, 0, sizeof theRandom); }

struct SeedCase {
  uint32_t seed;
  uint32_t first;
  uint32_t second;
};

TEST(Isaac, SeedingAZeroStateGivesTheKnownWords) {
  const SeedCase cases[] = {
      {0, 0x52F1B2DA, 0x2BDD209E},
      {1, 0x353A3F30, 0xBA4D0E64},
      {12345, 0xC79536EE, 0xF1C4793D},
  };
  for (const SeedCase& c : cases) {
    SCOPED_TRACE(c.seed);
    reset_generator();
    isaac_seed(c.seed);
    EXPECT_EQ(theRandom.count, 256u);
    EXPECT_EQ(isaac_next(), c.first);
    EXPECT_EQ(isaac_next(), c.second);
  }
}

TEST(Isaac, SeedingAgainFoldsThePreviousResultsIn) {
  reset_generator();
  isaac_seed(0);
  isaac_next();
  isaac_seed(0);  // same seed, but the results of the last round now take part
  EXPECT_NE(isaac_next(), 0x52F1B2DAu);
}

TEST(RandomInt, StaysWithinZeroToN) {
  reset_generator();
  isaac_seed(7);
  std::set<Number> seen_of_one;
  for (int i = 0; i < 200; ++i) {
    const Number v = random_int(32000);
    EXPECT_GE(v, 0);
    EXPECT_LE(v, 32000);
    // The round trip through int shows that the result is a whole number.
    EXPECT_EQ(v, static_cast<int>(v));
    seen_of_one.insert(random_int(1));
  }
  // A set equal to {0, 1} proves that both ends of the range are reachable, n included.
  EXPECT_EQ(seen_of_one, (std::set<Number>{0, 1}));
}

TEST(RandomInt, DegenerateRangesGiveZero) {
  reset_generator();
  isaac_seed(3);
  for (Number n : {0.0, -3.0, 0.5, -1e30, std::nan("")}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(random_int(n), 0);
  }
}

TEST(RandomInt, FullRangeGivesTheWordItself) {
  reset_generator();
  isaac_seed(12345);
  EXPECT_EQ(random_int(1e12), static_cast<Number>(0xC79536EEu));
  // Just below the full range the word is reduced: 0xF1C4793D mod 0xFFFFFFFF.
  EXPECT_EQ(random_int(4294967294.0), static_cast<Number>(0xF1C4793Du));
}

TEST(RandomInt, ReducesTheWordModuloNPlusOne) {
  reset_generator();
  isaac_seed(1);
  EXPECT_EQ(random_int(1000), static_cast<Number>(0x353A3F30u % 1001));
  // 6.9 counts as 6, so the modulus is 7 and this word gives 6, the top of the range.
  EXPECT_EQ(random_int(6.9), static_cast<Number>(0xBA4D0E64u % 7));
}

}  // namespace
