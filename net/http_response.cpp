/*
 * Finds where a response's body begins, piece by piece, and builds the GET request as one bounded
 * string.
 */
#include "net/http_response.h"

#include <cstdio>
#include <cstring>

size_t HttpHeaderSkipper::feed(const uint8_t* piece, size_t n) {
  if (in_body_) return 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = piece[i];
    if (c == '\r') continue;
    if (c != '\n') {
      line_ends_ = 0;
      continue;
    }
    // The count outlives the call, so an empty line split between two pieces is still found.
    if (++line_ends_ == 2) {
      in_body_ = true;
      return i + 1;
    }
  }
  return n;
}

size_t http_format_request(const char* host, const char* path, char* out) {
  out[0] = '\0';
  if (host == nullptr || path == nullptr || std::strpbrk(host, "\r\n") != nullptr ||
      std::strpbrk(path, "\r\n") != nullptr)
    return 0;
  const int n = std::snprintf(out, kHttpRequestBytes,
                              "GET %s HTTP/1.0\r\nHost:%s\r\nAccept: */*\r\nUser-Agent: Quorvel game\r\n\r\n", path,
                              host);
  // snprintf returns the length the whole text needs, so 4096 or more means it was cut.
  if (n <= 0 || size_t(n) >= kHttpRequestBytes) {
    out[0] = '\0';
    return 0;
  }
  return size_t(n);
}
