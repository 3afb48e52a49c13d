// Image files: BMP and PNG pictures decoded into RgbaImage, and the PNG
// writer. (Image565::save_bmp, the 24-bit BMP writer, is declared with Image565.)
//
// Loaders try BMP first and PNG second on the same name; the BMP reader is
// silent for a file that does not begin with "BM". Both readers refuse
// pictures larger than kMaxImageSide on a side or kMaxImagePixels in all, and
// any damaged or truncated file, leaving the picture empty. They open only a
// regular file, by the entry actually opened: a FIFO, device or folder is a
// file that cannot be opened (nothing waits and nothing endless is read).
//
// Memory: the readers learn the size from the header and take the picture's
// buffer (4 bytes a pixel, the one full-size copy: rows are decoded straight
// into it) with an allocation that does not throw before decoding anything.
// When it cannot be had the picture is empty, "# malloc error: <file> (<w> x
// <h>)" is printed and the program goes on. A loader may also be given a
// PictureSizeCheck, asked with the header's size before the decoding; the
// RGB565 loads use it to make sure upper memory holds the converted copy.
//
// The largest picture the console loads: its decoded copy lies in the
// program's heap, 32 MB of lower memory on the console, and its RGB565 copy
// (2 bytes a pixel) in one run of upper memory, whose largest free run is the
// 16 MB below the first reserved window. Both bounds meet at 8 Mpx (2^23
// pixels): 4,096 x 2,048 fills that run as RGB565, and all of the heap
// decoded. So what the program keeps in its heap decides, 256 K pixels less
// for each MB: 3,072 x 2,048 (6 Mpx: 24 MB decoded, 12 MB RGB565) loads
// while the program keeps less than 7 MB of its heap; nothing above 8 Mpx
// (such as 4,096 x 2,049) ever loads. A 4,096 x 4,096 picture (64 MB
// decoded, 32 MB RGB565) is refused as RGB565 before anything is decoded.
#pragma once

#include <cstdint>
#include <cstdio>

#include "media/colour.h"

constexpr int32_t kMaxImageSide = 8192;
constexpr int64_t kMaxImagePixels = 4096 * 4096;

// Asked by a reader with a picture's size, read from its header, before
// anything of it is decoded; false refuses the picture (the reader gives 0).
// A check serves one load: once it refused a picture, or the BMP reader
// refused one for the limits above, it stays refused and a reader given it
// gives 0 at once, without opening the file. So a loader that tries the PNG
// reader after the BMP reader does not hand it a BMP refused for its size.
struct PictureSizeCheck {
  bool (*accepts)(void* context, int32_t width, int32_t height) = nullptr;
  void* context = nullptr;
  bool refused = false;

  bool asks(int32_t width, int32_t height) {
    if (!refused && accepts != nullptr && !accepts(context, width, height)) refused = true;
    return !refused;
  }
};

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
  // released) for a size outside the limits or a buffer that cannot be had.
  bool resize(int32_t w, int32_t h);
  // As resize, without the fill: for the readers, which write every byte.
  bool reserve(int32_t w, int32_t h);
  uint8_t* pixel(int32_t x, int32_t y) { return data + (static_cast<int64_t>(y) * width + x) * 4; }
  const uint8_t* pixel(int32_t x, int32_t y) const {
    return data + (static_cast<int64_t>(y) * width + x) * 4;
  }

  // Reads a BMP file (opened with fopen_case_regular) of 1, 4, 8, 24 or 32
  // bits per pixel. Pixels whose R | G << 8 | B << 16 equals `key` become
  // (0, 0, 0, 0); kNoKeyColour keys nothing. 1 on success; 0 with the picture
  // released otherwise, silently but for the memory message above.
  int load_bmp(const char* file, RgbColour key, PictureSizeCheck* check = nullptr);
  // Reads a PNG file (opened by its exact name, with fopen_regular) of 8-bit
  // grey, RGB or RGBA after expansion. The key applies to RGB pictures only.
  // 1 on success. On failure 0: a file the reader turns away at its header
  // leaves the picture untouched; one refused for its size or whose data is
  // damaged leaves it empty.
  int load_png(const char* file, RgbColour key, PictureSizeCheck* check = nullptr);
};

// The readers' message for a picture whose buffer cannot be had:
// "# malloc error: <file> (<width> x <height>)".
void report_picture_memory(const char* file, int32_t width, int32_t height);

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
