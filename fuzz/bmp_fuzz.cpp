// The BMP reader on any bytes: a picture comes out within the limits and
// every pixel of it can be read, or the picture is empty.
#include <cstdlib>

#include "fuzz/support/fuzz_support.h"
#include "media/image_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::scratch_folder() + "/picture.bmp";
  fuzz::write_scratch_file("picture.bmp", data, size);
  // One picture for every input: a later load reuses the earlier buffer.
  static RgbaImage picture;
  const RgbColour key = size > 0 && (data[size - 1] & 1) != 0 ? 0xFF00FFu : kNoKeyColour;
  if (picture.load_bmp(path.c_str(), key) == 0) {
    if (picture.data != nullptr || picture.width != 0 || picture.height != 0) std::abort();
    return 0;
  }
  if (picture.width < 1 || picture.height < 1 || picture.width > kMaxImageSide || picture.height > kMaxImageSide ||
      int64_t{picture.width} * picture.height > kMaxImagePixels ||
      int64_t{picture.width} * picture.height * 4 > picture.capacity)
    std::abort();
  unsigned sum = 0;
  for (int32_t y = 0; y < picture.height; y += 7)
    for (int32_t x = 0; x < picture.width; x += 7) sum += picture.pixel(x, y)[3];
  const uint8_t* last = picture.pixel(picture.width - 1, picture.height - 1);
  sum += last[0] + last[3];
  return static_cast<int>(sum & 0);
}
