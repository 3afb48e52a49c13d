// PNG reading and writing through libpng, with setjmp error returns: a
// damaged or truncated file makes the call fail, never the program.
#include <png.h>

#include <csetjmp>
#include <cstdio>

#include "media/image_files.h"
#include "runtime/file_names.h"

namespace {

// The reader's module state: one file and one libpng reader at a time.
FILE* thePngFile = nullptr;
png_structp thePng = nullptr;
png_infop thePngInfo = nullptr;
int thePngHeight = 0;
int thePngRowBytes = 0;

}  // namespace

void PngReader::close() {
  if (thePng != nullptr) png_destroy_read_struct(&thePng, thePngInfo != nullptr ? &thePngInfo : nullptr, nullptr);
  thePng = nullptr;
  thePngInfo = nullptr;
  if (thePngFile != nullptr) std::fclose(thePngFile);
  thePngFile = nullptr;
  thePngHeight = 0;
  thePngRowBytes = 0;
}

int PngReader::open(const char* file, int* width, int* height, int* row_bytes, int* channels) {
  close();
  if (file == nullptr) return 0;
  thePngFile = fopen_regular(file);
  if (thePngFile == nullptr) return 0;
  thePng = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (thePng == nullptr) return 0;
  thePngInfo = png_create_info_struct(thePng);
  if (thePngInfo == nullptr) return 0;
  if (setjmp(png_jmpbuf(thePng))) return 0;

  png_set_user_limits(thePng, kMaxImageSide, kMaxImageSide);
  png_init_io(thePng, thePngFile);
  png_read_info(thePng, thePngInfo);
  const int colour_type = png_get_color_type(thePng, thePngInfo);
  const int depth = png_get_bit_depth(thePng, thePngInfo);
  if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_expand(thePng);
  if (colour_type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand(thePng);
  if (png_get_valid(thePng, thePngInfo, PNG_INFO_tRNS)) png_set_expand(thePng);
  if (depth == 16) png_set_strip_16(thePng);
  if (depth < 8) png_set_packing(thePng);
  png_set_interlace_handling(thePng);  // interlaced files come out as whole rows
  png_read_update_info(thePng, thePngInfo);

  const int n = png_get_channels(thePng, thePngInfo);
  if (n != 1 && n != 3 && n != 4) return 0;
  const int final_depth = png_get_bit_depth(thePng, thePngInfo);
  if (final_depth != 8) {
    std::printf("File %s has bit depth %d.\n", file, final_depth);
    std::puts("Only bit depth of 8 is supported.");
    return 0;
  }
  const int final_type = png_get_color_type(thePng, thePngInfo);
  if (final_type != PNG_COLOR_TYPE_GRAY && final_type != PNG_COLOR_TYPE_RGB &&
      final_type != PNG_COLOR_TYPE_RGB_ALPHA) {
    std::printf("File %s has unsupported color type.\n", file);
    std::puts("Types GRAY, RGB and RGB_ALPHA are supported.");
    return 0;
  }
  const png_uint_32 w = png_get_image_width(thePng, thePngInfo);
  const png_uint_32 h = png_get_image_height(thePng, thePngInfo);
  if (static_cast<int64_t>(w) * h > kMaxImagePixels) return 0;
  thePngHeight = static_cast<int>(h);
  thePngRowBytes = static_cast<int>(png_get_rowbytes(thePng, thePngInfo));
  *width = static_cast<int>(w);
  *height = thePngHeight;
  *row_bytes = thePngRowBytes;
  *channels = n;
  return thePngHeight != 0 ? 1 : 0;
}

int PngReader::read_rows(uint8_t* buffer, uint8_t** rows) {
  if (thePng == nullptr) return 0;
  for (int i = 0; i < thePngHeight; ++i) rows[i] = buffer + static_cast<size_t>(i) * thePngRowBytes;
  if (setjmp(png_jmpbuf(thePng))) return 0;
  png_read_image(thePng, rows);
  png_read_end(thePng, nullptr);
  return 1;
}

namespace {

// Reads every row of the open file (each pass of an interlaced one) into
// the picture's buffer: row y at data + y * stride + offset.
void read_rows_at(uint8_t* data, size_t stride, size_t offset) {
  const int passes = png_set_interlace_handling(thePng);
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < thePngHeight; ++y) png_read_row(thePng, data + static_cast<size_t>(y) * stride + offset, nullptr);
  png_read_end(thePng, nullptr);
}

// read_rows_at with the error return point: 0 after a libpng error.
int read_rows_into(uint8_t* data, size_t stride, size_t offset) {
  if (setjmp(png_jmpbuf(thePng))) return 0;
  read_rows_at(data, stride, offset);
  return 1;
}

}  // namespace

int RgbaImage::load_png(const char* file, RgbColour key, PictureSizeCheck* check) {
  if (check != nullptr && check->refused) return 0;
  int w = 0, h = 0, row_bytes = 0, channels = 0;
  if (!PngReader::open(file, &w, &h, &row_bytes, &channels)) {
    PngReader::close();
    return 0;
  }
  if (row_bytes != w * channels || (check != nullptr && !check->asks(w, h))) {
    PngReader::close();
    release();
    return 0;
  }
  if (!reserve(w, h)) {
    PngReader::close();
    report_picture_memory(file, w, h);
    return 0;
  }
  // Each row is decoded into the end of its own row of the picture, then
  // widened to four bytes a pixel in place, front to back: pixel x is read
  // before it is written, and writing it never reaches pixel x + 1. So the
  // picture is the only full-size buffer, for interlaced files too.
  const size_t stride = static_cast<size_t>(w) * 4;
  const size_t offset = stride - static_cast<size_t>(row_bytes);
  if (!read_rows_into(data, stride, offset)) {
    PngReader::close();
    release();
    return 0;
  }
  for (int y = 0; y < h; ++y) {
    uint8_t* out = data + static_cast<size_t>(y) * stride;
    const uint8_t* in = out + offset;
    if (channels == 3) {
      for (int x = 0; x < w; ++x, in += 3, out += 4) {
        const uint8_t r = in[0], g = in[1], b = in[2];
        const uint32_t c = r | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
        if (c != key) {
          out[0] = r, out[1] = g, out[2] = b, out[3] = 255;
        } else {
          out[0] = out[1] = out[2] = out[3] = 0;
        }
      }
    } else if (channels == 1) {
      for (int x = 0; x < w; ++x, ++in, out += 4) {
        const uint8_t v = in[0];
        out[0] = out[1] = out[2] = v;
        out[3] = 255;
      }
    }
  }
  PngReader::close();
  return 1;
}

int write_rgba_png(const char* file, const uint32_t* pixels, int width, int height) {
  if (file == nullptr || pixels == nullptr || width <= 0 || height <= 0) return 0;
  FILE* f = std::fopen(file, "wb");
  if (f == nullptr) return 0;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  png_bytep* rows = new png_bytep[static_cast<size_t>(height)];
  for (int i = 0; i < height; ++i) {
    rows[i] = reinterpret_cast<png_bytep>(const_cast<uint32_t*>(pixels + static_cast<size_t>(i) * width));
  }
  if (info == nullptr) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    delete[] rows;
    return 0;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    delete[] rows;
    return 0;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_set_packing(png);
  png_set_bgr(png);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  delete[] rows;
  return std::fclose(f) == 0 ? 1 : 0;
}
