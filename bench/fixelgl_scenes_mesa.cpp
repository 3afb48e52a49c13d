// The scenes of fixelgl_scenes.h on Mesa's off-screen renderer, rendering
// RGB565 at 320 x 240: frames per second of processor time (the process's,
// so that helper threads count too, and a shared machine's other load does
// not), the median of five runs of at least half a second each, one line per
// scene ("mesh 123.4"). The driver comes
// from the environment (GALLIUM_DRIVER, LP_NUM_THREADS). Built and run by
// bench/fixelgl_scenes.sh; Mesa is never linked into the engine.
#include <GL/osmesa.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <vector>

#include "fixelgl_scenes.h"

namespace {

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main() {
  OSMesaContext ctx = OSMesaCreateContextExt(OSMESA_RGB_565, 16, 0, 0, nullptr);
  if (ctx == nullptr) {
    std::fprintf(stderr, "OSMesaCreateContextExt failed\n");
    return 1;
  }
  std::vector<unsigned short> pixels(bench_scenes::kWidth * bench_scenes::kHeight);
  if (!OSMesaMakeCurrent(ctx, pixels.data(), GL_UNSIGNED_SHORT_5_6_5, bench_scenes::kWidth,
                         bench_scenes::kHeight)) {
    std::fprintf(stderr, "OSMesaMakeCurrent failed\n");
    return 1;
  }
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  std::vector<unsigned char> texels = bench_scenes::texture_image();
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 256, 256, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
  bench_scenes::set_up(name);
  glDepthFunc(GL_LEQUAL);
  for (const bench_scenes::Scene& scene : bench_scenes::all_scenes()) {
    // A lit textured mesh in OpenGL modulates the texels by the lit colour
    // (else Mesa would drop the lighting); the quads' texels replace it, as
    // ours always do.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, scene.lit ? GL_MODULATE : GL_REPLACE);
    bench_scenes::draw_frame(scene);  // warm-up: shaders compiled, caches filled
    glFinish();
    std::vector<double> fps;
    for (int run = 0; run < 5; ++run) {
      const double start = cpu_seconds();
      int frames = 0;
      double seconds = 0;
      do {
        bench_scenes::draw_frame(scene);
        glFinish();  // every frame rendered before the next
        ++frames;
        seconds = cpu_seconds() - start;
      } while (seconds < 0.5);
      fps.push_back(frames / seconds);
    }
    std::sort(fps.begin(), fps.end());
    std::printf("%s %.2f\n", scene.name, fps[2]);
  }
  OSMesaDestroyContext(ctx);
  return 0;
}
