// "stat.dat" on any bytes: a file that passes its check sets the four numbers
// to values that write back as the same 28 bytes; any other leaves them alone.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "fuzz/support/fuzz_support.h"
#include "game/game_globals.h"
#include "game/statistics.h"

namespace {

// Values no file can give (the digits read are never negative).
void set_sentinels() {
  overall_wins = -1;
  overall_losses = -2;
  best_minutes = -3;
  best_seconds = -4;
}

bool sentinels_kept() {
  return overall_wins == -1 && overall_losses == -2 && best_minutes == -3 && best_seconds == -4;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The game reads "stat.dat" from the working directory.
  if (chdir(fuzz::scratch_folder().c_str()) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  set_sentinels();
  fuzz::write_scratch_file("stat.dat", data, size);
  LoadStatistics();
  const bool changed = !sentinels_kept();

  BasicString bytes;
  std::memcpy(bytes.buffer(static_cast<uint32_t>(size)), data, size);
  bytes.data[size] = '\0';
  bytes.sync_length();  // the text ends at a NUL byte, as BASIC texts do
  set_sentinels();
  const Number accepted = ReadStatisticsBytes(bytes);
  if (accepted == 0) {
    if (!sentinels_kept()) std::abort();
    if (changed && size == 28 && std::memchr(data, '\0', size) == nullptr) std::abort();
    return 0;
  }
  // Accepted: 28 bytes before any NUL, and the file of just those bytes loads.
  if (bytes.len != 28 || (size == 28 && !changed)) std::abort();
  if (StatisticsBytes().compare_cstr(bytes.c_str()) != 0) std::abort();
  return 0;
}
