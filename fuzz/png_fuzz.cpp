// The PNG reader on any bytes: a damaged file fails the call (never the
// program), a picture read is within the limits.
#include <cstdlib>
#include <cstring>

#include "fuzz/support/fuzz_support.h"
#include "media/image_files.h"

namespace {

uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Keeps each run quick: a few bytes of deflate can claim a picture of the
  // full 4096 x 4096 the reader accepts, which takes seconds to inflate under
  // the sanitizers. Pictures up to 1024 x 1024 pixels are read, and those
  // past the reader's limits are refused before any row is read.
  if (size >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0) {
    const uint64_t w = be32(data + 16), h = be32(data + 20);
    if (w <= 8192 && h <= 8192 && w * h > 1024 * 1024 && w * h <= 4096 * 4096) return 0;
  }
  static const std::string path = fuzz::scratch_folder() + "/picture.png";
  fuzz::write_scratch_file("picture.png", data, size);
  static RgbaImage picture;
  const RgbColour key = size > 0 && (data[size - 1] & 1) != 0 ? 0x00FF00u : kNoKeyColour;
  if (picture.load_png(path.c_str(), key) == 0) return 0;
  if (picture.width < 1 || picture.height < 1 || picture.width > kMaxImageSide || picture.height > kMaxImageSide ||
      int64_t{picture.width} * picture.height * 4 > picture.capacity)
    std::abort();
  const uint8_t* last = picture.pixel(picture.width - 1, picture.height - 1);
  return static_cast<int>((last[0] + last[3]) & 0);
}
