#include "fixelgl/fixed.h"

namespace {

constexpr sll kE = 0x2B7E15162LL;        // e
constexpr sll kInvE = 0x5E2D58D8LL;      // 1/e
constexpr sll kLowBound = 0x9B4597E2LL;  // about e^-0.5
constexpr sll kHighBound = 0x1A61298E1LL;  // about e^0.5
constexpr sll kThree = 0x300000000LL;

// 1/d for the series, truncated; 0 marks the divisions done by shifts.
constexpr sll kSeriesInverse[12] = {0,          0,          0,          0x55555555, 0,          0x33333333,
                                    0x2AAAAAAA, 0x24924924, 0,          0x1C71C71C, 0x19999999, 0x1745D174};

sll series_quotient(sll w, int d) {
  switch (d) {
    case 1: return w;
    case 2: return sll_sar(w, 1);
    case 4: return sll_sar(w, 2);
    case 8: return sll_sar(w, 3);
    default: return sll_mul(w, kSeriesInverse[d]);
  }
}

// e^w by the Taylor series to the 11th power, in Horner form.
sll series_exp(sll w) {
  sll t = sll_add(kSllOne, sll_mul(w, kSeriesInverse[11]));
  for (int d = 10; d >= 1; --d) t = sll_add(kSllOne, sll_mul(t, series_quotient(w, d)));
  return t;
}

// -(u - u^2/2) for u = x - 1: minus the two-term logarithm of x.
sll minus_log_estimate(sll x) { return sll_mul(sll_sub(x, kSllOne), sll_sar(sll_sub(x, kThree), 1)); }

}  // namespace

sll sll_pow(sll x, sll y) {
  if (y == 0) return kSllOne;
  if (x <= 0) return 0;  // the reduction below would never end for 0
  int64_t k = 0;
  while (x <= kLowBound) {
    x = sll_mul(x, kE);
    k -= 1;
  }
  while (x > kHighBound) {
    x = sll_mul(x, kInvE);
    k += 1;
  }
  const sll w0 = minus_log_estimate(x);
  const sll x1 = sll_mul(series_exp(w0), x);
  const sll w1 = minus_log_estimate(x1);
  const sll x2 = sll_mul(series_exp(w1), x1);
  const sll w2 = minus_log_estimate(x2);
  const sll log_x = sll_sub(sll_sub(sll_sub(sll_shl(k, 32), w0), w1), w2);

  const sll z = sll_mul(y, log_x);
  int64_t n = sll_int(z);
  if ((static_cast<uint64_t>(z) & 0xFFFFFFFFu) >= 0x80000000u) n += 1;
  const sll f = sll_sub(z, sll_shl(n, 32));
  sll r = series_exp(f);
  sll b = kE;
  if (n < 0) {
    b = kInvE;
    n = -n;
  }
  while (n != 0) {
    if (n & 1) r = sll_mul(r, b);
    b = sll_mul(b, b);
    n >>= 1;
  }
  return r;
}
