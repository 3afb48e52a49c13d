// Frames per second of the three scenes of fixelgl_scenes.h on the engine's
// renderer at 320 x 240 (one frame per iteration; items per second = frames
// per second). bench/fixelgl_scenes.sh runs this beside the same scenes on
// Mesa's softpipe and one-thread llvmpipe and prints the ratios.
#include <benchmark/benchmark.h>

#include "fixelgl/gl.h"
#include "fixelgl/render_target.h"
#include "memory/upper_memory.h"
#include "platform/sim/sim_control.h"
// clang-format off
#include "fixelgl_scenes.h"
// clang-format on

namespace {

void start_renderer() {
  gl_stop_renderer();
  sim::reset();
  UpperInit();
  gl_start_renderer(bench_scenes::kWidth, bench_scenes::kHeight, theUpperBase + (0x3381000 - 0x2000000));
  unsigned int name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, static_cast<int>(name));
  std::vector<unsigned char> texels = bench_scenes::texture_image();
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 256, 256, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
  bench_scenes::set_up(name);
}

void BM_Scene(benchmark::State& state, int index) {
  start_renderer();
  const bench_scenes::Scene scene = bench_scenes::all_scenes()[index];
  for (auto _ : state) {
    bench_scenes::draw_frame(scene);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  gl_stop_renderer();
}
BENCHMARK_CAPTURE(BM_Scene, mesh, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Scene, quads, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Scene, small, 2)->Unit(benchmark::kMillisecond);

}  // namespace
