// The BASIC numeric functions over the C maths library.
#include "runtime/maths.h"

#include <cmath>
#include <cstdint>

#include "runtime/random.h"

Number sin_degrees(Number x) { return std::sin(x / kDegreesPerRadian); }
Number cos_degrees(Number x) { return std::cos(x / kDegreesPerRadian); }
Number tan_degrees(Number x) { return std::tan(x / kDegreesPerRadian); }

Number asin_degrees(Number x) {
  // Catches arguments that rounding has pushed just past 1, for which std::asin would give NaN. A
  // NaN fails both tests and comes out as NaN.
  if (x >= 1) return 90;
  if (x <= -1) return -90;
  return std::asin(x) * kDegreesPerRadian;
}

Number acos_degrees(Number x) {
  if (x >= 1) return 0;
  if (x <= -1) return 180;
  return std::acos(x) * kDegreesPerRadian;
}

Number atan2_degrees(Number y, Number x) { return std::atan2(y, x) * kDegreesPerRadian; }
Number power(Number x, Number y) { return std::pow(x, y); }
Number square_root(Number x) { return std::sqrt(x); }
Number abs_number(Number x) { return x < 0 ? -x : x; }

Number int_remainder(Number a, Number b) {
  const int32_t divisor = number_to_int(b);
  // x % -1 is always 0, and INT32_MIN % -1 traps on the machine instruction.
  if (divisor == 0 || divisor == -1) return 0;
  return number_to_int(a) % divisor;
}

Number random_int(Number n) {
  // The word is drawn before n is looked at, so a call with n = 0 also advances the generator.
  const uint32_t word = isaac_next();
  const uint32_t k = number_to_unsigned(n);
  // Here k + 1 would wrap to 0 and the remainder would divide by zero; the whole word already
  // covers the range.
  if (k == UINT32_MAX) return unsigned_to_number(word);
  return unsigned_to_number(word % (k + 1));
}

namespace {

struct Span {
  Number low;
  Number high;
};

Span normalised(Number start, Number extent) {
  // A start of 10 with extent -4 gives the span 6 to 10. With a NaN the comparison is false, so
  // the NaN stays in one of the edges for the caller to find.
  const Number end = start + extent;
  return start < end ? Span{start, end} : Span{end, start};
}

bool spans_meet(Span a, Span b) {
  // The larger low and the smaller high bound the common part: 0 to 10 and 10 to 20 give 10 and
  // 10, which counts as meeting. These comparisons could drop a NaN, so the caller must test for
  // it first.
  const Number low = a.low > b.low ? a.low : b.low;
  const Number high = a.high < b.high ? a.high : b.high;
  return low <= high;
}

}  // namespace

Number rectangles_overlap(Number x1, Number y1, Number w1, Number h1, Number x2, Number y2,
                          Number w2, Number h2) {
  const Span edges[4] = {normalised(x1, w1), normalised(y1, h1), normalised(x2, w2),
                         normalised(y2, h2)};
  // A NaN edge (from a NaN argument or inf - inf) counts as no overlap.
  for (const Span& s : edges)
    if (std::isnan(s.low) || std::isnan(s.high)) return 0.0;
  return spans_meet(edges[0], edges[2]) && spans_meet(edges[1], edges[3]) ? 1.0 : 0.0;
}
