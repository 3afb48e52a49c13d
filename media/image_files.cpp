// The RgbaImage buffer: sized within the limits, reused when large enough.
#include "media/image_files.h"

#include <cstring>

void RgbaImage::release() {
  delete[] data;
  data = nullptr;
  width = 0;
  height = 0;
  capacity = 0;
}

bool RgbaImage::resize(int32_t w, int32_t h) {
  if (w < 0 || h < 0 || w > kMaxImageSide || h > kMaxImageSide ||
      static_cast<int64_t>(w) * h > kMaxImagePixels) {
    release();
    return false;
  }
  const int32_t bytes = w * h * 4;
  if (bytes > capacity || data == nullptr) {
    delete[] data;
    data = new uint8_t[bytes > 0 ? bytes : 1];
    capacity = bytes;
  }
  width = w;
  height = h;
  if (bytes > 0) std::memset(data, 0, static_cast<size_t>(bytes));
  return true;
}
