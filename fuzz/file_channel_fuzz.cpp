// File channels' reads on any bytes: the first byte chooses the sequence of
// reads (two bits a read, in turn), the rest is the file. Line reads give at
// most 1,024 bytes without a line end; the position stays within the file and
// the channel reaches its end after as many bytes as the file holds.
#include <cstdlib>
#include <cstring>

#include "fuzz/support/fuzz_support.h"
#include "runtime/file_channels.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 256 * 1024) return 0;
  const uint8_t plan = data[0];
  const std::string path = fuzz::write_scratch_file("channel.dat", data + 1, size - 1);
  const int64_t file_size = static_cast<int64_t>(size - 1);
  const Number channel = 3;
  if (open_channel(channel, BasicString(path.c_str()), 1) != 1.0) std::abort();

  FileChannel& ch = theFileChannels[3];
  if (ch.size != file_size) std::abort();
  int step = 0;
  int reads = 0;
  while (channel_at_end(channel) == 0.0 && reads < 100000) {
    const int64_t before = ch.position;
    const int64_t left = file_size - before;
    BasicString text;
    Number value = 0;
    switch ((plan >> (2 * (step++ % 4))) & 3) {
      case 0:
        channel_read_line(channel, text);
        if (text.len > 1024 || std::strchr(text.c_str(), '\n') != nullptr) std::abort();
        break;
      case 1:
        channel_read_line_number(channel, value);
        break;
      case 2:  // a fixed-size Number when the file still holds one, else a byte
        if (left >= 8) {
          channel_read_number(channel, value);
        } else {
          channel_read_byte(channel, value);
          if (value < 0 || value > 255) std::abort();
        }
        break;
      default:
        if (left >= 4) {
          channel_read_long(channel, value);
        } else if (left >= 2) {
          channel_read_word(channel, value);
        } else {
          channel_read_string(channel, text, 1);
        }
        break;
    }
    if (ch.position <= before || ch.position > file_size) std::abort();
    ++reads;
  }
  if (ch.position != file_size) std::abort();
  close_channel(channel);
  return 0;
}
