// The engine's own BMP reader (1, 4, 8, 24 and 32 bits per pixel, rows bottom
// up) and its 24-bit BMP writer.
//
// Every header field is checked before it is used: a file whose sizes,
// offsets or formats do not add up is refused like an unreadable one, and
// nothing is read outside what the file holds.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "media/image565.h"
#include "media/image_files.h"
#include "runtime/file_names.h"
#include "runtime/file_replacement.h"

namespace {

constexpr int64_t kFileHeaderBytes = 14;

uint32_t u32_at(const uint8_t* p) {
  return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t u16_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void put_u32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
void put_u16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

bool read_at(FILE* f, int64_t offset, void* out, size_t bytes) {
  return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0 && std::fread(out, 1, bytes, f) == bytes;
}

// The information header sizes this reader knows: the plain one and its
// successors, which only add fields after the first 40 bytes.
bool known_header_size(uint32_t size) {
  return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// Decodes an opened BMP file into `image`; false for anything refused.
bool decode_bmp(FILE* f, const char* file, RgbColour key, PictureSizeCheck* check, RgbaImage* image) {
  if (fseeko(f, 0, SEEK_END) != 0) return false;
  const int64_t file_size = ftello(f);
  uint8_t header[kFileHeaderBytes + 52];
  if (file_size < kFileHeaderBytes + 40 || !read_at(f, 0, header, kFileHeaderBytes + 4)) return false;
  if (header[0] != 'B' || header[1] != 'M') return false;
  const int64_t data_offset = u32_at(header + 10);
  const uint32_t info_size = u32_at(header + 14);
  if (!known_header_size(info_size)) return false;
  const size_t fields = info_size >= 52 ? 52 : 40;  // the plain fields plus the colour masks
  if (!read_at(f, kFileHeaderBytes, header + kFileHeaderBytes, fields)) return false;

  const int64_t width = static_cast<int32_t>(u32_at(header + 18));
  // A negative height counts as its absolute value: such a file is still read
  // as if its rows were bottom up, so it comes out upside down.
  const int64_t raw_height = static_cast<int32_t>(u32_at(header + 22));
  const int64_t height = raw_height < 0 ? -raw_height : raw_height;
  const uint16_t planes = u16_at(header + 26);
  const uint16_t bits = u16_at(header + 28);
  const uint32_t compression = u32_at(header + 30);
  if (width < 1 || height < 1 || planes != 1) return false;
  if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels) {
    if (check != nullptr) check->refused = true;
    return false;
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;

  // Uncompressed only; 32-bit files may name their channel masks, as long as
  // they are the plain B, G, R byte order.
  int64_t after_header = kFileHeaderBytes + info_size;
  if (compression == 3) {
    if (bits != 32) return false;
    uint8_t masks[12];
    if (info_size >= 52) {
      std::memcpy(masks, header + 54, 12);
    } else {
      if (!read_at(f, after_header, masks, 12)) return false;
      after_header += 12;
    }
    if (u32_at(masks) != 0xFF0000u || u32_at(masks + 4) != 0xFF00u || u32_at(masks + 8) != 0xFFu) return false;
  } else if (compression != 0) {
    return false;
  }
  if (data_offset < after_header || data_offset > file_size) return false;

  // The palette is what lies between the headers and the pixel data (the
  // colour count is not consulted), at most 2^bits entries; an index beyond
  // it reads as black.
  uint8_t palette[256 * 4];
  std::memset(palette, 0, sizeof palette);
  if (bits <= 8) {
    int64_t entries = (data_offset - after_header) / 4;
    if (entries > (int64_t{1} << bits)) entries = int64_t{1} << bits;
    if (entries > 0 && !read_at(f, after_header, palette, static_cast<size_t>(entries) * 4)) return false;
  }

  const int64_t row_bytes = (bits * width + 31) / 32 * 4;
  const int64_t data_bytes = row_bytes * height;
  if (data_offset + data_bytes > file_size) return false;
  const int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
  if (check != nullptr && !check->asks(w, h)) return false;

  // The file's rows are read one at a time (bottom up, as they lie in the
  // file): the picture is the only full-size buffer.
  uint8_t* row = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(row_bytes)));
  if (row == nullptr || !image->reserve(w, h)) {
    std::free(row);
    report_picture_memory(file, w, h);
    return false;
  }
  bool complete = fseeko(f, static_cast<off_t>(data_offset), SEEK_SET) == 0;
  for (int64_t y = height - 1; y >= 0; --y) {
    complete = std::fread(row, 1, static_cast<size_t>(row_bytes), f) == static_cast<size_t>(row_bytes);
    if (!complete) break;
    for (int64_t x = 0; x < width; ++x) {
      uint8_t r, g, b;
      if (bits <= 8) {
        unsigned index;
        if (bits == 8) {
          index = row[x];
        } else if (bits == 4) {
          index = (row[x >> 1] >> ((x & 1) != 0 ? 0 : 4)) & 0x0F;
        } else {
          index = (row[x >> 3] >> (7 - (x & 7))) & 0x01;
        }
        const uint8_t* entry = palette + index * 4;
        b = entry[0], g = entry[1], r = entry[2];
      } else {
        const uint8_t* p = row + x * (bits / 8);
        b = p[0], g = p[1], r = p[2];
      }
      uint8_t* out = image->pixel(static_cast<int32_t>(x), static_cast<int32_t>(y));
      const uint32_t c = r | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
      if (c != key) {
        out[0] = r, out[1] = g, out[2] = b, out[3] = 255;
      } else {
        out[0] = out[1] = out[2] = out[3] = 0;
      }
    }
  }
  std::free(row);
  return complete;
}

}  // namespace

int RgbaImage::load_bmp(const char* file, RgbColour key, PictureSizeCheck* check) {
  FILE* f = file != nullptr && (check == nullptr || !check->refused) ? fopen_case_regular(file) : nullptr;
  const bool ok = f != nullptr && decode_bmp(f, file, key, check, this);
  if (f != nullptr) std::fclose(f);
  if (!ok) release();
  return ok ? 1 : 0;
}

int Image565::save_bmp(const char* file) const {
  if (file == nullptr || file[0] == '\0') return 0;
  // The picture goes to a new file beside the target, renamed over it once
  // it is whole: a failed write keeps the old picture, and a target that is
  // no regular file (a FIFO, a folder) or may not be written is refused. A
  // link at the name is replaced, never written through.
  FileReplacement out;
  if (!out.open(file)) {
    std::printf("can't write to file: %s\n", file);
    std::printf("can't open out file %s\n", file);
    return 0;
  }
  // An image without pixels is written as the empty picture it stands for.
  const uint32_t w = pixels != nullptr ? static_cast<uint32_t>(width) : 0;
  const uint32_t h = pixels != nullptr ? static_cast<uint32_t>(height) : 0;
  const uint32_t row_bytes = (w * 3 + 3) & ~3u;
  uint8_t head[54] = {'B', 'M'};
  put_u32(head + 2, 54 + row_bytes * h);
  put_u32(head + 10, 54);
  put_u32(head + 14, 40);
  put_u32(head + 18, w);
  put_u32(head + 22, h);
  put_u16(head + 26, 1);
  put_u16(head + 28, 24);
  put_u32(head + 38, 10000);
  put_u32(head + 42, 10000);

  const size_t body_bytes = static_cast<size_t>(row_bytes) * h;
  // Memory for the rows may not be had for a large picture: the save fails
  // and the old picture stays.
  uint8_t* body = new (std::nothrow) uint8_t[body_bytes > 0 ? body_bytes : 1];
  if (body == nullptr) {
    std::printf("can't write to file: %s\n", file);
    return 0;
  }
  std::memset(body, 0, body_bytes);
  for (uint32_t j = 0; j < h; ++j) {
    const Rgb565* src = pixels + static_cast<size_t>(h - 1 - j) * w;
    uint8_t* out = body + static_cast<size_t>(j) * row_bytes;
    for (uint32_t x = 0; x < w; ++x) {
      const RgbColour c = rgb565_to_rgb(src[x]);
      out[3 * x] = static_cast<uint8_t>(c >> 16);
      out[3 * x + 1] = static_cast<uint8_t>(c >> 8);
      out[3 * x + 2] = static_cast<uint8_t>(c);
    }
  }
  const bool written = out.write(head, sizeof head) && out.write(body, body_bytes);
  delete[] body;
  return written && out.commit() ? 1 : 0;
}
