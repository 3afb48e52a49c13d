// The HTTP response reader on arbitrary bytes cut into pieces: the body it
// finds must be exactly what follows the first empty line ("\r" ignored),
// whichever way the response was split.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/http_response.h"

namespace {

// Where the body begins, found in one pass over the whole response.
size_t body_start(const uint8_t* data, size_t size, bool* found) {
  int line_ends = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\r') continue;
    line_ends = data[i] == '\n' ? line_ends + 1 : 0;
    if (line_ends == 2) {
      *found = true;
      return i + 1;
    }
  }
  *found = false;
  return size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte sets the piece size (1 to 256 bytes).
  const size_t piece = size_t(data[0]) + 1;
  data += 1;
  size -= 1;
  HttpHeaderSkipper skipper;
  std::string body;
  for (size_t at = 0; at < size; at += piece) {
    const size_t n = size - at < piece ? size - at : piece;
    const size_t from = skipper.feed(data + at, n);
    if (from > n) abort();
    if (skipper.in_body()) body.append(reinterpret_cast<const char*>(data + at + from), n - from);
  }
  bool found;
  const size_t start = body_start(data, size, &found);
  if (found != skipper.in_body()) abort();
  if (found && body != std::string(reinterpret_cast<const char*>(data + start), size - start)) abort();
  if (!found && !body.empty()) abort();
  return 0;
}
