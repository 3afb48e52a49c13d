// Font images on any bytes (BMP, else PNG): the font is cut into glyphs that
// lie inside the picture, or stays empty.
#include <cstdlib>
#include <cstring>

#include "fuzz/support/fuzz_support.h"
#include "media/bitmap_font.h"

namespace {

uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::use_upper_memory();  // glyphs live in the simulated console's upper memory
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Large PNG pictures only cost time (see the PNG target).
  if (size >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0) {
    const uint64_t w = be32(data + 16), h = be32(data + 20);
    if (w <= 8192 && h <= 8192 && w * h > 1024 * 1024 && w * h <= 4096 * 4096) return 0;
  }
  static const std::string path = fuzz::scratch_folder() + "/font.bmp";
  fuzz::write_scratch_file("font.bmp", data, size);
  static BitmapFont font;
  if (font.load(path.c_str(), 0xFF00FFu) == 0) {
    if (font.glyph_width != 0 || font.glyph_height != 0) std::abort();
    return 0;
  }
  if (font.glyph_count != 128 && font.glyph_count != 256) std::abort();
  unsigned sum = 0;
  for (int32_t i = 0; i < font.glyph_count; ++i) {
    const Image565& g = font.glyphs[i];
    if (g.empty()) continue;
    if (g.width != font.glyph_width || g.height != font.glyph_height) std::abort();
    // The glyph's buffers hold all of it: read its last pixel and row flag.
    sum += g.pixels[int64_t{g.width} * g.height - 1] + g.row_has_key[g.height - 1];
  }
  return static_cast<int>(sum & 0);
}
