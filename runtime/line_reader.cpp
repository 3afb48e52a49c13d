// Line reading in 64-byte pieces.
#include "runtime/line_reader.h"

#include <cstring>

namespace {

constexpr size_t kPiece = 64;

void add_to_position(FileChannel& channel, int64_t delta) {
  channel.position = static_cast<int32_t>(static_cast<uint32_t>(channel.position) + static_cast<uint32_t>(delta));
}

// `left` null: no end but the file's own.
bool read_line(FileChannel& channel, std::string& line, size_t limit, int64_t* left) {
  line.clear();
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
      const size_t back = got - used - 1;
      if (back > 0) {
        fseeko(channel.file, -static_cast<off_t>(back), SEEK_CUR);
        add_to_position(channel, -static_cast<int64_t>(back));
        if (left != nullptr) *left += static_cast<int64_t>(back);
      }
      line.append(piece, used);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    line.append(piece, got);
    if (got < wanted || (left != nullptr && *left <= 0)) break;  // the file ended
  }
  return true;
}

}  // namespace

bool read_text_line(FileChannel& channel, std::string& line, size_t limit) {
  return read_line(channel, line, limit, nullptr);
}

bool read_text_line(FileChannel& channel, std::string& line, size_t limit, int64_t& left) {
  return read_line(channel, line, limit, &left);
}
