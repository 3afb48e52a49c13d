// Lines on the 320 x 240 buffer: one across the whole screen against lines
// whose far end lies around 10^9 pixels away, drawn by the rasteriser and
// through the line clipper. A far line is walked only inside the write
// window, so it should cost about what the screen-wide line costs.
#include <benchmark/benchmark.h>

#include "fixelgl/clip.h"
#include "fixelgl/context.h"
#include "fixelgl/raster.h"
#include "fixelgl/render_target.h"
#include "fixelgl/vertex.h"
#include "memory/upper_memory.h"
#include "platform/sim/sim_control.h"

namespace {

void start_renderer() {
  gl_stop_renderer();
  sim::reset();
  UpperInit();
  gl_start_renderer(320, 240, theUpperBase + (0x3381000 - 0x2000000));
  gl_update_viewport_transform(theGLContext);
  theGLContext->viewport.stale = 0;
}

ZRasterPoint point(int x, int y, int r, int g, int b) {
  ZRasterPoint p{};
  p.x = x;
  p.y = y;
  p.z = 20000 << 14;
  p.r = r;
  p.g = g;
  p.b = b;
  return p;
}

void raster_line(benchmark::State& state, const ZRasterPoint& a, const ZRasterPoint& b) {
  start_renderer();
  ZBufferRecord* zb = theGLContext->zbuffer;
  const ZRasterWindow w = gl_raster_window(theGLContext);
  for (auto _ : state) {
    zb_draw_line_shaded_depth(zb, &a, &b, &w);
    benchmark::ClobberMemory();
  }
  gl_stop_renderer();
}

void BM_RasterLineAcrossTheScreen(benchmark::State& state) {
  raster_line(state, point(0, 20, 0xF800, 0, 0), point(319, 220, 0, 0xFFFF, 0xF800));
}
BENCHMARK(BM_RasterLineAcrossTheScreen);

void BM_RasterLineWithAnEndFarOutside(benchmark::State& state) {
  // Crosses the screen; the uncut walk would take 10^9 steps.
  raster_line(state, point(-1000000000, 300000000, 0xF800, 0, 0), point(160, 120, 0, 0xFFFF, 0xF800));
}
BENCHMARK(BM_RasterLineWithAnEndFarOutside);

void BM_RasterLineFarOutsideOnly(benchmark::State& state) {
  // Never enters the screen: nothing is walked at all.
  raster_line(state, point(-1000000000, -5, 0xF800, 0, 0), point(1000000000, -400, 0, 0xFFFF, 0xF800));
}
BENCHMARK(BM_RasterLineFarOutsideOnly);

sll fixed(double v) { return static_cast<sll>(v * 4294967296.0); }

GLVertexRecord vertex(double x, double y, double z, double w) {
  GLVertexRecord v{};
  v.clip = {fixed(x), fixed(y), fixed(z), fixed(w)};
  v.colour = {fixed(1.0), fixed(1.0), fixed(1.0), fixed(1.0)};
  v.clip_code = gl_clip_code(&v.clip);
  if (v.clip_code == 0) gl_project_vertex_to_window(theGLContext, &v);
  return v;
}

void clipped_line(benchmark::State& state, double x1, double y1, double w1, double x2, double y2, double w2) {
  start_renderer();
  GLContext* c = theGLContext;
  GLVertexRecord a = vertex(x1, y1, 0, w1), b = vertex(x2, y2, 0, w2);
  for (auto _ : state) {
    gl_render_line(c, &a, &b);
    benchmark::ClobberMemory();
  }
  gl_stop_renderer();
}

void BM_ClippedLineAcrossTheScreen(benchmark::State& state) { clipped_line(state, -3, -0.6, 1, 3, 0.8, 1); }
BENCHMARK(BM_ClippedLineAcrossTheScreen);

void BM_ClippedLineFromFarOutside(benchmark::State& state) {
  // An end 2^30 clip units out: the coarse clip parameter leaves a raster
  // end about 1.4 * 10^9 pixels away, and the line still crosses the screen.
  clipped_line(state, 1073741824.0, -0.43985193967819214, 0.74342835182324052, -0.075776159763336182,
               0.61653374414891005, 1);
}
BENCHMARK(BM_ClippedLineFromFarOutside);

}  // namespace
