// Text forms of numbers that produce strings: the length of a number's text,
// fixed-width text and bytes as hexadecimal text. The text of a Number itself
// is made by BasicString(double) / BasicString::assign_number.
#pragma once

#include <cstdint>

#include "runtime/basic_string.h"
#include "runtime/number.h"

// Length in bytes of the value's text (2 for 0.5, 1 for 0).
Number number_text_length(Number value);

// The value with "%<width>.<decimals>f" (a negative width left-justifies).
// Negative decimals count as 0; any width or text length fits.
BasicString format_fixed(Number width, Number decimals, Number value);

// 2 * count uppercase hexadecimal digits, high nibble first; count <= 0 or a
// null pointer gives the empty text.
BasicString bytes_to_hex(const uint8_t* bytes, int count);
