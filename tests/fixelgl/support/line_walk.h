// The line walk as a reference for the rasteriser's suites: every one of a
// line's n + 1 steps taken one at a time, and only the pixels inside the
// window written, as the line drawers would write them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

#include "fixelgl/fixed.h"
#include "fixelgl/raster.h"

enum LineKind { kFlat, kShaded, kFlatDepth, kShadedDepth };

// What a line writes at one pixel: `flat_colour` or its shaded colour,
// depth-tested in the depth kinds.
inline void write_line_pixel(LineKind kind, ZBufferRecord* zb, int64_t x, int64_t y, uint32_t r, uint32_t g,
                             uint32_t b, uint32_t z, uint16_t flat_colour) {
  const uint16_t colour =
      kind == kFlat || kind == kFlatDepth
          ? flat_colour
          : zb_pack_colour(static_cast<int32_t>(r >> 8), static_cast<int32_t>(g >> 8), static_cast<int32_t>(b >> 8));
  uint16_t* pixel = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(zb->colour_buffer) + y * zb->line_size) + x;
  if (kind == kFlat || kind == kShaded) {
    *pixel = colour;
    return;
  }
  uint16_t* depth = zb->depth_buffer + y * zb->width + x;
  const int32_t d = int_sar(static_cast<int32_t>(z), 14);
  if (d >= *depth) {
    *pixel = colour;
    *depth = static_cast<uint16_t>(std::min(d, 0xFFFF));
  }
}

// The line's values on the walk: first end's colour << 8 and depth, and the
// steps (p2 - p1) / n in 32 bits, with n taken as a signed 32-bit count.
struct LineValues {
  uint32_t r, g, b, z, dr = 0, dg = 0, db = 0, dz = 0;
  LineValues(const ZRasterPoint& p1, const ZRasterPoint& p2, int64_t n)
      : r(static_cast<uint32_t>(p1.r) << 8),
        g(static_cast<uint32_t>(p1.g) << 8),
        b(static_cast<uint32_t>(p1.b) << 8),
        z(static_cast<uint32_t>(p1.z)) {
    const int32_t n32 = static_cast<int32_t>(static_cast<uint32_t>(n));
    if (n32 <= 0) return;
    auto step = [n32](int32_t from, int32_t to, unsigned shift) {
      const int32_t diff = static_cast<int32_t>((static_cast<uint32_t>(to) - static_cast<uint32_t>(from)) << shift);
      return static_cast<uint32_t>(diff / n32);
    };
    dr = step(p1.r, p2.r, 8);
    dg = step(p1.g, p2.g, 8);
    db = step(p1.b, p2.b, 8);
    dz = step(p1.z, p2.z, 0);
  }
};

// The uncut walk, one step at a time: all n + 1 pixels are visited and only
// those inside the write window are written.
inline void walk_uncut(LineKind kind, ZBufferRecord* zb, ZRasterPoint p1, ZRasterPoint p2,
                       const ZRasterWindow* window, uint16_t flat_colour) {
  const ZRasterWindow w = zb_write_window(zb, window);
  if (p1.y > p2.y || (p1.y == p2.y && p1.x > p2.x)) std::swap(p1, p2);
  const int64_t dx = int64_t{p2.x} - p1.x, dy = int64_t{p2.y} - p1.y;
  const int64_t adx = dx < 0 ? -dx : dx;
  const int64_t n = std::max(adx, dy);
  LineValues v(p1, p2, n);
  int64_t x = p1.x, y = p1.y;
  const int sx = dx < 0 ? -1 : 1;
  const bool x_major = adx >= dy;
  const int64_t major = x_major ? adx : dy, minor = x_major ? dy : adx;
  int64_t a = 2 * minor - major;
  for (int64_t i = 0; i <= n; ++i) {
    if (x >= w.x0 && x <= w.x1 && y >= w.y0 && y <= w.y1)
      write_line_pixel(kind, zb, x, y, v.r, v.g, v.b, v.z, flat_colour);
    v.r += v.dr, v.g += v.dg, v.b += v.db, v.z += v.dz;
    if (a > 0) {
      x += sx, y += 1;
      a -= 2 * major - 2 * minor;
    } else {
      if (x_major) x += sx; else y += 1;
      a += 2 * minor;
    }
  }
}
