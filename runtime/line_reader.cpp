// Line reading in 64-byte pieces.
#include "runtime/line_reader.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kPiece = 64;

void add_to_position(FileChannel& channel, int64_t delta) {
  channel.position = static_cast<int32_t>(static_cast<uint32_t>(channel.position) + static_cast<uint32_t>(delta));
}

// Gives the last `back` bytes read back to the file.
void give_back(FileChannel& channel, size_t back, int64_t* left) {
  if (back == 0) return;
  fseeko(channel.file, -static_cast<off_t>(back), SEEK_CUR);
  add_to_position(channel, -static_cast<int64_t>(back));
  if (left != nullptr) *left += static_cast<int64_t>(back);
}

// What pass_over_line passed over.
struct Passed {
  size_t bytes = 0;    // of the rest of the line, its "\n" not counted
  bool feed = false;   // the line ended in a "\n" (else the file ended)
  int first = -1;      // its first byte, -1 when it had none
};

// Reads over the rest of a line, up to and including its "\n" or to the end
// of the file, byte by byte from the stream's buffer: nothing is held and
// nothing is given back. A reader of its own would have to seek back after
// the "\n", and a stream whose buffer is empty then reads exactly the bytes
// up to that place, a count that files which take only whole entries (a
// process's page map takes multiples of 8 bytes) refuse.
Passed pass_over_line(FileChannel& channel, int64_t* left) {
  FILE* file = channel.file;
  Passed passed;
  int64_t got = 0;
  while (left == nullptr || got < *left) {
    const int c = getc_unlocked(file);
    if (c == EOF) break;
    ++got;
    if (c == '\n') {
      passed.feed = true;
      break;
    }
    if (passed.first < 0) passed.first = c;
    ++passed.bytes;
  }
  add_to_position(channel, got);
  if (left != nullptr) *left -= got;
  return passed;
}

// `left` null: no end but the file's own. `cut` null: a long line is read on
// as the next one.
bool read_line(FileChannel& channel, std::string& line, size_t limit, int64_t* left, bool* cut) {
  line.clear();
  if (cut != nullptr) *cut = false;
  if (channel.file == nullptr) return false;
  char piece[kPiece];
  bool first = true;
  while (line.size() < limit) {
    size_t wanted = limit - line.size() < kPiece ? limit - line.size() : kPiece;
    if (left != nullptr && static_cast<int64_t>(wanted) > *left) wanted = *left > 0 ? static_cast<size_t>(*left) : 0;
    const size_t got = wanted > 0 ? std::fread(piece, 1, wanted, channel.file) : 0;
    add_to_position(channel, static_cast<int64_t>(got));
    if (left != nullptr) *left -= static_cast<int64_t>(got);
    if (got == 0 && first) return false;
    first = false;
    const char* feed = static_cast<const char*>(std::memchr(piece, '\n', got));
    if (feed != nullptr) {
      const size_t used = static_cast<size_t>(feed - piece);
      give_back(channel, got - used - 1, left);
      line.append(piece, used);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    line.append(piece, got);
    if (got < wanted || (left != nullptr && *left <= 0)) return true;  // the file ended
  }
  if (cut != nullptr) {
    // `limit` bytes without a "\n": the line is whole when nothing but its
    // "\n" or "\r\n" (or the end of the file) follows.
    const Passed rest = pass_over_line(channel, left);
    if (rest.bytes == 0) {
      if (rest.feed && !line.empty() && line.back() == '\r') line.pop_back();
    } else if (!(rest.bytes == 1 && rest.feed && rest.first == '\r')) {
      *cut = true;
    }
  }
  return true;
}

}  // namespace

bool read_text_line(FileChannel& channel, std::string& line, size_t limit) {
  return read_line(channel, line, limit, nullptr, nullptr);
}

bool read_text_line(FileChannel& channel, std::string& line, size_t limit, int64_t& left) {
  return read_line(channel, line, limit, &left, nullptr);
}

bool read_text_line(FileChannel& channel, std::string& line, size_t limit, int64_t& left, bool& cut) {
  return read_line(channel, line, limit, &left, &cut);
}

int64_t whole_file_length(const FileChannel& channel) {
  if (channel.file == nullptr) return 0;
  const int64_t length = measure_stream_length(channel.file);
  return length > 0 ? length : kUnmeasuredFileBytes;
}
