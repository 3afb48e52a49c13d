// The RgbaImage buffer: sized within the limits, reused when large enough,
// taken with an allocation that does not throw.
#include "media/image_files.h"

#include <cstdio>
#include <cstring>
#include <new>

void report_picture_memory(const char* file, int32_t width, int32_t height) {
  std::printf("# malloc error: %s (%d x %d)\n", file, width, height);
}

void RgbaImage::release() {
  delete[] data;
  data = nullptr;
  width = 0;
  height = 0;
  capacity = 0;
}

bool RgbaImage::reserve(int32_t w, int32_t h) {
  // These limits also protect the int32 product below: at most 16,777,216 pixels times 4 is
  // 67,108,864 bytes.
  if (w < 0 || h < 0 || w > kMaxImageSide || h > kMaxImageSide ||
      static_cast<int64_t>(w) * h > kMaxImagePixels) {
    release();
    return false;
  }
  const int32_t bytes = w * h * 4;
  if (bytes > capacity || data == nullptr) {
    // The old buffer goes before the new one is taken, so the two are never held together; a
    // failed allocation leaves the picture empty.
    release();
    // A size of zero still takes one byte, keeping data non-null on success.
    data = new (std::nothrow) uint8_t[bytes > 0 ? bytes : 1];
    if (data == nullptr) return false;
    capacity = bytes;
  }
  width = w;
  height = h;
  return true;
}

bool RgbaImage::resize(int32_t w, int32_t h) {
  if (!reserve(w, h)) return false;
  if (width > 0 && height > 0) std::memset(data, 0, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  return true;
}
