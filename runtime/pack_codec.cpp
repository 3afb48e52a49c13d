// LZO1X framing for packed-archive entries.
#include "runtime/pack_codec.h"

#include <lzo/lzo1x.h>

#include <new>

static_assert(PackCodec::kOutOfMemory == LZO_E_OUT_OF_MEMORY, "the decompressor's own code for it");

namespace {

// The library must be initialised once before its first use.
bool lzo_ready() {
  // Runs once, at the first call; a failure is remembered too, and each later decode or encode
  // then returns 0.
  static const bool ready = lzo_init() == LZO_E_OK;
  return ready;
}

}  // namespace

void PackCodec::reset() {
  // raw_length and status are left alone, so after an encode they still describe the last decoded
  // block.
  delete[] output;
  output = nullptr;
  output_length = 0;
}

int32_t PackCodec::decode(const uint8_t* source, int32_t length) {
  reset();
  raw_length = 0;
  // Set before the checks, so an early return cannot leave the status of an earlier block.
  status = LZO_E_ERROR;
  if (source == nullptr || length < 4 || !lzo_ready()) return 0;
  const uint32_t raw = uint32_t(source[0]) | uint32_t(source[1]) << 8 | uint32_t(source[2]) << 16 |
                       uint32_t(source[3]) << 24;
  if (raw > kMaxRawLength) return 0;
  raw_length = static_cast<int32_t>(raw);
  // One byte for an empty entry keeps output non-null, which decoded_whole needs.
  output = new (std::nothrow) uint8_t[raw > 0 ? raw : 1];
  if (output == nullptr) {
    status = kOutOfMemory;
    return 0;
  }
  // Goes in as the room in output and comes back as the bytes written. A stream that ends early
  // without an error gives fewer than raw_length, which only decoded_whole tells.
  lzo_uint produced = raw;
  status = lzo1x_decompress_safe(source + 4, static_cast<lzo_uint>(length - 4), output, &produced, nullptr);
  output_length = static_cast<int32_t>(produced);
  return status == LZO_E_OK ? output_length : 0;
}

int32_t PackCodec::encode(const uint8_t* source, int32_t length) {
  reset();
  if (length < 0 || (source == nullptr && length > 0) || !lzo_ready()) return 0;
  const uint64_t in = static_cast<uint64_t>(length);
  // The compressor's documented worst case: in + in / 16 + 64 + 3.
  const uint64_t room = in + in / 16 + 64 + 3;
  // The total must fit the signed 32-bit output_length. A length of 160 gives room 237 and a block
  // of 241 bytes.
  if (4 + room > INT32_MAX) return 0;
  output = new (std::nothrow) uint8_t[4 + room];
  uint8_t* work = new (std::nothrow) uint8_t[LZO1X_1_MEM_COMPRESS];
  if (output == nullptr || work == nullptr) {
    delete[] work;
    reset();
    return 0;
  }
  // Low byte first, as decode reads it: 300 is stored as 44, 1, 0, 0.
  for (int k = 0; k < 4; ++k) output[k] = static_cast<uint8_t>(in >> (8 * k));
  lzo_uint produced = static_cast<lzo_uint>(room);
  static const uint8_t nothing = 0;
  const int result =
      lzo1x_1_compress(source != nullptr ? source : &nothing, static_cast<lzo_uint>(in), output + 4, &produced, work);
  delete[] work;
  if (result != LZO_E_OK) {
    reset();
    return 0;
  }
  output_length = static_cast<int32_t>(4 + produced);
  return output_length;
}
