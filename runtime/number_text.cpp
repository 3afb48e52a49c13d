// Length of a number's text, fixed-width text and hexadecimal text of bytes.
#include "runtime/number_text.h"

#include <cstdio>

#include "runtime/runtime_error.h"

Number number_text_length(Number value) {
  BasicString text(value);
  return text.length();
}

namespace {

// The one global format buffer of format_fixed ("%<w>.<d>f").
char theFixedFormat[32];

}  // namespace

BasicString format_fixed(Number width, Number decimals, Number value) {
  int w = number_to_int(width);
  int d = number_to_int(decimals);
  if (d < 0) d = 0;
  std::snprintf(theFixedFormat, sizeof theFixedFormat, "%%%d.%df", w, d);

  BasicString result;
  // The field and the text decide the room: 256 bytes suffice for ordinary
  // values; a wider field or a longer text gets a buffer large enough.
  int needed = std::snprintf(nullptr, 0, theFixedFormat, value);
  // A text past the int range cannot be made: the same end as any capacity
  // that would wrap.
  if (needed < 0) raise_runtime_error(kErrorAllocation);
  uint32_t room = needed > 256 ? static_cast<uint32_t>(needed) : 256u;
  char* out = result.buffer(room);
  std::snprintf(out, static_cast<size_t>(room) + 1, theFixedFormat, value);
  result.sync_length();
  return result;
}

BasicString bytes_to_hex(const uint8_t* bytes, int count) {
  static const char kDigits[] = "0123456789ABCDEF";
  BasicString result;
  if (count <= 0 || bytes == nullptr) {
    result.reserve(0);  // an empty text that still owns its buffer, like any other result
    return result;
  }
  uint32_t n = static_cast<uint32_t>(count) * 2u;  // count <= INT32_MAX: fits in 32 bits
  char* out = result.buffer(n);
  for (int i = 0; i < count; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  out[n] = '\0';
  result.sync_length();
  return result;
}
