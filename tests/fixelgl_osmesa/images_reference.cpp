// Runs the image scenes on Mesa's off-screen renderer and writes the frames
// (as RGB565, top row first) and the selection results to standard output.
#include <GL/osmesa.h>

#include <cstdio>
#include <vector>

#include "images_scenes.h"

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

std::vector<unsigned char> thePixels(kImageWidth * kImageHeight * 4);

// Mesa's rows run bottom up; each 8-bit channel is cut to its 565 field.
std::vector<uint16_t> read_mesa_frame() {
  std::vector<uint16_t> frame(kImageWidth * kImageHeight);
  for (int y = 0; y < kImageHeight; ++y) {
    const unsigned char* row = &thePixels[static_cast<size_t>(kImageHeight - 1 - y) * kImageWidth * 4];
    for (int x = 0; x < kImageWidth; ++x) {
      const unsigned char* p = row + x * 4;
      frame[static_cast<size_t>(y) * kImageWidth + x] =
          static_cast<uint16_t>(((p[0] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[2] >> 3));
    }
  }
  return frame;
}

}  // namespace

int main() {
  OSMesaContext ctx = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
  if (ctx == nullptr) {
    std::fprintf(stderr, "OSMesaCreateContextExt failed\n");
    return 1;
  }
  if (!OSMesaMakeCurrent(ctx, thePixels.data(), GL_UNSIGNED_BYTE, kImageWidth, kImageHeight)) {
    std::fprintf(stderr, "OSMesaMakeCurrent failed\n");
    OSMesaDestroyContext(ctx);
    return 1;
  }
  const std::string bytes = scene_results_to_bytes(run_image_scenes(read_mesa_frame));
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  OSMesaDestroyContext(ctx);
  return 0;
}
