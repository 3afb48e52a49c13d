// glClear of the 320 x 240 colour and depth buffers against memset of the
// same bytes (target: glClear within 1.5 times the memset).
#include <benchmark/benchmark.h>

#include <cstring>

#include "fixelgl/context.h"
#include "fixelgl/gl.h"
#include "fixelgl/render_target.h"
#include "fixelgl/zbuffer.h"
#include "memory/upper_memory.h"
#include "platform/sim/sim_control.h"

namespace {

constexpr size_t kBufferBytes = 320 * 240 * 2;

void start_renderer() {
  gl_stop_renderer();
  sim::reset();
  UpperInit();
  gl_start_renderer(320, 240, theUpperBase + (0x3381000 - 0x2000000));
}

void BM_glClearColourAndDepth(benchmark::State& state) {
  start_renderer();
  glClearColor(0.3f, 0.5f, 0.7f, 1.0f);  // a pixel whose two bytes differ
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kBufferBytes);
  gl_stop_renderer();
}
BENCHMARK(BM_glClearColourAndDepth);

void BM_MemsetSameBytes(benchmark::State& state) {
  start_renderer();
  ZBufferRecord* zb = theGLContext->zbuffer;
  for (auto _ : state) {
    std::memset(zb->colour_buffer, 0x5A, kBufferBytes);
    std::memset(zb->depth_buffer, 0, kBufferBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kBufferBytes);
  gl_stop_renderer();
}
BENCHMARK(BM_MemsetSameBytes);

}  // namespace
