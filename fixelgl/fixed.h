// The renderer's number: `sll`, a signed 32.32 fixed-point value held in a
// 64-bit integer (1.0 is 1 << 32). All arithmetic wraps modulo 2^64 and is
// done on uint64_t, so it gives the same bits on every host. The operations
// are inline because the drawing paths use them per vertex and per pixel.
#pragma once

#include <cstdint>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

using sll = int64_t;

constexpr sll kSllOne = 0x100000000LL;
constexpr sll kSllTwo = 0x200000000LL;
constexpr sll kSllHalf = 0x80000000LL;
constexpr sll kSllPi = 0x3243F6A88LL;
constexpr sll kSllHalfPi = 0x1921FB544LL;
constexpr sll kSllTwoOverPi = 0xA2F9836ELL;

// Wrapping add, subtract and negate.
constexpr sll sll_add(sll a, sll b) { return static_cast<sll>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
constexpr sll sll_sub(sll a, sll b) { return static_cast<sll>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
constexpr sll sll_neg(sll a) { return static_cast<sll>(0 - static_cast<uint64_t>(a)); }

// Arithmetic shift right (floor of v / 2^k) without shifting a negative value.
constexpr int64_t sll_sar(int64_t v, unsigned k) {
  return v < 0 ? static_cast<int64_t>(~(~static_cast<uint64_t>(v) >> k))
               : static_cast<int64_t>(static_cast<uint64_t>(v) >> k);
}
constexpr int32_t int_sar(int32_t v, unsigned k) {
  return v < 0 ? static_cast<int32_t>(~(~static_cast<uint32_t>(v) >> k))
               : static_cast<int32_t>(static_cast<uint32_t>(v) >> k);
}
// Shift left modulo 2^64.
constexpr int64_t sll_shl(int64_t v, unsigned k) { return static_cast<int64_t>(static_cast<uint64_t>(v) << k); }

constexpr sll sll_from_int(int32_t n) { return sll_shl(n, 32); }
// The integer part (rounded toward minus infinity): the high word.
constexpr int32_t sll_int(sll v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32)); }

// floor(a * b / 2^32) modulo 2^64: bits 32 to 95 of the exact signed
// product. A host with 128-bit integers takes them from one wide product (the
// exact product of two 64-bit values fits, and the shift is of an unsigned
// value); elsewhere they are formed from four 32 by 32 bit products. Both give
// the same bits.
#if defined(__SIZEOF_INT128__)
__extension__ typedef __int128 sll_wide;
__extension__ typedef unsigned __int128 sll_uwide;
constexpr sll sll_mul(sll a, sll b) {
  return static_cast<sll>(static_cast<uint64_t>(static_cast<sll_uwide>(static_cast<sll_wide>(a) * b) >> 32));
}
#else
constexpr sll sll_mul(sll a, sll b) {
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
#endif

// Number of significant bits of m (0 for 0, 64 for values with the top bit set).
constexpr unsigned sll_bit_length(uint64_t m) {
  return m == 0 ? 0u : 64u - static_cast<unsigned>(__builtin_clzll(m));
}

// 1/d by six Newton steps from a guess just below 1/|d|. 1/0 is -64 units.
constexpr sll sll_reciprocal(sll d) {
  const uint64_t m = d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
  const unsigned n = sll_bit_length(m);
  sll x = n >= 64 ? 0 : static_cast<sll>(~uint64_t{0} >> n);
  int step = 0;
  if (n < 64) {
    // While x is below 2^32 (so from the start for divisors of 1.0 and more),
    // both products of a step are sll_mul's four-part sum with x's high word
    // 0 and m not negative: two 32 by 64 bit products each, and only the
    // sign of 2 - t left to correct for. A step that leaves x above stops it.
    const uint64_t mh = m >> 32, ml = m & 0xFFFFFFFFu;
    for (; step < 6 && static_cast<uint64_t>(x) <= 0xFFFFFFFFu; ++step) {
      const uint64_t ux = static_cast<uint64_t>(x);
      const uint64_t t = mh * ux + ((ml * ux) >> 32);
      const uint64_t y = static_cast<uint64_t>(kSllTwo) - t;
      uint64_t next = ux * (y >> 32) + ((ux * (y & 0xFFFFFFFFu)) >> 32);
      if (static_cast<int64_t>(y) < 0) next -= ux << 32;
      x = static_cast<sll>(next);
    }
  }
  const sll sm = static_cast<sll>(m);
  for (; step < 6; ++step) {
    const sll t = sll_mul(sm, x);
    x = sll_mul(x, sll_sub(kSllTwo, t));
  }
  return d < 0 ? sll_neg(x) : x;
}

namespace sll_detail {

// The reciprocals of the integers 0 to kIntReciprocals - 1, formed at compile
// time by sll_reciprocal itself.
constexpr int kIntReciprocals = 1024;
struct IntReciprocalTable {
  sll v[kIntReciprocals];
};
constexpr IntReciprocalTable make_int_reciprocals() {
  IntReciprocalTable t{};
  for (int i = 0; i < kIntReciprocals; ++i) t.v[i] = sll_reciprocal(sll_from_int(i));
  return t;
}
inline constexpr IntReciprocalTable kIntReciprocalTable = make_int_reciprocals();

}  // namespace sll_detail

// sll_reciprocal(sll_from_int(n)), the same bits; small integers (triangle
// areas, most of all) come from a table. The reciprocal of -n is that of n
// negated, as sll_reciprocal forms it.
inline sll sll_reciprocal_int(int32_t n) {
  const uint32_t a = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  if (a < static_cast<uint32_t>(sll_detail::kIntReciprocals)) {
    const sll r = sll_detail::kIntReciprocalTable.v[a];
    return n < 0 ? sll_neg(r) : r;
  }
  return sll_reciprocal(sll_from_int(n));
}

constexpr sll sll_div(sll a, sll b) { return sll_mul(a, sll_reciprocal(b)); }

// Square root by scaling into [0.5, 2) and four Heron steps. s <= 0 gives s.
constexpr sll sll_sqrt(sll s) {
  if (s <= 0 || s == kSllOne) return s;
  sll f = kSllOne;
  while (s >= kSllTwo) {
    s = sll_sar(s, 2);
    f = sll_shl(f, 1);
  }
  while (s < kSllHalf) {
    s = sll_shl(s, 2);
    f = sll_sar(f, 1);
  }
  if (s == kSllOne) return f;
  sll y = kSllOne;
  for (int step = 0; step < 4; ++step) y = sll_sub(y, sll_sar(sll_sub(y, sll_div(s, y)), 1));
  return sll_mul(y, f);
}

namespace sll_detail {

// floor(2^32 / d): the series coefficient 1/d.
constexpr sll inverse(int d) { return static_cast<sll>((uint64_t{1} << 32) / static_cast<uint64_t>(d)); }

struct Reduced {
  sll r;       // the angle less a multiple of pi/2
  unsigned k;  // quadrant 0..3
};

constexpr Reduced reduce_angle(sll a) {
  const sll p = sll_mul(a, kSllTwoOverPi);
  const int32_t q = sll_int(sll_add(p, kSllHalf));
  return {sll_sub(a, sll_mul(sll_from_int(q), kSllHalfPi)), static_cast<unsigned>(q) & 3u};
}

// r - r^3/3! + ... - r^13/13!, innermost term first.
constexpr sll sine_poly(sll r) {
  const sll x2 = sll_mul(r, r);
  constexpr sll kInv[] = {inverse(156), inverse(110), inverse(72), inverse(42), inverse(20), inverse(6)};
  sll p = r;
  for (sll inv : kInv) p = sll_sub(r, sll_mul(sll_mul(x2, p), inv));
  return p;
}

// 1 - r^2/2! + ... + r^12/12!, innermost term first.
constexpr sll cosine_poly(sll r) {
  const sll x2 = sll_mul(r, r);
  constexpr sll kInv[] = {inverse(132), inverse(90), inverse(56), inverse(30), inverse(12)};
  sll q = kSllOne;
  for (sll inv : kInv) q = sll_sub(kSllOne, sll_mul(sll_mul(x2, q), inv));
  return sll_sub(kSllOne, sll_sar(sll_mul(x2, q), 1));
}

}  // namespace sll_detail

constexpr sll sll_sin(sll a) {
  const sll_detail::Reduced red = sll_detail::reduce_angle(a);
  switch (red.k) {
    case 0: return sll_detail::sine_poly(red.r);
    case 1: return sll_detail::cosine_poly(red.r);
    case 2: return sll_neg(sll_detail::sine_poly(red.r));
    default: return sll_neg(sll_detail::cosine_poly(red.r));
  }
}

constexpr sll sll_cos(sll a) {
  const sll_detail::Reduced red = sll_detail::reduce_angle(a);
  switch (red.k) {
    case 0: return sll_detail::cosine_poly(red.r);
    case 1: return sll_neg(sll_detail::sine_poly(red.r));
    case 2: return sll_neg(sll_detail::cosine_poly(red.r));
    default: return sll_detail::sine_poly(red.r);
  }
}

// f * 2^32 in single precision, truncated toward zero; saturates at the sll
// range and gives 0 for NaN.
inline sll sll_from_float(float f) {
  const float scaled = f * 4294967296.0f;  // exact: a power of two
  if (scaled != scaled) return 0;          // NaN
  if (scaled >= 9223372036854775808.0f) return INT64_MAX;
  if (scaled <= -9223372036854775808.0f) return INT64_MIN;
  return static_cast<sll>(scaled);
}

// v / 2^32 with the magnitude cut (not rounded) to 53 significant bits.
inline double sll_to_double(sll v) {
  uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  const unsigned bits = sll_bit_length(mag);
  if (bits > 53) mag &= ~((uint64_t{1} << (bits - 53)) - 1);  // drop, do not round
  const double d = static_cast<double>(mag) / 4294967296.0;
  return v < 0 ? -d : d;
}

// sll_to_double rounded to the nearest float.
inline float sll_to_float(sll v) { return static_cast<float>(sll_to_double(v)); }

// Saturating float to int conversions (NaN gives 0), for the entry points and
// the texture mapper.
#if defined(__SSE__)
// The processor's truncating conversion gives INT32_MIN for every value out of
// range and for NaN; only that result needs a second look.
inline int32_t float_to_int_saturated(float f) {
  const int32_t r = _mm_cvtt_ss2si(_mm_set_ss(f));
  if (r != INT32_MIN) return r;
  if (f != f) return 0;  // NaN
  return f > 0.0f ? INT32_MAX : INT32_MIN;
}
#else
inline int32_t float_to_int_saturated(float f) {
  if (f != f) return 0;  // NaN
  if (f >= 2147483648.0f) return INT32_MAX;
  if (f <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(f);
}
#endif

inline uint32_t float_to_uint_saturated(float f) {
  if (f != f || f <= 0.0f) return 0;
  if (f >= 4294967296.0f) return UINT32_MAX;
  return static_cast<uint32_t>(f);
}

// x to the power y, as exp(y * ln x) in fixed point: x is brought within
// about e^-0.5 .. e^0.5 by factors of e, its logarithm refined three times
// with a two-term estimate, and the power rebuilt from a series for the
// fraction and repeated squaring of e for the whole part. y = 0 gives 1.0
// for every x; x <= 0 (with y not 0) gives 0.
sll sll_pow(sll x, sll y);
