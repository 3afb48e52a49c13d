// The numbered file channels. theFileChannels itself is defined with the
// other runtime globals, in the order of their exit handlers.
#include "runtime/file_channels.h"

#include <cstring>
#include <string>

#include "runtime/line_reader.h"
#include "runtime/runtime_error.h"

namespace {

// The channel's record, or runtime error 7.
FileChannel& checked_channel(Number channel) {
  // Written as a negated range so that NaN, which fails both comparisons, is rejected too, before
  // the value is converted to an index.
  if (!(channel >= 0.0 && channel < kChannelCount)) raise_runtime_error(kErrorAllocation);
  return theFileChannels[number_to_int(channel)];
}

void write_bytes(Number channel, const void* bytes, size_t count) {
  FileChannel& ch = checked_channel(channel);
  // The block is written as one item, so a partial write returns 0 and counts as a failure. A
  // count of 0 would also return 0, so callers must pass at least one byte.
  if (ch.file == nullptr || std::fwrite(bytes, count, 1, ch.file) != 1) raise_runtime_error(kErrorFileIo);
}

void advance(FileChannel& ch, uint32_t count) {
  // Added as unsigned, so that a position past 2 GiB wraps into the stored 32 bits without signed
  // overflow.
  ch.position = static_cast<int32_t>(static_cast<uint32_t>(ch.position) + count);
}

// Fixed-size reads: position first, then the read, whole or runtime error 3.
void read_bytes(Number channel, void* bytes, size_t count) {
  FileChannel& ch = checked_channel(channel);
  advance(ch, static_cast<uint32_t>(count));
  if (ch.file == nullptr || std::fread(bytes, count, 1, ch.file) != 1) raise_runtime_error(kErrorFileIo);
}

void put_le32(uint8_t* p, uint32_t v) {
  // Shifts fix the byte order whatever the host uses: 0x12345678 becomes 78 56 34 12.
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t get_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void write_unsigned(Number channel, Number value, size_t count) {
  uint8_t bytes[4];
  // The low byte comes first, so writing fewer than four bytes drops the high ones: 258 goes out
  // as 02 01 in a word and as 02 in a byte.
  put_le32(bytes, number_to_unsigned(value));
  write_bytes(channel, bytes, count);
}

Number read_unsigned(Number channel, size_t count) {
  // Bytes that are not read stay 0, so values come back unsigned: a single FF reads as 255.
  uint8_t bytes[4] = {0, 0, 0, 0};
  read_bytes(channel, bytes, count);
  return unsigned_to_number(get_le32(bytes));
}

}  // namespace

void number_to_bytes(Number value, uint8_t bytes[8]) {
  uint64_t bits;
  // Copying the bits avoids reading a double through an integer pointer. For -2.0 the high word is
  // 0xC0000000, giving 00 00 00 C0 and then four zero bytes.
  std::memcpy(&bits, &value, sizeof bits);
  put_le32(bytes, static_cast<uint32_t>(bits >> 32));
  put_le32(bytes + 4, static_cast<uint32_t>(bits));
}

Number bytes_to_number(const uint8_t bytes[8]) {
  // The high word is widened before the shift, because shifting a 32-bit value by 32 is undefined.
  const uint64_t bits = uint64_t(get_le32(bytes)) << 32 | get_le32(bytes + 4);
  Number value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

Number open_channel(Number channel, const BasicString& name, Number mode) {
  FileChannel& ch = checked_channel(channel);
  // The previous file is closed even if the new one then fails to open, which leaves the channel
  // closed.
  ch.close();
  const bool opened = mode != 0.0 ? ch.open_read(name.c_str()) : ch.open_write(name.c_str());
  return opened ? 1.0 : 0.0;
}

void close_channel(Number channel) { checked_channel(channel).close(); }

Number channel_at_end(Number channel) {
  if (!(channel >= 0.0 && channel < kChannelCount)) return 1.0;
  const FileChannel& ch = theFileChannels[number_to_int(channel)];
  // Compared as unsigned, because a size past 2 GiB is stored as a negative int32 and would
  // otherwise seem already passed.
  return static_cast<uint32_t>(ch.position) >= static_cast<uint32_t>(ch.size) ? 1.0 : 0.0;
}

void channel_write_byte(Number channel, Number value) { write_unsigned(channel, value, 1); }
void channel_write_word(Number channel, Number value) { write_unsigned(channel, value, 2); }
void channel_write_long(Number channel, Number value) { write_unsigned(channel, value, 4); }

void channel_write_number(Number channel, Number value) {
  uint8_t bytes[8];
  number_to_bytes(value, bytes);
  write_bytes(channel, bytes, sizeof bytes);
}

void channel_write_string(Number channel, const BasicString& text) {
  FileChannel& ch = checked_channel(channel);
  // Tested before the length, so even an empty text needs an open channel.
  if (ch.file == nullptr) raise_runtime_error(kErrorFileIo);
  // fwrite returns 0 for an item of size 0, which the test below would take for a failure.
  if (text.len == 0) return;
  if (std::fwrite(text.c_str(), text.len, 1, ch.file) != 1) raise_runtime_error(kErrorFileIo);
}

void channel_write_line(Number channel, const BasicString& text) {
  // Text and line end are joined so that they go out in one checked write. Building from the
  // length keeps bytes after a NUL inside the text.
  std::string line(text.c_str(), text.len);
  line += "\r\n";
  write_bytes(channel, line.data(), line.size());
}

void channel_write_line_number(Number channel, Number value) { channel_write_line(channel, BasicString(value)); }

void channel_read_byte(Number channel, Number& out) { out = read_unsigned(channel, 1); }
void channel_read_word(Number channel, Number& out) { out = read_unsigned(channel, 2); }
void channel_read_long(Number channel, Number& out) { out = read_unsigned(channel, 4); }

void channel_read_number(Number channel, Number& out) {
  uint8_t bytes[8];
  read_bytes(channel, bytes, sizeof bytes);
  out = bytes_to_number(bytes);
}

void channel_read_string(Number channel, BasicString& out, Number n) {
  const int32_t count = number_to_int(n);
  if (count <= 0) {
    out = BasicString();
    return;
  }
  FileChannel& ch = checked_channel(channel);
  // More than the file holds can never be read whole: error 3 at once,
  // without first making room for it.
  const uint32_t left = static_cast<uint32_t>(ch.size) - static_cast<uint32_t>(ch.position);
  // With size 10 and position 4, left is 6. A position of 12 makes the subtraction wrap to a huge
  // value, so that case is rejected by its own comparison.
  if (ch.file == nullptr || static_cast<uint32_t>(ch.position) > static_cast<uint32_t>(ch.size) ||
      static_cast<uint32_t>(count) > left)
    raise_runtime_error(kErrorFileIo);
  std::string bytes(static_cast<size_t>(count), '\0');
  // The position moves by the full count even when the text is cut at a NUL: seven bytes "abc",
  // NUL, "def" give "abc" and advance by 7.
  read_bytes(channel, &bytes[0], bytes.size());
  out.assign_cstr(bytes.c_str());  // the text ends at the first NUL
}

void channel_read_line(Number channel, BasicString& out) {
  FileChannel& ch = checked_channel(channel);
  if (ch.file == nullptr) raise_runtime_error(kErrorFileIo);
  std::string line;
  if (!read_text_line(ch, line, 1024)) raise_runtime_error(kErrorFileIo);
  out.assign_cstr(line.c_str());  // the text ends at the first NUL
}

void channel_read_line_number(Number channel, Number& out) {
  BasicString line;
  channel_read_line(channel, line);
  out = cstring_to_number(line.c_str());
}

void close_all_channels() {
  // Closing a closed channel only resets its fields, so this may run more than once.
  for (int c = kChannelCount - 1; c >= 0; --c) theFileChannels[c].close();
}
