#include "game/statistics.h"

#include <cstdio>

#include "game/game_globals.h"
#include "runtime/file_channels.h"
#include "runtime/file_names.h"
#include "runtime/file_replacement.h"
#include "runtime/string_funcs.h"
#include "runtime/string_ops.h"

namespace {

// Added to every digit's code when writing; added again to form the check copy.
constexpr Number kEncodingOffset = 59;
constexpr Number kCheckOffset = 81;
constexpr int kDigits = 14;

// The number's text, padded on the left with the first (width - length)
// characters of the zeros.
BasicString Padded(Number value, const char* zeros, Number width) {
  const BasicString text(value);
  const BasicString pad(zeros);
  return concat(extract_substring(pad, 0, width - text.length()), text);
}

}  // namespace

BasicString StatisticsBytes() {
  BasicString t = concat(Padded(overall_wins, "00000", 5), Padded(overall_losses, "00000", 5));
  t = concat(t, Padded(best_minutes, "00", 2));
  t = concat(t, Padded(best_seconds, "00", 2));
  t = extract_substring(t, 0, kDigits);

  BasicString e;
  for (int i = 0; i < t.length_of(); ++i) e = concat(e, string_chr(t.char_at(i) + kEncodingOffset));
  const int encoded = e.length_of();
  for (int i = 0; i < encoded; ++i) e = concat(e, string_chr(e.char_at(i) + kCheckOffset));
  return e;
}

Number ReadStatisticsBytes(const BasicString& p) {
  if (p.length_of() != 2 * kDigits) return 0;
  for (int i = 0; i < kDigits; ++i)
    if (p.char_at(i) != p.char_at(i + kDigits) - kCheckOffset) return 0;
  BasicString q;
  for (int i = 0; i < kDigits; ++i) {
    const Number code = p.char_at(i) - kEncodingOffset;
    // Only digits were written: anything else is a damaged file.
    if (code < '0' || code > '9') return 0;
    q = concat(q, string_chr(code));
  }
  overall_wins = extract_substring(q, 0, 5).to_number();
  overall_losses = extract_substring(q, 5, 5).to_number();
  best_minutes = extract_substring(q, 10, 2).to_number();
  best_seconds = extract_substring(q, 12, 2).to_number();
  return 1;
}

void SaveStatistics() {
  const BasicString bytes = StatisticsBytes();
  const char* const name = "stat.dat";
  const char* const temporary = "stat.dat.new";
  // A "stat.dat" that could not be opened for writing (read-only, another
  // user's) stays as it is: the statistics are lost, with the message of a
  // failed open.
  if (!file_may_be_replaced(name)) {
    std::printf("can't write to file: %s\n", name);
    return;
  }
  // The bytes go to a new "stat.dat.new" that only this save made (never a
  // link, FIFO or folder found at that name), renamed over "stat.dat" once
  // it is complete; any failure leaves the old "stat.dat".
  FileReplacement file;
  if (!file.open_as(name, temporary)) {
    std::printf("can't write to file: %s\n", temporary);
    return;
  }
  // A write or rename that fails (a full disk) says so; the old file stays.
  if (!file.write(bytes.c_str(), static_cast<size_t>(bytes.length_of())) || !file.commit()) {
    std::printf("can't write to file: %s\n", name);
  }
}

// Channel 0 is opened on "stat.dat" only when the name is a regular file of
// 28 bytes, and then by the open of a regular file, which never waits: a
// FIFO, device or folder reads as a missing file.
void LoadStatistics() {
  const BasicString name("stat.dat");
  if (get_file_size(name) != 2 * kDigits) return;
  close_channel(0);
  FileChannel& channel = theFileChannels[0];
  if (!channel.open_whole(name.c_str())) return;
  if (channel.size != 2 * kDigits) {
    close_channel(0);
    return;
  }
  BasicString p;
  for (int i = 0; i < 2 * kDigits; ++i) {
    Number byte = 0;
    channel_read_byte(0, byte);
    p = concat(p, string_chr(byte));
  }
  ReadStatisticsBytes(p);
  close_channel(0);
}
