#include "fixelgl/fixed.h"

#include <cmath>

sll sll_from_float(float f) {
  const float scaled = f * 4294967296.0f;  // exact: a power of two
  if (std::isnan(scaled)) return 0;
  if (scaled >= 9223372036854775808.0f) return INT64_MAX;
  if (scaled <= -9223372036854775808.0f) return INT64_MIN;
  return static_cast<sll>(scaled);
}

double sll_to_double(sll v) {
  uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  const unsigned bits = sll_bit_length(mag);
  if (bits > 53) mag &= ~((uint64_t{1} << (bits - 53)) - 1);  // drop, do not round
  const double d = static_cast<double>(mag) / 4294967296.0;
  return v < 0 ? -d : d;
}

float sll_to_float(sll v) { return static_cast<float>(sll_to_double(v)); }

int32_t float_to_int_saturated(float f) {
  if (std::isnan(f)) return 0;
  if (f >= 2147483648.0f) return INT32_MAX;
  if (f <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(f);
}

uint32_t float_to_uint_saturated(float f) {
  if (std::isnan(f) || f <= 0.0f) return 0;
  if (f >= 4294967296.0f) return UINT32_MAX;
  return static_cast<uint32_t>(f);
}
