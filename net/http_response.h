// The HTTP download's two pieces of text work, apart from any socket: the
// request it sends and the reader that finds where the response's body begins.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kHttpRequestBytes = 4096;
constexpr int kHttpPieceBytes = 4095;

// The response reader: finds the end of the header (an empty line: "\n\n" or
// "\r\n\r\n", "\r" being ignored) across the pieces of a response.
class HttpHeaderSkipper {
 public:
  // The offset in this piece where the body begins: n while the header goes
  // on, 0 once the body has begun in an earlier piece.
  size_t feed(const uint8_t* piece, size_t n);
  bool in_body() const { return in_body_; }

 private:
  int line_ends_ = 0;
  bool in_body_ = false;
};

// The GET request for path on host, in `out` (kHttpRequestBytes); its length,
// or 0 when host or path holds CR or LF or the request does not fit.
size_t http_format_request(const char* host, const char* path, char* out);
