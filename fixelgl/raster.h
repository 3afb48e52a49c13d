// The rasteriser: points, lines and triangles written into a z-buffer from
// integer raster points. It never clips geometry; it only skips the writes
// that fall outside its write window (the viewport met with the buffer), so
// every pixel inside keeps the bits it would have without the window.
#pragma once

#include <cstdint>

#include "fixelgl/vertex.h"
#include "fixelgl/zbuffer.h"

// Inclusive pixel rectangle that writes may touch.
struct ZRasterWindow {
  int x0, y0, x1, y1;
};

// The whole buffer, met with *window when one is given.
ZRasterWindow zb_write_window(const ZBufferRecord* zb, const ZRasterWindow* window);

// (r & 0xF800) | ((g >> 5) & 0x07E0) | (b >> 11) on the 32-bit values.
inline uint16_t zb_pack_colour(int32_t r, int32_t g, int32_t b) {
  const uint32_t ur = static_cast<uint32_t>(r), ug = static_cast<uint32_t>(g), ub = static_cast<uint32_t>(b);
  return static_cast<uint16_t>((ur & 0xF800u) | ((ug >> 5) & 0x07E0u) | (ub >> 11));
}

// Every drawer takes an optional write window (null: the whole buffer).
void zb_plot_point(ZBufferRecord* zb, const ZRasterPoint* p, const ZRasterWindow* window = nullptr);

void zb_draw_line_flat(ZBufferRecord* zb, const ZRasterPoint* p1, const ZRasterPoint* p2, uint16_t colour,
                       const ZRasterWindow* window = nullptr);
void zb_draw_line_shaded(ZBufferRecord* zb, const ZRasterPoint* p1, const ZRasterPoint* p2,
                         const ZRasterWindow* window = nullptr);
void zb_draw_line_flat_depth(ZBufferRecord* zb, const ZRasterPoint* p1, const ZRasterPoint* p2, uint16_t colour,
                             const ZRasterWindow* window = nullptr);
void zb_draw_line_shaded_depth(ZBufferRecord* zb, const ZRasterPoint* p1, const ZRasterPoint* p2,
                               const ZRasterWindow* window = nullptr);
void zb_draw_line(ZBufferRecord* zb, const ZRasterPoint* p1, const ZRasterPoint* p2,
                  const ZRasterWindow* window = nullptr);
void zb_draw_line_depth(ZBufferRecord* zb, const ZRasterPoint* p1, const ZRasterPoint* p2,
                        const ZRasterWindow* window = nullptr);

void zb_raster_triangle_flat(ZBufferRecord* zb, ZRasterPoint* p0, ZRasterPoint* p1, ZRasterPoint* p2,
                             const ZRasterWindow* window = nullptr);
void zb_raster_triangle_smooth(ZBufferRecord* zb, ZRasterPoint* p0, ZRasterPoint* p1, ZRasterPoint* p2,
                               const ZRasterWindow* window = nullptr);
void zb_raster_triangle_textured(ZBufferRecord* zb, ZRasterPoint* p0, ZRasterPoint* p1, ZRasterPoint* p2,
                                 const ZRasterWindow* window = nullptr);
// Writes sz and tz into the three points.
void zb_raster_triangle_textured_perspective(ZBufferRecord* zb, ZRasterPoint* p0, ZRasterPoint* p1,
                                             ZRasterPoint* p2, const ZRasterWindow* window = nullptr);

void zb_use_texture_pixmap(ZBufferRecord* zb, const uint16_t* texels);
