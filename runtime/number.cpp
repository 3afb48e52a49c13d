// Number conversions and the trimmed "%g" text of a number.
#include "runtime/number.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int32_t number_to_int(Number value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);  // in range: truncates toward zero
}

uint32_t number_to_unsigned(Number value) {
  if (std::isnan(value) || value <= 0.0) return 0;
  if (value >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(value);
}

namespace {

// The trimming steps on a "%-#.*g" text, in place.
void trim_number_text(char* text) {
  size_t n = std::strlen(text);
  // A zero before the point goes: 0.5 -> .5, -0.25 -> -.25.
  char* p = text[0] == '-' ? text + 1 : text;
  if (p[0] == '0' && p[1] == '.') {
    std::memmove(p, p + 1, std::strlen(p + 1) + 1);
    --n;
  }
  char* e = std::strchr(text, 'e');
  size_t cut;
  if (e == nullptr) {
    // Fixed form: trailing zeros go (never below two bytes).
    while (n > 2 && text[n - 1] == '0') text[--n] = '\0';
    cut = n;
  } else {
    cut = static_cast<size_t>(e - text);  // the mantissa keeps its digits
  }
  if (cut > 0 && text[cut - 1] == '.') {
    std::memmove(text + cut - 1, text + cut, n - cut + 1);
  }
}

// Writes the value in the style of "%-#.*g" (the '-' flag does nothing
// without a width). The style is chosen as the C standard defines it, from the
// exponent X of the "%e" form: fixed with P - 1 - X decimals when
// P > X >= -4, else the "%e" form. Some C libraries lose the digits of "%#g"
// when rounding carries into a new exponent (9999999999.5 at precision 10),
// so the two forms are made directly.
void write_g(Number value, int precision, std::vector<char>& out) {
  const int p = precision < 0 ? 6 : (precision == 0 ? 1 : precision);
  auto print = [&out](const char* format, int digits, Number v) {
    int n = std::snprintf(out.data(), out.size(), format, digits, v);
    if (n < 0) {  // a text past the int range: nothing is written
      out[0] = '\0';
      return;
    }
    if (static_cast<size_t>(n) >= out.size()) {
      out.resize(static_cast<size_t>(n) + 1);
      std::snprintf(out.data(), out.size(), format, digits, v);
    }
  };
  if (!std::isfinite(value)) {
    print("%.*g", p, value);  // inf, -inf, nan as the library writes them
    return;
  }
  print("%#.*e", p - 1, value);
  const char* e = std::strchr(out.data(), 'e');
  if (e == nullptr) return;
  const int x = std::atoi(e + 1);
  if (p > x && x >= -4) print("%#.*f", p - 1 - x, value);
}

}  // namespace

char* format_number(Number value, int precision, char* buffer) {
  // Negative zero prints as zero rather than as a lone minus sign.
  if (value == 0.0) value = 0.0;
  thread_local std::vector<char> text(64);
  write_g(value, precision, text);
  trim_number_text(text.data());
  std::memcpy(buffer, text.data(), std::strlen(text.data()) + 1);
  return buffer;
}

Number cstring_to_number(const char* text) {
  if (text == nullptr) return 0.0;
  return std::strtod(text, nullptr);
}
