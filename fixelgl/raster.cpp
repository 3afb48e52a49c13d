#include "fixelgl/raster.h"

ZRasterWindow zb_write_window(const ZBufferRecord* zb, const ZRasterWindow*) {
  return {0, 0, zb->width - 1, zb->height - 1};
}
void zb_plot_point(ZBufferRecord*, const ZRasterPoint*, const ZRasterWindow*) {}
void zb_draw_line_flat(ZBufferRecord*, const ZRasterPoint*, const ZRasterPoint*, uint16_t, const ZRasterWindow*) {}
void zb_draw_line_shaded(ZBufferRecord*, const ZRasterPoint*, const ZRasterPoint*, const ZRasterWindow*) {}
void zb_draw_line_flat_depth(ZBufferRecord*, const ZRasterPoint*, const ZRasterPoint*, uint16_t,
                             const ZRasterWindow*) {}
void zb_draw_line_shaded_depth(ZBufferRecord*, const ZRasterPoint*, const ZRasterPoint*, const ZRasterWindow*) {}
void zb_draw_line(ZBufferRecord*, const ZRasterPoint*, const ZRasterPoint*, const ZRasterWindow*) {}
void zb_draw_line_depth(ZBufferRecord*, const ZRasterPoint*, const ZRasterPoint*, const ZRasterWindow*) {}
void zb_raster_triangle_flat(ZBufferRecord*, ZRasterPoint*, ZRasterPoint*, ZRasterPoint*, const ZRasterWindow*) {}
void zb_raster_triangle_smooth(ZBufferRecord*, ZRasterPoint*, ZRasterPoint*, ZRasterPoint*, const ZRasterWindow*) {}
void zb_raster_triangle_textured(ZBufferRecord*, ZRasterPoint*, ZRasterPoint*, ZRasterPoint*,
                                 const ZRasterWindow*) {}
void zb_raster_triangle_textured_perspective(ZBufferRecord*, ZRasterPoint*, ZRasterPoint*, ZRasterPoint*,
                                             const ZRasterWindow*) {}
void zb_use_texture_pixmap(ZBufferRecord* zb, const uint16_t* texels) { zb->current_texture = texels; }
