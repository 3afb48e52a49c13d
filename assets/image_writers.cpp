/*
 * Both writers turn a Canvas into a file and write key pixels as an ordinary colour, without any
 * alpha. PNG rows pass through libpng one at a time, while the BMP is built whole in memory and
 * written in one call. The result of fclose counts towards success, since buffered bytes may fail
 * to reach the disk only then.
 */
#include "assets/image_writers.h"

#include <png.h>

#include <cstdio>
#include <vector>

namespace art {

bool write_png(const std::string& path, const Canvas& picture) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Created before setjmp, so that a jump back out of libpng does not skip its destructor.
  std::vector<png_byte> row(static_cast<size_t>(picture.width) * 3);
  // libpng reports an error in the calls below by jumping back to here with a nonzero result, so
  // this one branch cleans up after both failed set-up and failed encoding.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    std::fprintf(stderr, "cannot encode %s\n", path.c_str());
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const Rgb c = picture.at(x, y);
      row[x * 3 + 0] = static_cast<png_byte>(c >> 16);
      row[x * 3 + 1] = static_cast<png_byte>(c >> 8);
      row[x * 3 + 2] = static_cast<png_byte>(c);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

namespace {

// BMP fields are little-endian, so the low byte goes first whatever the byte order of the machine.
void put16(std::vector<unsigned char>& out, unsigned v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}

void put32(std::vector<unsigned char>& out, unsigned v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

}  // namespace

bool write_bmp(const std::string& path, const Canvas& picture) {
  // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16.
  const unsigned row_bytes = (static_cast<unsigned>(picture.width) * 3 + 3) & ~3u;
  const unsigned data_bytes = row_bytes * static_cast<unsigned>(picture.height);
  std::vector<unsigned char> out;
  out.push_back('B');
  out.push_back('M');
  // The pixels follow a 14-byte file header and a 40-byte information header, hence 54.
  put32(out, 54 + data_bytes);
  put32(out, 0);
  put32(out, 54);
  put32(out, 40);
  put32(out, static_cast<unsigned>(picture.width));
  put32(out, static_cast<unsigned>(picture.height));
  put16(out, 1);
  put16(out, 24);
  put32(out, 0);
  put32(out, data_bytes);
  put32(out, 2835);
  put32(out, 2835);
  put32(out, 0);
  put32(out, 0);
  // A positive height in the header means the bottom row is stored first.
  for (int y = picture.height - 1; y >= 0; --y) {
    unsigned written = 0;
    for (int x = 0; x < picture.width; ++x) {
      const Rgb c = picture.at(x, y);
      out.push_back(static_cast<unsigned char>(c));
      out.push_back(static_cast<unsigned char>(c >> 8));
      out.push_back(static_cast<unsigned char>(c >> 16));
      written += 3;
    }
    for (; written < row_bytes; ++written) out.push_back(0);
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  const bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  // fclose stands first so that the file is closed even after a short write.
  return (std::fclose(file) == 0) && ok;
}

}  // namespace art
