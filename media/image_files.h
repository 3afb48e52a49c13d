// Image files: BMP and PNG pictures decoded into RgbaImage, and the PNG
// writer. (Image565::save_bmp, the 24-bit BMP writer, is declared with Image565.)
//
// Loaders try BMP first and PNG second on the same name; the BMP reader is
// silent for a file that does not begin with "BM". Both readers refuse
// pictures larger than kMaxImageSide on a side or kMaxImagePixels in all, and
// any damaged or truncated file, leaving the picture empty.
#pragma once

#include <cstdint>
#include <cstdio>

#include "media/colour.h"

constexpr int32_t kMaxImageSide = 8192;
constexpr int64_t kMaxImagePixels = 4096 * 4096;

// A decoded picture: width * height pixels of four bytes R, G, B, A, rows top
// down. The buffer is reused when its capacity suffices and is freed by
// release() or the destructor.
struct RgbaImage {
  int32_t width = 0;
  int32_t height = 0;
  uint8_t* data = nullptr;
  int32_t capacity = 0;  // bytes allocated for data

  RgbaImage() = default;
  ~RgbaImage() { release(); }
  RgbaImage(const RgbaImage&) = delete;
  RgbaImage& operator=(const RgbaImage&) = delete;

  // Frees the buffer; width, height and capacity become 0.
  void release();
  // Sizes the picture to w x h (within the limits above) and fills it with
  // zeros, keeping the buffer when it is large enough. false (picture
  // released) for a size outside the limits.
  bool resize(int32_t w, int32_t h);
  uint8_t* pixel(int32_t x, int32_t y) { return data + (static_cast<int64_t>(y) * width + x) * 4; }
  const uint8_t* pixel(int32_t x, int32_t y) const {
    return data + (static_cast<int64_t>(y) * width + x) * 4;
  }

  // Reads a BMP file (opened with fopen_case) of 1, 4, 8, 24 or 32 bits per
  // pixel. Pixels whose R | G << 8 | B << 16 equals `key` become (0, 0, 0, 0);
  // kNoKeyColour keys nothing. 1 on success; 0, silently and with the picture
  // released, otherwise.
  int load_bmp(const char* file, RgbColour key);
  // Reads a PNG file (opened by its exact name) of 8-bit grey, RGB or RGBA
  // after expansion. The key applies to RGB pictures only. 1 on success; on
  // failure 0 and the picture untouched.
  int load_png(const char* file, RgbColour key);
};

// The PNG reader: one file at a time, module state (not re-entrant).
struct PngReader {
  // Opens and checks `file`; the out values describe the rows read_rows will
  // give. 1 on success.
  static int open(const char* file, int* width, int* height, int* row_bytes, int* channels);
  // Reads all rows: row i goes to buffer + i * row bytes, recorded in rows[i].
  // 1 on success, 0 after a libpng error (damaged or truncated data).
  static int read_rows(uint8_t* buffer, uint8_t** rows);
  // Releases the libpng structures and closes the file.
  static void close();
};

// Writes width x height pixels as an 8-bit RGBA PNG; each pixel is a 32-bit
// word whose bytes in memory are B, G, R, A. 1 on success.
int write_rgba_png(const char* file, const uint32_t* pixels, int width, int height);
