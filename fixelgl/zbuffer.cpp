/*
 * Keeps a colour buffer and a depth buffer in one record and moves finished pixels out to a
 * caller's memory. Opening or resizing sets the geometry and storage that the fill, clear and
 * export functions then rely on, with an ownership flag deciding whether the colour memory is
 * freed here. Pixels are held as RGB565 in every mode; the mode matters at export, which copies,
 * widens or dithers them. Indexed mode needs its two tables built at opening, because the dithered
 * export looks every pixel up in one of them.
 */
#include "fixelgl/zbuffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fixelgl/fixed.h"
#include "fixelgl/memory.h"

namespace {

constexpr int kPaletteRed = 5, kPaletteGreen = 9, kPaletteBlue = 5;
constexpr int kPaletteSize = kPaletteRed * kPaletteGreen * kPaletteBlue;  // 225
// The index has 15 bits: red level in bits 12 to 14, green in 8 to 11, blue in 3 to 5.
constexpr int kDitherTableSize = 32768;

// Ordered-dither kernel by (y % 4, x % 4), in sixteenths of a palette step.
constexpr int kDitherKernel[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Rounds a line of 2-byte pixels up to a multiple of 4 bytes: width 5 needs 10 bytes and gets 12.
int line_size_for(int width) { return (width * 2 + 3) & ~3; }

// Sizes the depth buffer, whose rows are packed without padding: 5 by 3 takes 30 bytes here, while
// the colour buffer takes 3 * 12 = 36.
uint32_t buffer_bytes(int width, int height) {
  return static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 2u;
}

}  // namespace

// Returns null for an unknown mode or a failed buffer allocation, after releasing what was already
// obtained. The three colour arguments matter only in indexed mode. A non-null frame_buffer stays
// the caller's and must hold height lines of line_size bytes for as long as the record uses it.
ZBufferRecord* zb_open_buffer(int width, int height, int mode, int colour_count, uint8_t* colour_indexes,
                              int* colour_table, void* frame_buffer) {
  auto* zb = static_cast<ZBufferRecord*>(gl_alloc_zeroed_block(sizeof(ZBufferRecord)));
  if (zb == nullptr) return nullptr;
  zb->width = width;
  zb->height = height;
  zb->mode = mode;
  zb->line_size = line_size_for(width);

  switch (mode) {
    case kZbModeIndexed:
      zb_build_dither_tables(zb, colour_count, colour_indexes, colour_table);
      break;
    case kZbModeRgb565:
    case kZbModeRgb32:
    case kZbModeRgb24:
      zb->colour_count = 0;
      break;
    default:
      gl_free_block(zb);
      return nullptr;
  }

  zb->depth_buffer = static_cast<uint16_t*>(gl_alloc_block(buffer_bytes(width, height)));
  if (zb->depth_buffer == nullptr) {
    // Runs for every mode: outside indexed mode both table pointers are still null from the zeroed
    // record, so nothing is freed.
    zb_free_dither_tables(zb);
    gl_free_block(zb);
    return nullptr;
  }

  if (frame_buffer != nullptr) {
    zb->colour_buffer = static_cast<uint16_t*>(frame_buffer);
    zb->colour_buffer_owned = 0;
  } else {
    zb->colour_buffer = static_cast<uint16_t*>(
        gl_alloc_block(static_cast<uint32_t>(height) * static_cast<uint32_t>(zb->line_size)));
    if (zb->colour_buffer == nullptr) {
      gl_free_block(zb->depth_buffer);
      zb_free_dither_tables(zb);
      gl_free_block(zb);
      return nullptr;
    }
    zb->colour_buffer_owned = 1;
  }
  zb->current_texture = nullptr;
  return zb;
}

void zb_close_buffer(ZBufferRecord* zb) {
  if (zb->mode == kZbModeIndexed) zb_free_dither_tables(zb);
  if (zb->colour_buffer_owned) gl_free_block(zb->colour_buffer);
  gl_free_block(zb->depth_buffer);
  gl_free_block(zb);
}

// Neither buffer's old contents are carried over, so the picture has to be cleared or redrawn
// afterwards. The mode and dither tables stay as they were, since they don't depend on the size.
void zb_resize_buffer(ZBufferRecord* zb, void* frame_buffer, int width, int height) {
  // Rounds down to whole groups of four pixels, so 643 becomes 640 and width * 2 needs no line
  // padding.
  width &= ~3;
  zb->width = width;
  zb->height = height;
  zb->line_size = width * 2;

  gl_free_block(zb->depth_buffer);
  zb->depth_buffer = static_cast<uint16_t*>(gl_alloc_required(buffer_bytes(width, height), "the depth buffer"));

  // The flag still describes the old buffer here, so this test must come before the branches below
  // overwrite it.
  if (zb->colour_buffer_owned) gl_free_block(zb->colour_buffer);
  if (frame_buffer != nullptr) {
    zb->colour_buffer = static_cast<uint16_t*>(frame_buffer);
    zb->colour_buffer_owned = 0;
  } else {
    zb->colour_buffer = static_cast<uint16_t*>(gl_alloc_required(
        static_cast<uint32_t>(height) * static_cast<uint32_t>(zb->line_size), "the colour buffer"));
    zb->colour_buffer_owned = 1;
  }
}

void zb_fill_colour(ZBufferRecord* zb, uint16_t pixel) {
  if (zb->width <= 0 || zb->height <= 0) return;
  const size_t line_bytes = static_cast<size_t>(zb->width) * 2;
  auto* first = reinterpret_cast<uint8_t*>(zb->colour_buffer);
  // memset repeats a single byte, so it works only when both halves of the pixel match, as in
  // 0x0000 or 0xFFFF.
  if ((pixel >> 8) == (pixel & 0xFF)) {
    for (int y = 0; y < zb->height; ++y)
      std::memset(first + static_cast<size_t>(y) * static_cast<size_t>(zb->line_size), pixel & 0xFF, line_bytes);
    return;
  }
  // One line pixel by pixel, then copies of it.
  uint16_t* p = zb->colour_buffer;
  for (int x = 0; x < zb->width; ++x) p[x] = pixel;
  for (int y = 1; y < zb->height; ++y)
    std::memcpy(first + static_cast<size_t>(y) * static_cast<size_t>(zb->line_size), first, line_bytes);
}

void zb_fill_depth(ZBufferRecord* zb, uint16_t depth) {
  if (zb->width <= 0 || zb->height <= 0) return;
  const size_t count = static_cast<size_t>(zb->width) * static_cast<size_t>(zb->height);
  if ((depth >> 8) == (depth & 0xFF)) {
    // One call can cover the whole buffer because depth rows have no gaps between them.
    std::memset(zb->depth_buffer, depth & 0xFF, count * 2);
    return;
  }
  for (size_t i = 0; i < count; ++i) zb->depth_buffer[i] = depth;
}

void zb_clear_buffers(ZBufferRecord* zb, int clear_depth, int depth, int clear_colour, int r, int g, int b) {
  // Only the low 16 bits of depth survive the cast, so 65,536 would clear to 0.
  if (clear_depth) zb_fill_depth(zb, static_cast<uint16_t>(depth));
  if (clear_colour) {
    // Keeps the top 5, 6 and 5 bits: r = 0xFFFF, g = 0x8000, b = 0 gives 0xF800 | (32 << 5) =
    // 0xFC00. Only red is masked, so g and b must stay within 0 to 65,535 or they spill into the
    // neighbouring fields.
    const uint32_t pixel = (static_cast<uint32_t>(r) & 0xF800u) | (static_cast<uint32_t>(int_sar(g, 10)) << 5) |
                           static_cast<uint32_t>(int_sar(b, 11));
    zb_fill_colour(zb, static_cast<uint16_t>(pixel));
  }
}

// line_size is the destination's line length in bytes at two bytes a pixel, whatever the mode.
// Halving it gives the pixels per line, which the other formats scale by their own pixel size.
void zb_export_pixels(ZBufferRecord* zb, void* buffer, int line_size) {
  const int width = zb->width;
  const int steps = width / 4 > 0 ? width / 4 : 1;
  const auto* src_line = reinterpret_cast<const uint8_t*>(zb->colour_buffer);
  switch (zb->mode) {
    case kZbModeRgb565: {
      auto* dst = static_cast<uint8_t*>(buffer);
      for (int y = 0; y < zb->height; ++y, src_line += zb->line_size, dst += line_size)
        std::memcpy(dst, src_line, static_cast<size_t>(width) * 2);
      break;
    }
    case kZbModeIndexed:
      zb_copy_dithered(zb, static_cast<uint8_t*>(buffer), line_size / 2);
      break;
    case kZbModeRgb32: {
      auto* dst = static_cast<uint32_t*>(buffer);
      for (int y = 0; y < zb->height; ++y, src_line += zb->line_size, dst += line_size / 2) {
        const auto* src = reinterpret_cast<const uint16_t*>(src_line);
        for (int i = 0; i < steps * 4; ++i) {
          const uint32_t p = src[i];
          // Moves each field to the top of its byte and leaves the low bits zero, so white 0xFFFF
          // becomes 0xF8FCF8.
          dst[i] = ((p & 0xF800) << 8) | ((p & 0x7E0) << 5) | ((p & 0x1F) << 3);
        }
      }
      break;
    }
    case kZbModeRgb24: {
      auto* dst = static_cast<uint8_t*>(buffer);
      for (int y = 0; y < zb->height; ++y, src_line += zb->line_size, dst += 3 * (line_size / 2)) {
        const auto* src = reinterpret_cast<const uint16_t*>(src_line);
        for (int i = 0; i < steps * 4; ++i) {
          const uint32_t p = src[i];
          dst[3 * i + 0] = static_cast<uint8_t>((p & 0xF800) >> 8);
          dst[3 * i + 1] = static_cast<uint8_t>((p & 0x7E0) >> 3);
          dst[3 * i + 2] = static_cast<uint8_t>((p & 0x1F) << 3);
        }
      }
      break;
    }
    default:
      break;
  }
}

void zb_copy_dithered(ZBufferRecord* zb, uint8_t* buffer, int line_size) {
  const auto* src_line = reinterpret_cast<const uint8_t*>(zb->colour_buffer);
  for (int y = 0; y < zb->height; ++y, src_line += zb->line_size, buffer += line_size) {
    const auto* src = reinterpret_cast<const uint16_t*>(src_line);
    for (int x = 0; x < zb->width; ++x) {
      // Ordered dither: level = floor(v * (levels - 1) / 31 + kernel / 16), so
      // 0 stays 0 and 31 reaches the top level under every kernel entry.
      const int k = kDitherKernel[y & 3][x & 3];
      const int p = src[x];
      const int r = (((p >> 11) & 0x1F) * (kPaletteRed - 1) * 16 + k * 31) / (31 * 16);
      // Green's lowest bit is dropped so that all three channels run from 0 to 31. For red 16, the
      // formula gives 1,024 / 496 = 2 at kernel 0 and 1,489 / 496 = 3 at kernel 15.
      const int g = (((p >> 6) & 0x1F) * (kPaletteGreen - 1) * 16 + k * 31) / (31 * 16);
      const int b = ((p & 0x1F) * (kPaletteBlue - 1) * 16 + k * 31) / (31 * 16);
      const int index = (r << 12) | (g << 8) | (b << 3);
      buffer[x] = zb->dither_table[index & (kDitherTableSize - 1)];
    }
  }
}

// Works in groups of four pixels: a count of 10 fills 8, and a count below 4 fills 4, so p needs
// room for at least 12 bytes.
void zb_fill_rgb24(uint8_t* p, int c0, int c1, int c2, int count) {
  int steps = count / 4;
  if (steps < 1) steps = 1;
  for (int i = 0; i < steps * 4; ++i) {
    p[3 * i + 0] = static_cast<uint8_t>(c0);
    p[3 * i + 1] = static_cast<uint8_t>(c1);
    p[3 * i + 2] = static_cast<uint8_t>(c2);
  }
}

// Ends the process when fewer than 225 colours are offered. The caller's colour_table must hold
// colour_count ints: it is zeroed, then receives the same palette as the record's own copy.
void zb_build_dither_tables(ZBufferRecord* zb, int colour_count, uint8_t* colour_indexes, int* colour_table) {
  if (colour_count <= kPaletteSize - 1) {
    static const char kMessage[] = "zdither: not enough colors\n";
    std::fwrite(kMessage, 1, sizeof kMessage - 1, stderr);
    std::exit(1);
  }
  std::memset(colour_table, 0, sizeof(int) * static_cast<size_t>(colour_count));
  zb->colour_count = colour_count;
  zb->colour_table = static_cast<int*>(
      gl_alloc_required(static_cast<uint32_t>(sizeof(int)) * static_cast<uint32_t>(colour_count), "the palette"));

  for (int r = 0; r < kPaletteRed; ++r)
    for (int g = 0; g < kPaletteGreen; ++g)
      for (int b = 0; b < kPaletteBlue; ++b) {
        // Blue varies fastest: 5 entries per green step and 9 * 5 = 45 per red step. Levels (2, 4,
        // 2) give entry 112 and colour 0x7F7F7F.
        const int entry = r * 45 + g * 5 + b;
        const int colour = ((r * 255 / 4) << 16) | ((g * 255 / 8) << 8) | (b * 255 / 4);
        zb->colour_table[entry] = colour;
        colour_table[entry] = colour;
      }

  zb->dither_table = static_cast<uint8_t*>(gl_alloc_required(kDitherTableSize, "the dither table"));
  for (int i = 0; i < kDitherTableSize; ++i) {
    // Unpacks the same bit layout that zb_copy_dithered packs, so both must change together. Bits
    // 0 to 2, 6 and 7 are ignored here.
    const int r = (i >> 12) & 7, g = (i >> 8) & 15, b = (i >> 3) & 7;
    zb->dither_table[i] = colour_indexes[r * 45 + g * 5 + b];
  }
}

// Clearing the pointers makes a second call harmless.
void zb_free_dither_tables(ZBufferRecord* zb) {
  if (zb->colour_table != nullptr) gl_free_block(zb->colour_table);
  if (zb->dither_table != nullptr) gl_free_block(zb->dither_table);
  zb->colour_table = nullptr;
  zb->dither_table = nullptr;
}
