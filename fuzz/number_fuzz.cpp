// A number from text on any bytes, and the texts made of the number read:
// the text of a Number fits its 64 bytes and reads back as a value whose text
// is the same.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/basic_string.h"
#include "runtime/number.h"
#include "runtime/number_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);  // a NUL ends it for the readers
  const Number value = cstring_to_number(text.c_str());
  if (BasicString(text.c_str()).to_number() != value && !std::isnan(value)) std::abort();

  char buffer[64 + 16];
  std::memset(buffer, 0x55, sizeof buffer);
  format_number(value, 10, buffer);
  if (std::memchr(buffer, '\0', 64) == nullptr) std::abort();

  const BasicString shown(value);
  if (number_text_length(value) != shown.length()) std::abort();
  if (std::isfinite(value)) {
    const Number again = cstring_to_number(shown.c_str());
    if (BasicString(again).compare_cstr(shown.c_str()) != 0) std::abort();
  }

  // Width and decimals from the value's own bytes, kept small enough to stay quick.
  const int width = size > 0 ? static_cast<int8_t>(data[0]) : 0;
  const int decimals = size > 1 ? data[1] % 40 : 2;
  const BasicString fixed = format_fixed(width, decimals, value);
  if (fixed.len < static_cast<uint32_t>(std::abs(width))) std::abort();
  return 0;
}
