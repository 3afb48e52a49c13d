// BasicString: growth, construction, assignment, appending and access.
#include "runtime/basic_string.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <new>

#include "runtime/runtime_error.h"

namespace {

// Keeps a text in one growing heap buffer, or at a shared read-only byte while nothing has been
// stored. Writers call reserve before they touch a byte, which replaces the shared text with an
// owned buffer and keeps the capacity above the length so that the final NUL fits. Arguments that
// point into the string's own buffer are copied first, because growth frees that buffer. Code that
// writes through the pointer from buffer must call sync_length afterwards, since the length is
// stored and not recomputed on access.
const char kEmptyText[1] = {'\0'};

inline const char* or_empty(const char* text) { return text != nullptr ? text : ""; }

// Room the number-to-text operations reserve before they write.
constexpr uint32_t kNumberTextRoom = 64;

[[noreturn]] void capacity_error() { allocation_failed(); }

// Copies at most n bytes of src to dst, stopping early at a NUL of src.
inline void copy_bounded(char* dst, const char* src, uint32_t n) {
  std::memcpy(dst, src, strnlen(src, n));
}

}  // namespace

extern const char* const theEmptyString = kEmptyText;

// ---- construction -------------------------------------------------------

BasicString::BasicString() : data(const_cast<char*>(theEmptyString)), capacity(0), len(0) {}

// The delegated constructor sets the empty state first, because assigning reads data and capacity
// to decide what to free or reuse.
BasicString::BasicString(const char* text) : BasicString() { assign_cstr(text); }

BasicString::BasicString(const BasicString& other) : BasicString() { assign(other); }

BasicString::BasicString(BasicString&& other) noexcept
    : data(other.data), capacity(other.capacity), len(other.len) {
  // The source must let go of the buffer, or both destructors would free it.
  other.data = const_cast<char*>(theEmptyString);
  other.capacity = 0;
  other.len = 0;
}

BasicString::BasicString(int value) : BasicString() { assign_int(value); }
BasicString::BasicString(float value) : BasicString() { assign_float(value); }
BasicString::BasicString(double value) : BasicString() { assign_number(value); }

BasicString::~BasicString() {
  if (owns_buffer()) delete[] data;
  data = nullptr;
  capacity = 0;
  len = 0;
}

BasicString& BasicString::operator=(BasicString&& other) noexcept {
  // Without this test a self-move would free the buffer and then adopt the freed pointer.
  if (this != &other) {
    if (owns_buffer()) delete[] data;
    data = other.data;
    capacity = other.capacity;
    len = other.len;
    other.data = const_cast<char*>(theEmptyString);
    other.capacity = 0;
    other.len = 0;
  }
  return *this;
}

// ---- growth -------------------------------------------------------------

bool BasicString::owns_buffer() const { return data != nullptr && data != theEmptyString; }

bool BasicString::points_into(const char* p) const {
  if (!owns_buffer() || p == nullptr) return false;
  // The std function objects order unrelated pointers consistently, which the built-in comparison
  // does not promise. The range runs to the capacity, not the length, because growth frees the
  // whole block.
  std::less_equal<const char*> le;
  std::less<const char*> lt;
  return le(data, p) && lt(p, data + capacity);
}

void BasicString::reserve(uint32_t n) {
  // Strictly greater, so that n bytes and a NUL fit.
  if (capacity > n) return;
  // Past the int range the capacity would wrap (or be unusable as an int).
  if (n > kMaxLength) capacity_error();
  // 511 gives 512 and 512 gives 1024. The largest permitted n gives 0x80000000, which still fits
  // the unsigned type.
  uint32_t grown = (n / 512u) * 512u + 512u;
  char* block = new (std::nothrow) char[grown];
  if (block == nullptr) capacity_error();
  if (owns_buffer()) {
    // The old text is measured by its NUL and not by len, because callers such as grow_by have
    // already set len to the new, larger value. The old capacity is at most n, so the kept bytes
    // and their NUL fit the new block.
    size_t kept = strnlen(data, capacity);
    std::memcpy(block, data, kept);
    block[kept] = '\0';
    delete[] data;
  } else {
    block[0] = '\0';
  }
  data = block;
  capacity = grown;
}

uint32_t BasicString::grow_by(uint64_t extra) {
  // Summed in 64 bits so that the limit is tested before anything can wrap. The result is the old
  // length, the offset where the appended text begins.
  uint64_t total = static_cast<uint64_t>(len) + extra;
  if (total > kMaxLength) capacity_error();
  uint32_t old = len;
  len = static_cast<uint32_t>(total);
  reserve(len);
  return old;
}

// ---- assignment ---------------------------------------------------------

BasicString& BasicString::assign(const BasicString& other) {
  if (this == &other) return *this;
  len = other.len;
  // Needed even for an empty text: reserve(0) gives a string without a buffer 512 bytes, so the
  // NUL below is not written to the shared text.
  reserve(len);
  copy_bounded(data, other.c_str(), len);
  data[len] = '\0';
  return *this;
}

BasicString& BasicString::assign_cstr(const char* text) {
  text = or_empty(text);
  // The temporary keeps the text alive while reserve may free the buffer it came from.
  if (points_into(text)) return assign(BasicString(text));
  size_t n = std::strlen(text);
  if (n > kMaxLength) capacity_error();
  len = static_cast<uint32_t>(n);
  reserve(len);
  std::memcpy(data, text, len);
  data[len] = '\0';
  return *this;
}

BasicString& BasicString::assign_cstr_exact(const char* text) {
  text = or_empty(text);
  // The recursion is one level deep, since the temporary's text lies outside this buffer.
  if (points_into(text)) return assign_cstr_exact(BasicString(text).c_str());
  size_t n = std::strlen(text);
  if (n > kMaxLength) capacity_error();
  char* block = new (std::nothrow) char[n + 1];
  if (block == nullptr) capacity_error();
  std::memcpy(block, text, n + 1);
  // The old buffer goes only after the new block exists and is filled. With a capacity of just len
  // + 1, any longer text makes reserve allocate again.
  if (owns_buffer()) delete[] data;
  data = block;
  len = static_cast<uint32_t>(n);
  capacity = len + 1;
  return *this;
}

BasicString& BasicString::assign_number(Number value) {
  reserve(kNumberTextRoom);
  format_number(value, 10, data);
  // Tidies the formatted text: ".0" becomes "0", and a trailing point is dropped, so "5." becomes
  // "5".
  if (std::strcmp(data, ".0") == 0) {
    std::strcpy(data, "0");
  } else {
    size_t n = std::strlen(data);
    if (n > 0 && data[n - 1] == '.') data[n - 1] = '\0';
  }
  len = static_cast<uint32_t>(std::strlen(data));
  return *this;
}

BasicString& BasicString::assign_float(float value) {
  return assign_number(static_cast<Number>(value));
}

BasicString& BasicString::assign_int(int value) {
  reserve(kNumberTextRoom);
  std::snprintf(data, capacity, "%d", value);
  len = static_cast<uint32_t>(std::strlen(data));
  return *this;
}

// ---- appending ----------------------------------------------------------

BasicString& BasicString::append(const BasicString& other) {
  // Read the other's length before ours changes: appending a string to itself
  // doubles it. Its text is read after the growth, from its current buffer.
  uint32_t n = other.len;
  uint32_t p = grow_by(n);
  // With an old length of 3 and n of 2, the bytes land at 3 and 4 and the NUL at 5.
  copy_bounded(data + p, other.c_str(), n);
  data[len] = '\0';
  return *this;
}

BasicString& BasicString::append_cstr(const char* text) {
  text = or_empty(text);
  if (points_into(text)) return append(BasicString(text));
  grow_by(std::strlen(text));
  // strcat finds the end by the NUL, which reserve preserves when it moves the text and writes at
  // the start of a first buffer.
  std::strcat(data, text);
  return *this;
}

BasicString& BasicString::append(int value) { return append(BasicString(value)); }
BasicString& BasicString::append(float value) { return append(BasicString(value)); }
BasicString& BasicString::append(double value) { return append(BasicString(value)); }

// ---- access -------------------------------------------------------------

const char* BasicString::c_str() const { return len == 0 ? "" : data; }

Number BasicString::length() const { return unsigned_to_number(len); }

int BasicString::length_of() const { return static_cast<int>(len); }

int BasicString::char_at(int index) const {
  // An index equal to len is let through and reads the terminating NUL.
  if (len == 0 || index < 0 || static_cast<uint32_t>(index) > len) return 0;
  return static_cast<unsigned char>(data[index]);
}

BasicString& BasicString::set_char_at(int index, int byte) {
  // Only bytes of the text itself: the NUL at length and the bytes beyond stay.
  if (index >= 0 && static_cast<uint32_t>(index) < len) {
    // Only the low eight bits are kept, so 321 stores 65. Storing 0 leaves len as it was.
    data[index] = static_cast<char>(static_cast<unsigned char>(byte));
  }
  return *this;
}

Number BasicString::first_byte() const {
  return static_cast<Number>(static_cast<unsigned char>(c_str()[0]));
}

int BasicString::compare_cstr(const char* text) const {
  return std::strcmp(data != nullptr ? data : "", or_empty(text));
}

Number BasicString::to_number() const { return cstring_to_number(c_str()); }

void BasicString::print_to_stdout() const { std::printf("%s", c_str()); }

// ---- direct buffer access -----------------------------------------------

char* BasicString::buffer(uint32_t n) {
  // The returned pointer is valid only until the buffer is next replaced.
  reserve(n);
  return data;
}

void BasicString::sync_length() {
  if (capacity == 0 || !owns_buffer()) {
    len = 0;
    return;
  }
  // Keep a NUL inside the buffer even when the writer left none.
  len = static_cast<uint32_t>(strnlen(data, capacity - 1));
  data[len] = '\0';
}

void BasicString::truncate(uint32_t pos) {
  // Cutting "abcdef" at 3 leaves "abc"; a position past the buffer writes nothing and only the
  // length is refreshed.
  if (pos < capacity && owns_buffer()) data[pos] = '\0';
  sync_length();
}

// ---- free functions -----------------------------------------------------

Number strings_equal(const BasicString& a, const BasicString& b) {
  // Texts of equal length that hold a NUL are compared only up to it.
  return (a.len == b.len && std::strcmp(a.c_str(), b.c_str()) == 0) ? 1.0 : 0.0;
}

void trim_trailing_controls(BasicString& s) {
  // "ab\r\n" becomes "ab", while a trailing blank, byte 32, stays. A length above 0 is required
  // before each write, so the shared empty text is not touched.
  while (s.len > 0 && static_cast<unsigned char>(s.data[s.len - 1]) < 32) {
    s.data[s.len - 1] = '\0';
    --s.len;
  }
}

const char* find_first_in_set(const char* text, const char* set) {
  if (text == nullptr || set == nullptr) return nullptr;
  return std::strpbrk(text, set);
}

const char* find_first_not_in_set(const char* text, const char* set) {
  if (text == nullptr) return nullptr;
  // strspn gives the length of the leading run found in set. If that run is the whole text, p
  // stands on the NUL and the answer is null; an empty set gives the first byte.
  const char* p = text + std::strspn(text, or_empty(set));
  return *p != '\0' ? p : nullptr;
}
