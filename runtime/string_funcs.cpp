// BASIC string functions.
#include "runtime/string_funcs.h"

#include <cstring>
#include <utility>

namespace {

inline const char* text_of(const char* text) { return text != nullptr ? text : ""; }
inline const char* text_of(const BasicString& s) { return s.c_str(); }

// The hit's distance from the start of the text is the position: "lo" in "hello" gives 3. strstr
// stops at the first zero byte, so nothing behind one is found.
template <typename T, typename P>
Number find_in(const T& text, const P& pattern) {
  const char* t = text_of(text);
  const char* hit = std::strstr(t, text_of(pattern));
  return hit != nullptr ? static_cast<Number>(hit - t) : -1.0;
}

// Turns bytes from..from+25 into bytes to..to+25.
BasicString shift_case(const BasicString& text, unsigned char from, unsigned char to) {
  BasicString result(text);
  for (uint32_t i = 0; i < result.len; ++i) {
    unsigned char c = static_cast<unsigned char>(result.data[i]);
    // For lower case, 'C' becomes 67 - 65 + 97 = 99, which is 'c'.
    if (c >= from && c < from + 26) result.data[i] = static_cast<char>(c - from + to);
  }
  return result;
}

}  // namespace

Number find_substring(const BasicString& text, const BasicString& pattern) {
  return find_in(text, pattern);
}
Number find_substring(const BasicString& text, const char* pattern) {
  return find_in(text, pattern);
}
Number find_substring(const char* text, const BasicString& pattern) {
  return find_in(text, pattern);
}
Number find_substring(const char* text, const char* pattern) { return find_in(text, pattern); }

BasicString extract_substring(const BasicString& text, Number start, Number count) {
  BasicString result;
  Number length = text.length();
  // Clips a range that runs past the end: "hello" with start 3 and count 5 has 5 < 8, so count
  // becomes 2 and the result is "lo".
  if (length < unsigned_to_number(number_to_unsigned(start + count))) count = length - start;
  if (!(count > 0) || start > length || start < 0) return result;
  // Copies everything from start on; the truncate below then cuts it to count bytes.
  result.assign_cstr(text.c_str() + number_to_int(start));
  result.truncate(static_cast<uint32_t>(number_to_int(count)));
  return result;
}

BasicString replace_all(BasicString& text, const BasicString& find, const BasicString& replacement) {
  // Arguments that are the text itself are read as they were on entry.
  if (&find == &text || &replacement == &text) {
    // The loop rewrites text, which would change an aliased argument halfway. The copies have
    // addresses of their own, so the nested call does not come back here.
    BasicString find_copy(find);
    BasicString replacement_copy(replacement);
    return replace_all(text, find_copy, replacement_copy);
  }
  uint32_t fl = find.len;
  uint32_t rl = replacement.len;
  // strstr finds an empty pattern at every position, so the loop below would never run out of
  // hits.
  if (fl == 0) return BasicString(text);
  uint32_t q = 0;
  for (;;) {
    // Fetched again on each pass, since the assignment below may give text another buffer.
    const char* base = text.c_str();
    const char* hit = std::strstr(base + q, find.c_str());
    if (hit == nullptr) break;
    uint32_t g = static_cast<uint32_t>(hit - base);
    if (fl == rl) {
      // With equal lengths the bytes are overwritten in place, and the text's length stays as it
      // was.
      std::memcpy(text.data + g, replacement.c_str(), rl);
    } else {
      BasicString head = extract_substring(text, 0, g);
      BasicString tail = extract_substring(text, static_cast<Number>(g) + fl, text.length());
      head.append(replacement);
      head.append(tail);
      text = std::move(head);
    }
    // Skips the inserted text, so a replacement that contains find cannot loop: "a" to "aa" in
    // "aba" gives "aaba" with q = 2, then "aabaa" with q = 5, and stops.
    q = g + rl;
  }
  return BasicString(text);
}

BasicString string_lower(const BasicString& text) { return shift_case(text, 'A', 'a'); }
BasicString string_upper(const BasicString& text) { return shift_case(text, 'a', 'A'); }

BasicString string_chr(Number code) {
  // Only the low byte counts: 321 is 256 + 65 and gives "A".
  char one[2] = {static_cast<char>(number_to_unsigned(code) & 0xFFu), '\0'};
  return BasicString(one);
}
