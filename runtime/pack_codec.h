// The framing of the packed archives' entries: 4 bytes of raw length R
// (unsigned, little-endian), then an LZO1X-1 stream that decompresses to R
// bytes.
#pragma once

#include <cstdint>

struct PackCodec {
  uint8_t* output = nullptr;   // the decoded (or encoded) bytes, owned here
  int32_t output_length = 0;   // bytes in output
  int32_t raw_length = 0;      // R of the last decoded block
  int status = 0;              // the decompressor's result for the last block (0: whole;
                               // kOutOfMemory: its R bytes could not be had)

  // Largest raw length accepted: a larger one is a damaged block.
  static constexpr uint32_t kMaxRawLength = 64u << 20;
  // The status of a block whose decoded bytes could not be allocated.
  static constexpr int kOutOfMemory = -2;

  PackCodec() = default;
  ~PackCodec() { reset(); }
  PackCodec(const PackCodec&) = delete;
  PackCodec& operator=(const PackCodec&) = delete;

  // Decodes a block; the decoded length, or 0 on a decoding error. Even on
  // an error, output_length is what the decompressor reports it produced.
  int32_t decode(const uint8_t* source, int32_t length);
  // True when the last decode gave exactly its R bytes without an error.
  bool decoded_whole() const { return output != nullptr && status == 0 && output_length == raw_length; }
  // True when the last decode failed only for want of memory for R bytes.
  bool lacked_memory() const { return status == kOutOfMemory; }
  // Frames `source`: its length, then its LZO1X-1 compression, in a block of
  // the compressor's worst case for that length. The encoded length.
  int32_t encode(const uint8_t* source, int32_t length);
  // Frees output; output_length 0.
  void reset();
};
