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
  BasicString bytes = StatisticsBytes();
  BasicString temporary("stat.dat.new");
  BasicString name("stat.dat");
  // A "stat.dat" that could not be opened for writing (read-only, another
  // user's) stays as it is: the statistics are lost, with the channel
  // layer's message for a failed open.
  if (!file_may_be_replaced(name.c_str())) {
    std::printf("can't write to file: %s\n", name.c_str());
    return;
  }
  if (open_channel(0, temporary, 0) == 0) return;
  channel_write_string(0, bytes);
  close_channel(0);
  // The buffered bytes reach the file only at the close: rename only a
  // complete file over the old one (which lends it its mode and owner).
  if (get_file_size(temporary) == bytes.length() && replace_file_with(temporary.c_str(), name.c_str())) return;
  delete_file(temporary);
}

void LoadStatistics() {
  BasicString name("stat.dat");
  if (open_channel(0, name, 1) == 0) return;
  if (get_file_size(name) != 2 * kDigits) {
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
