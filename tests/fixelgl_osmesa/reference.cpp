// Runs the matrix call sequences on Mesa's off-screen renderer and prints the
// snapshots on standard output.
#include <GL/osmesa.h>

#include <cstdio>
#include <vector>

#include "sequences.h"

// Mesa keeps a few blocks to the end of the process; under AddressSanitizer
// they would fail this program at exit.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

int main() {
  OSMesaContext ctx = OSMesaCreateContextExt(OSMESA_RGBA, 16, 0, 0, nullptr);
  if (ctx == nullptr) {
    std::fprintf(stderr, "OSMesaCreateContextExt failed\n");
    return 1;
  }
  std::vector<unsigned char> pixels(320 * 240 * 4);
  if (!OSMesaMakeCurrent(ctx, pixels.data(), GL_UNSIGNED_BYTE, 320, 240)) {
    std::fprintf(stderr, "OSMesaMakeCurrent failed\n");
    OSMesaDestroyContext(ctx);
    return 1;
  }
  const std::string text = snapshots_to_text(run_sequences());
  std::fwrite(text.data(), 1, text.size(), stdout);
  OSMesaDestroyContext(ctx);
  return 0;
}
