#include "fixelgl/fixed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr sll kUnit = 1;  // 2^-32

sll from_double(double d) { return static_cast<sll>(std::llround(d * 4294967296.0)); }

// Deterministic inputs: edge values, then a spread of magnitudes.
std::vector<sll> sample_values() {
  std::vector<sll> v = {0,        1,        -1,        kSllOne,       -kSllOne,      kSllHalf, kSllTwo,
                        INT64_MAX, INT64_MIN, INT64_MIN + 1, 0xFFFFFFFFLL, 0x100000001LL, -0x100000001LL};
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 400; ++i) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    const unsigned shift = static_cast<unsigned>(x >> 58);  // 0..63: all magnitudes
    v.push_back(static_cast<sll>((x ^ (x >> 29)) >> shift) * ((x & 1) ? -1 : 1));
  }
  return v;
}

TEST(FixedTest, ProductExamples) {
  const struct {
    sll a, b, product;
  } cases[] = {
      {-kUnit, kUnit, -kUnit},  // floor, not toward zero
      {kUnit, kUnit, 0},
      {from_double(1.5), from_double(-2.0), from_double(-3.0)},
      {kSllOne, INT64_MIN, INT64_MIN},
      {sll_from_int(-3), sll_from_int(7), sll_from_int(-21)},
      {kSllHalf, kSllHalf, kSllOne / 4},
  };
  for (const auto& c : cases) EXPECT_EQ(sll_mul(c.a, c.b), c.product) << c.a << " * " << c.b;
}

TEST(FixedTest, ReciprocalExamples) {
  const struct {
    sll d, r;
  } cases[] = {
      {kSllOne, 0xFFFFFFFF},
      {kSllTwo, 0x7FFFFFFF},
      {sll_from_int(3), 0x55555555},
      {sll_from_int(-3), -0x55555555},
      {0, -64},
      {INT64_MIN, 0},  // the most negative value: every bit significant, the guess is 0
  };
  for (const auto& c : cases) EXPECT_EQ(sll_reciprocal(c.d), c.r) << c.d;
  EXPECT_EQ(sll_div(sll_from_int(6), sll_from_int(3)), sll_mul(sll_from_int(6), 0x55555555));
}

TEST(FixedTest, SquareRootExamples) {
  EXPECT_EQ(sll_sqrt(kSllOne / 4), kSllHalf);
  EXPECT_EQ(sll_sqrt(kSllOne), kSllOne);
  EXPECT_EQ(sll_sqrt(sll_from_int(100)), sll_from_int(10));
  EXPECT_EQ(sll_sqrt(sll_from_int(16)), sll_from_int(4));
  EXPECT_LE(std::llabs(sll_sqrt(kSllTwo) - from_double(1.41421356237309505)), 1);
  EXPECT_EQ(sll_sqrt(0), 0);
  EXPECT_EQ(sll_sqrt(-kSllOne), -kSllOne);
}

TEST(FixedTest, SineAndCosineFollowTheQuadrants) {
  const double pi = 3.14159265358979323846;
  for (double a : {0.0, 0.1, -0.1, pi / 4, pi / 2, 2.0, pi, -pi / 2, -2.5, 4.0, 10.0, -33.0, 100.0}) {
    const sll s = sll_sin(from_double(a));
    const sll c = sll_cos(from_double(a));
    // Reduction by a 32-bit pi/2 loses about 2^-33 per quadrant turned.
    const double bound = 4e-9 + std::fabs(a) * 2.5e-10;
    EXPECT_NEAR(sll_to_double(s), std::sin(a), bound) << a;
    EXPECT_NEAR(sll_to_double(c), std::cos(a), bound) << a;
  }
  EXPECT_EQ(sll_sin(0), 0);
  EXPECT_EQ(sll_cos(0), kSllOne);
}

TEST(FixedTest, FloatConversions) {
  const struct {
    float f;
    sll v;
  } from[] = {
      {-0.5f, static_cast<sll>(0xFFFFFFFF80000000ull)},
      {1.0f, kSllOne},
      {-2.25f, -from_double(2.25)},
      {0.1f, static_cast<sll>(0.1f * 4294967296.0f)},  // 24 significant bits only
      {1e10f, INT64_MAX},                             // beyond the range: saturated
      {-1e10f, INT64_MIN},
      {std::numeric_limits<float>::infinity(), INT64_MAX},
      {-std::numeric_limits<float>::infinity(), INT64_MIN},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {2147483520.0f, static_cast<sll>(2147483520.0) << 32},  // largest float below 2^31
  };
  for (const auto& c : from) EXPECT_EQ(sll_from_float(c.f), c.v) << c.f;

  EXPECT_EQ(sll_to_float(0x180000000LL), 1.5f);
  EXPECT_EQ(sll_to_double(-kSllHalf), -0.5);
  EXPECT_EQ(sll_to_double(0), 0.0);
  // 2^62 + 1023 units has 63 significant bits: the 10 lowest are dropped, not rounded.
  EXPECT_EQ(sll_to_double((sll{1} << 62) + 1023), 1073741824.0);
  EXPECT_EQ(sll_to_double(-((sll{1} << 62) + 1023)), -1073741824.0);
  EXPECT_EQ(sll_to_double(INT64_MIN), -2147483648.0);
}

TEST(FixedTest, SaturatingIntConversions) {
  EXPECT_EQ(float_to_int_saturated(7681.9f), 7681);
  EXPECT_EQ(float_to_int_saturated(-7.9f), -7);
  EXPECT_EQ(float_to_int_saturated(3e9f), INT32_MAX);
  EXPECT_EQ(float_to_int_saturated(-3e9f), INT32_MIN);
  EXPECT_EQ(float_to_int_saturated(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(float_to_uint_saturated(65024.9f), 65024u);
  EXPECT_EQ(float_to_uint_saturated(-5.0f), 0u);
  EXPECT_EQ(float_to_uint_saturated(5e9f), UINT32_MAX);
}

TEST(FixedTest, ShiftsFloorWithoutShiftingNegativeValues) {
  EXPECT_EQ(sll_sar(-1, 1), -1);
  EXPECT_EQ(sll_sar(-3, 1), -2);
  EXPECT_EQ(sll_sar(INT64_MIN, 63), -1);
  EXPECT_EQ(sll_sar(7, 1), 3);
  EXPECT_EQ(int_sar(-2049, 11), -2);
  EXPECT_EQ(sll_int(-kSllHalf), -1);
  EXPECT_EQ(sll_from_int(-1), -kSllOne);
}

#if defined(__SIZEOF_INT128__)
using i128 = __int128;
using u128 = unsigned __int128;

// floor(a * b / 2^32) modulo 2^64: bits 32 to 95 of the exact product.
sll exact_product(sll a, sll b) {
  return static_cast<sll>(static_cast<uint64_t>(static_cast<u128>(static_cast<i128>(a) * b) >> 32));
}

TEST(FixedTest, ProductIsExactFloorModulo2To64) {
  const std::vector<sll> v = sample_values();
  for (sll a : v)
    for (sll b : v) ASSERT_EQ(sll_mul(a, b), exact_product(a, b)) << a << " * " << b;
}

TEST(FixedTest, ReciprocalIsWithinAFewUnitsOfTheExactQuotient) {
  for (sll d : sample_values()) {
    const uint64_t m = d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
    if (m < 4 || m >= (uint64_t{1} << 62)) continue;  // 1/d not representable, or below a unit
    const u128 exact = (static_cast<u128>(1) << 64) / m;
    const sll r = sll_reciprocal(d);
    const u128 got = static_cast<u128>(d < 0 ? 0 - static_cast<uint64_t>(r) : static_cast<uint64_t>(r));
    // A unit of error in m * x costs x units: a few units per unit of the result.
    ASSERT_LE(got > exact ? got - exact : exact - got, 8u + 2 * (exact >> 32)) << d;
  }
}

TEST(FixedTest, SquareRootIsCloseToTheExactIntegerRoot) {
  for (sll s : sample_values()) {
    if (s <= 0) continue;
    // The exact root on the 2^-32 grid: floor(sqrt(s * 2^32)).
    const u128 n = static_cast<u128>(s) << 32;
    u128 lo = 0, hi = u128{1} << 64;
    while (hi - lo > 1) {
      const u128 mid = (lo + hi) / 2;
      (mid * mid <= n ? lo : hi) = mid;
    }
    const double exact = static_cast<double>(lo);
    const double got = static_cast<double>(sll_sqrt(s));
    // Heron's error in [0.5, 2) scaled back up by up to 2^16.
    ASSERT_NEAR(got, exact, 4.0 + exact * 1e-9) << s;
  }
}
#endif

#if defined(__SIZEOF_INT128__)
// The reciprocal's own steps with exact 128-bit products in place of the
// four-part sll_mul: guess (2^64 - 1) >> bit length, six Newton steps.
sll reference_reciprocal(sll d) {
  const uint64_t m = d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
  unsigned n = 0;
  for (uint64_t b = m; b != 0; b >>= 1) ++n;
  sll x = n >= 64 ? 0 : static_cast<sll>(~uint64_t{0} >> n);
  for (int step = 0; step < 6; ++step) {
    const sll t = exact_product(static_cast<sll>(m), x);
    x = exact_product(x, static_cast<sll>(static_cast<uint64_t>(kSllTwo) - static_cast<uint64_t>(t)));
  }
  return d < 0 ? static_cast<sll>(0 - static_cast<uint64_t>(x)) : x;
}
#endif

// v / 2^32 with the magnitude cut to its 53 most significant bits, formed
// apart from the code: the cut magnitude converts to a double exactly.
double expected_double(sll v) {
  uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  unsigned n = 0;
  for (uint64_t b = m; b != 0; b >>= 1) ++n;
  if (n > 53) m &= ~((uint64_t{1} << (n - 53)) - 1);
  const double d = static_cast<double>(m) / 4294967296.0;
  return v < 0 ? -d : d;
}

// Same bits on every host: a digest of the results over the sample inputs.
// It is a change detector only: every result mixed in is first held to an
// expectation of its own (exact, or a bound against the exact value), so a
// wrong operation fails here or in the tests above, and the digest itself
// only catches bits that move. The 128-bit checks need a 64-bit host.
TEST(FixedTest, ResultsDigestIsTheSameOnEveryHost) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](sll v) {
    h ^= static_cast<uint64_t>(v);
    h *= 1099511628211ull;
  };
  const std::vector<sll> v = sample_values();
  for (size_t i = 0; i < v.size(); ++i) {
    const sll a = v[i], b = v[(i * 7 + 3) % v.size()];
    const sll product = sll_mul(a, b);
    const sll reciprocal = sll_reciprocal(a);
    const sll root = sll_sqrt(a);
    const sll angle = sll_sar(a, 24);
    const sll sine = sll_sin(angle), cosine = sll_cos(angle);
    const float f = static_cast<float>(i) * 0.37f - 40.0f;
    const sll from_float = sll_from_float(f);

#if defined(__SIZEOF_INT128__)
    ASSERT_EQ(product, exact_product(a, b)) << a << " * " << b;
    ASSERT_EQ(reciprocal, reference_reciprocal(a)) << a;
#endif
    if (a <= 0) {
      ASSERT_EQ(root, a);
    } else {
      const double exact_root = std::sqrt(sll_to_double(a));
      ASSERT_NEAR(sll_to_double(root), exact_root, 1e-9 + exact_root * 1e-9) << a;
    }
    const double x = sll_to_double(angle);
    ASSERT_NEAR(sll_to_double(sine), std::sin(x), 4e-9 + std::fabs(x) * 2.5e-10) << x;
    ASSERT_NEAR(sll_to_double(cosine), std::cos(x), 4e-9 + std::fabs(x) * 2.5e-10) << x;
    ASSERT_EQ(sll_to_double(a), expected_double(a)) << a;
    // The float times 2^32 is exact in double precision; then toward zero.
    ASSERT_EQ(from_float, static_cast<sll>(std::trunc(static_cast<double>(f) * 4294967296.0))) << f;

    mix(product);
    mix(reciprocal);
    mix(root);
    mix(sine);
    mix(cosine);
    double d = sll_to_double(a);
    uint64_t bits;
    static_assert(sizeof d == sizeof bits, "");
    __builtin_memcpy(&bits, &d, sizeof bits);
    mix(static_cast<sll>(bits));
    mix(from_float);
  }
  EXPECT_EQ(h, 0x12234f5206dd0a72ull) << std::hex << h;
}


// The reciprocal as first written, kept as the reference the faster one must
// match bit for bit: the product from four 32 by 32 bit parts, the bit length
// counted one shift at a time, then the guess and six Newton steps.
sll four_part_product(sll a, sll b) {
  const uint64_t ua = static_cast<uint64_t>(a);
  const uint64_t ub = static_cast<uint64_t>(b);
  const uint64_t al = ua & 0xFFFFFFFFu, ah = ua >> 32;
  const uint64_t bl = ub & 0xFFFFFFFFu, bh = ub >> 32;
  uint64_t r = (al * bl) >> 32;
  r += al * bh;
  r += ah * bl;
  r += (ah * bh) << 32;
  if (a < 0) r -= bl << 32;
  if (b < 0) r -= al << 32;
  return static_cast<sll>(r);
}

sll first_reciprocal(sll d) {
  const uint64_t m = d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
  unsigned n = 0;
  for (uint64_t b = m; b != 0; b >>= 1) ++n;
  sll x = n >= 64 ? 0 : static_cast<sll>(~uint64_t{0} >> n);
  const sll sm = static_cast<sll>(m);
  for (int step = 0; step < 6; ++step) {
    const sll t = four_part_product(sm, x);
    x = four_part_product(x, static_cast<sll>(static_cast<uint64_t>(kSllTwo) - static_cast<uint64_t>(t)));
  }
  return d < 0 ? static_cast<sll>(0 - static_cast<uint64_t>(x)) : x;
}

struct Random64 {
  uint64_t x = 0x2545F4914F6CDD1Dull;
  uint64_t next() {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  }
};

// Every divisor near zero, every integer the rasteriser's areas and the
// constant divisions use, both ends of every bit length, and a dense random
// spread over every bit length: each reciprocal is the first one's bits.
TEST(FixedTest, ReciprocalMatchesTheFirstAlgorithmBitForBit) {
  for (sll d = -(sll{1} << 20); d <= (sll{1} << 20); ++d) ASSERT_EQ(sll_reciprocal(d), first_reciprocal(d)) << d;
  for (int32_t n = -(1 << 20); n <= (1 << 20); ++n)
    ASSERT_EQ(sll_reciprocal(sll_from_int(n)), first_reciprocal(sll_from_int(n))) << n;
  for (int32_t n : {INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 1})
    ASSERT_EQ(sll_reciprocal(sll_from_int(n)), first_reciprocal(sll_from_int(n))) << n;
  Random64 rng;
  for (unsigned bits = 1; bits <= 64; ++bits) {
    const uint64_t top = uint64_t{1} << (bits - 1);
    const uint64_t low_mask = top - 1;
    for (uint64_t j = 0; j < 512; ++j) {
      for (uint64_t m : {top + (j & low_mask), top + (low_mask - (j & low_mask))}) {
        const sll d = static_cast<sll>(m);
        ASSERT_EQ(sll_reciprocal(d), first_reciprocal(d)) << d;
        const sll nd = static_cast<sll>(0 - m);
        ASSERT_EQ(sll_reciprocal(nd), first_reciprocal(nd)) << nd;
      }
    }
    for (int i = 0; i < 20000; ++i) {
      const uint64_t m = top | (rng.next() & low_mask);
      const sll d = static_cast<sll>((i & 1) ? 0 - m : m);
      ASSERT_EQ(sll_reciprocal(d), first_reciprocal(d)) << d;
    }
  }
}

// The product the reciprocal and every transform use is the four-part one's
// bits for operands of every pair of magnitudes and signs.
TEST(FixedTest, ProductMatchesTheFourPartProductBitForBit) {
  Random64 rng;
  for (unsigned ba = 0; ba <= 64; ++ba)
    for (unsigned bb = 0; bb <= 64; ++bb)
      for (int i = 0; i < 64; ++i) {
        const uint64_t ra = rng.next(), rb = rng.next();
        auto keep = [](uint64_t r, unsigned bits) { return bits == 0 ? 0 : r >> (64 - bits); };
        const sll a = static_cast<sll>(keep(ra, ba)) ^ ((i & 1) ? -1 : 0);
        const sll b = static_cast<sll>(keep(rb, bb)) ^ ((i & 2) ? -1 : 0);
        ASSERT_EQ(sll_mul(a, b), four_part_product(a, b)) << a << " * " << b;
      }
}

// Bit lengths against a count of shifts, for every single bit and its
// neighbours.
TEST(FixedTest, BitLengthCountsTheSignificantBits) {
  auto counted = [](uint64_t m) {
    unsigned n = 0;
    for (; m != 0; m >>= 1) ++n;
    return n;
  };
  EXPECT_EQ(sll_bit_length(0), 0u);
  for (unsigned k = 0; k < 64; ++k) {
    const uint64_t p = uint64_t{1} << k;
    for (uint64_t m : {p, p - 1, p + 1, p | (p >> 1), ~uint64_t{0} >> (63 - k)})
      ASSERT_EQ(sll_bit_length(m), counted(m)) << m;
  }
}


// The saturating conversion against the plain comparisons it replaces, for
// every float within 2^12 patterns of each limit, zero and infinity, both
// signs, NaNs of many payloads and a stride through all bit patterns.
TEST(FixedTest, SaturatingIntConversionMatchesPlainComparisons) {
  auto plain = [](float f) -> int32_t {
    if (std::isnan(f)) return 0;
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(f);
  };
  auto check = [&](uint32_t bits) {
    float f;
    static_assert(sizeof f == sizeof bits, "");
    __builtin_memcpy(&f, &bits, sizeof f);
    ASSERT_EQ(float_to_int_saturated(f), plain(f)) << std::hex << bits;
  };
  for (uint32_t centre : {0x4F000000u, 0x3F800000u, 0u, 0x7F800000u})  // 2^31, 1, 0, infinity
    for (uint32_t sign : {0u, 0x80000000u})
      for (uint32_t d = 0; d < 4096; ++d) {
        check(sign | (centre + d));
        check(sign | (centre - d));
      }
  for (uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 4093) check(static_cast<uint32_t>(bits));
}


// The integer reciprocal, table or not, is the reciprocal of the integer as
// an sll for every integer within 2^20 and at the ends of the range.
TEST(FixedTest, IntegerReciprocalIsTheReciprocalOfTheInteger) {
  for (int32_t n = -(1 << 20); n <= (1 << 20); ++n)
    ASSERT_EQ(sll_reciprocal_int(n), first_reciprocal(sll_from_int(n))) << n;
  for (int32_t n : {INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 1, -1023, -1024, 1023, 1024})
    ASSERT_EQ(sll_reciprocal_int(n), first_reciprocal(sll_from_int(n))) << n;
}

}  // namespace
