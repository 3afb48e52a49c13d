// The BASIC number and its conversions to and from the integers the engine's
// commands use. Every float-to-int conversion goes through these functions:
// they saturate explicitly (NaN gives 0), so results are the same on every
// machine instead of depending on what a bare cast does out of range.
#pragma once

#include <cstdint>

// Every numeric value of a BASIC program. Truth values are 1.0 and 0.0.
using Number = double;

// Truncation toward zero; beyond the int range 2147483647 or -2147483648 by
// the sign; NaN gives 0.
int32_t number_to_int(Number value);

// Truncation toward zero; negative values and NaN give 0; beyond the range
// 4294967295.
uint32_t number_to_unsigned(Number value);

// Exact widenings.
inline Number int_to_number(int32_t value) { return static_cast<Number>(value); }
inline Number unsigned_to_number(uint32_t value) { return static_cast<Number>(value); }

// The value written with "%-#.*g" and the given precision, then trimmed: the
// leading zero before the point goes, trailing zeros go in fixed form (not in
// exponent form), and a point left last goes. Returns buffer. buffer must have
// room for the text (64 bytes hold any value at precision 10).
char* format_number(Number value, int precision, char* buffer);

// strtod of the text: the longest numeric prefix, 0 when there is none.
// A null pointer reads as the empty text.
Number cstring_to_number(const char* text);
