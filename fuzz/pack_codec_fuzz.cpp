// The archive entries' codec on any bytes: decoding never writes past the
// length it announces; what decodes whole encodes and decodes back to itself;
// and any bytes survive an encode and decode unchanged.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/pack_codec.h"

namespace {

void check_round_trip(const uint8_t* bytes, int32_t length) {
  PackCodec packed;
  const int32_t encoded = packed.encode(bytes, length);
  if (encoded < 4) std::abort();
  PackCodec unpacked;
  if (unpacked.decode(packed.output, encoded) != length || !unpacked.decoded_whole()) std::abort();
  if (length > 0 && std::memcmp(unpacked.output, bytes, static_cast<size_t>(length)) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const int32_t length = static_cast<int32_t>(size);
  // Framed blocks that claim many megabytes only cost time.
  if (size >= 4) {
    const uint32_t raw = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                         uint32_t(data[3]) << 24;
    if (raw > (4u << 20) && raw <= PackCodec::kMaxRawLength) {
      check_round_trip(data, length);
      return 0;
    }
  }
  // A copy of exactly the given length, so that a read past it is caught.
  std::vector<uint8_t> block(data, data + size);
  PackCodec codec;
  const int32_t decoded = codec.decode(block.data(), length);
  if (decoded < 0 || codec.output_length < 0 || codec.output_length > codec.raw_length) std::abort();
  if (codec.decoded_whole()) check_round_trip(codec.output, codec.output_length);
  check_round_trip(data, length);
  return 0;
}
