// Line files on any bytes: every line reads back without trailing control
// bytes, and a file loaded whole and written back loads as the same lines.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "runtime/line_file.h"
#include "runtime/runtime_error.h"

namespace {

std::vector<std::string> cached_lines() {
  std::vector<std::string> lines;
  for (int32_t i = 0; i <= theLineCache.last_line; ++i) lines.emplace_back(theLineCache.lines[i]);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 512 * 1024) return 0;
  const std::string path = fuzz::write_scratch_file("lines.txt", data, size);
  flush_line_file_cache();
  theLineCache.dirty = 0;

  BasicString out;
  const int probes[] = {0, 1, 2, 255, 256, -1};
  for (int n : probes) {
    const Number status = get_file_line(path.c_str(), n, out);
    if (status != 0 && status != kErrorAllocation) std::abort();
    if (out.len == 0) std::abort();
    const unsigned char last = static_cast<unsigned char>(out.c_str()[out.len - 1]);
    if (last < 32) std::abort();
  }
  if (theLineCache.last_line < 0 || theLineCache.last_line >= kLineCount) std::abort();
  Number number = 0;
  get_file_line_number(BasicString(path.c_str()), 1, number);

  // Written back (line 0 put to itself) and read again: the same lines.
  if (!theLineCache.loaded_in_part) {
    const std::vector<std::string> before = cached_lines();
    const std::string first = before[0];
    if (put_file_line(path.c_str(), 0, first.c_str()) != 0) std::abort();
    flush_line_file_cache();
    get_file_line(path.c_str(), 0, out);
    if (theLineCache.loaded_in_part || cached_lines() != before) std::abort();
  }
  flush_line_file_cache();
  return 0;
}
