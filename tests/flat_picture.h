// Pictures of one colour, however large, written without holding their
// pixels: a PNG of one palette entry at one bit a pixel (a 4,096 x 4,096 one
// is about 2 KB) and a BMP of one bit a pixel (2 MB at that size).
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Writes a w x h PNG whose every pixel is (r, g, b); true when written.
inline bool write_flat_png(const std::string& file, uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
  FILE* f = std::fopen(file.c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  std::vector<png_byte> row((w + 7) / 8, 0);
  bool ok = info != nullptr;
  if (ok && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 1, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color entry = {r, g, b};
    png_set_PLTE(png, info, &entry, 1);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_write_info(png, info);
    for (uint32_t y = 0; y < h; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
  } else {
    ok = false;
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0 && ok;
}

// Writes a w x h BMP of one bit a pixel whose every pixel is (r, g, b).
inline bool write_flat_bmp(const std::string& file, uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
  const uint32_t row_bytes = (w + 31) / 32 * 4;
  const uint32_t offset = 54 + 8;
  std::vector<uint8_t> head(offset, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) head[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  head[0] = 'B', head[1] = 'M';
  put32(2, offset + row_bytes * h);
  put32(10, offset);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  head[26] = 1, head[28] = 1;
  head[54] = b, head[55] = g, head[56] = r;  // palette entry 0; entry 1 stays black
  FILE* f = std::fopen(file.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();
  const std::vector<uint8_t> row(row_bytes, 0);
  for (uint32_t y = 0; ok && y < h; ++y) ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
  return std::fclose(f) == 0 && ok;
}
