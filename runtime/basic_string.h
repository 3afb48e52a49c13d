// BasicString: the engine's one string type. Three words {data, capacity,
// length}; the text is always NUL-terminated; an empty string points at the
// shared read-only theEmptyString and owns nothing. Buffers grow to
// (n rounded down to a multiple of 512) + 512 bytes and never shrink (except
// through assign_cstr_exact).
//
// Every operation whose argument is the string itself or points into its
// buffer behaves as if the argument had been copied first. A text longer than
// the int range sets runtime error 7 and ends the program instead of wrapping
// the 32-bit capacity.
#pragma once

#include <cstdint>

#include "runtime/number.h"

// The one shared empty text (a single NUL byte); never written, never freed.
extern const char* const theEmptyString;

class BasicString {
 public:
  // Longest text a string may hold; a longer one is runtime error 7.
  static constexpr uint32_t kMaxLength = 0x7FFFFFFFu;

  BasicString();                       // the empty string, allocates nothing
  BasicString(const char* text);       // NOLINT: plain texts convert implicitly
  BasicString(const BasicString& other);
  BasicString(BasicString&& other) noexcept;  // takes the buffer; other becomes empty
  explicit BasicString(int value);     // "%d"
  explicit BasicString(float value);   // widened, then as double
  explicit BasicString(double value);  // the text of a Number
  ~BasicString();

  BasicString& operator=(const BasicString& other) { return assign(other); }
  BasicString& operator=(BasicString&& other) noexcept;

  // Assignment.
  BasicString& assign(const BasicString& other);
  BasicString& assign_cstr(const char* text);
  BasicString& assign_cstr_exact(const char* text);  // buffer of exactly strlen + 1 bytes
  BasicString& assign_number(Number value);
  BasicString& assign_float(float value);
  BasicString& assign_int(int value);

  // Appending.
  BasicString& append(const BasicString& other);
  BasicString& append_cstr(const char* text);
  BasicString& operator+=(const char* text) { return append_cstr(text); }
  BasicString& append(int value);     // "%d"
  BasicString& append(float value);   // widened, then as double
  BasicString& append(double value);  // the text of a Number

  // Access.
  const char* c_str() const;           // "" when empty, else data
  Number length() const;               // the BASIC length
  int length_of() const;
  int char_at(int index) const;        // byte 0..255; 0 outside 0..length
  BasicString& set_char_at(int index, int byte);  // ignored outside 0..length-1
  Number first_byte() const;           // 0 for an empty string
  int compare_cstr(const char* text) const;  // strcmp
  Number to_number() const;            // strtod of the text
  void print_to_stdout() const;        // printf("%s"), no line end

  // Direct buffer access: reserve n, write at most n bytes and a NUL into the
  // returned buffer, then call sync_length.
  void reserve(uint32_t n);
  char* buffer(uint32_t n);
  void sync_length();
  void truncate(uint32_t pos);         // NUL at pos (when inside the buffer), then sync_length

  // The layout: data, capacity, length (named len because length() is the
  // BASIC length function). Engine code may read them; only the members
  // above change them.
  char* data;
  uint32_t capacity;
  uint32_t len;

 private:
  // Sets length to old + extra, growing the buffer; error 7 past kMaxLength.
  uint32_t grow_by(uint64_t extra);
  bool owns_buffer() const;
  bool points_into(const char* p) const;
};

// 1.0 when both lengths are equal and the texts compare equal, else 0.0.
Number strings_equal(const BasicString& a, const BasicString& b);

// Removes trailing bytes 0..31 (bytes of 128 and more stay).
void trim_trailing_controls(BasicString& s);

// First byte of text that occurs in set / does not occur in set; null when
// there is none. Null arguments count as empty texts.
const char* find_first_in_set(const char* text, const char* set);
const char* find_first_not_in_set(const char* text, const char* set);
