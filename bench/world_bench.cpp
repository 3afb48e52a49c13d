// The world demo's world drawn headless at 320 by 240: frames per second of
// the whole frame (clear, 3D set-up, camera, two lights, the world's six
// meshes), and the share of the frame spent in the 3D engine above the
// renderer (target: under 10 %).
//
// The share is measured by recording one frame's renderer operations into a
// display list and timing its replay, which is the renderer's work alone; the
// rest of a frame's time is the engine's own (scene state, light set-up,
// frame choice, visibility tests, vertex-array set-up).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>

#include "engine3d/object_store.h"
#include "fixelgl/context.h"
#include "fixelgl/gl.h"
#include "fixelgl/render_target.h"
#include "media/graphics.h"
#include "memory/upper_memory.h"
#include "platform/sim/sim_control.h"

namespace {

constexpr int kFramesPerRound = 120;
constexpr int kWorldSlot = 1;

struct World {
  std::unique_ptr<OpenGLRainbows> graphics;
  std::unique_ptr<Rainbows3D> scene;
  bool loaded = false;

  World() {
    gl_stop_renderer();
    sim::reset();
    UpperInit();
    gl_start_renderer(320, 240, theUpperBase + (0x3381000 - 0x2000000));
    graphics = std::make_unique<OpenGLRainbows>();
    graphics->settings.width = 320;
    graphics->settings.height = 240;
    graphics->settings.viewport_w = 320;
    graphics->settings.viewport_h = 240;
    graphics->colour_scale = 1.0f;
    scene = std::make_unique<Rainbows3D>(graphics.get());
    loaded = scene->load_object(BENCH_SOURCE_DIR "/demo/world/world.kvw", kWorldSlot) == 1;
  }
  ~World() {
    scene.reset();
    graphics.reset();
    gl_stop_renderer();
  }

  // One frame of the demo's round, as the demo draws it.
  void frame(int n) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    scene->clear_depth();
    scene->begin_3d(0.5f, 200.0f, 60.0f);
    const double a = 2.0 * M_PI * (n % kFramesPerRound) / kFramesPerRound;
    const float ex = static_cast<float>(12.0 * std::cos(a)), ez = static_cast<float>(12.0 * std::sin(a));
    const float ey = static_cast<float>(3.0 + 1.5 * std::sin(2.0 * a));
    scene->setup_camera(ex, ey, ez, static_cast<float>(ex - 10.0 * std::sin(a) - 2.0 * std::cos(a)), 2.0f,
                        static_cast<float>(ez + 10.0 * std::cos(a) - 2.0 * std::sin(a)));
    scene->set_cull_mode(-1);
    scene->set_light(0, 0x909090, 0, 0, 0, 0, 0, 0, 180, 0);
    scene->set_light(1, 0xC0C0C0, 0, 0, 0, 0.3f, -1, 0.2f, 180, 0);
    scene->draw_object(kWorldSlot, 0, 0, 0, 0);
  }
};

void BM_WorldFrame(benchmark::State& state) {
  World world;
  if (!world.loaded) {
    state.SkipWithError("the demo's world did not load");
    return;
  }
  int n = 0;
  for (auto _ : state) world.frame(n++);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WorldFrame)->Unit(benchmark::kMillisecond);

// Whole frames against the replay of their recorded renderer work, over one
// round; the counter is the engine's share of the frame.
void BM_WorldShareAboveRenderer(benchmark::State& state) {
  World world;
  if (!world.loaded) {
    state.SkipWithError("the demo's world did not load");
    return;
  }
  const unsigned list = static_cast<unsigned>(glGenLists(1));
  double whole = 0, renderer = 0;
  using Clock = std::chrono::steady_clock;
  int n = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    world.frame(n);
    const auto t1 = Clock::now();
    // The same frame recorded, then its operations alone replayed.
    glNewList(list, GL_COMPILE);
    world.frame(n);
    glEndList();
    const auto t2 = Clock::now();
    glCallList(list);
    const auto t3 = Clock::now();
    whole += std::chrono::duration<double>(t1 - t0).count();
    renderer += std::chrono::duration<double>(t3 - t2).count();
    ++n;
  }
  glDeleteLists(static_cast<int>(list), 1);
  state.counters["whole_ms"] = whole * 1000.0 / static_cast<double>(state.iterations());
  state.counters["renderer_ms"] = renderer * 1000.0 / static_cast<double>(state.iterations());
  state.counters["above_renderer_share"] = whole > 0 ? (whole - renderer) / whole : 0;
}
BENCHMARK(BM_WorldShareAboveRenderer)->Unit(benchmark::kMillisecond);

}  // namespace
