// Binary 3D object files: any input loads or is refused without reading or
// writing outside a table; whatever loads builds, saves and loads again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine3d/mesh.h"
#include "fixelgl/gl.h"
#include "fixelgl/render_target.h"
#include "memory/upper_memory.h"
#include "platform/sim/sim_control.h"

namespace {

std::string scratch(const char* what) { return "/tmp/kvq_binary_fuzz_" + std::to_string(getpid()) + what; }

// Replays every display list of the mesh with the arrays enabled: the
// recorded pointers must still name the frames' render vertices.
void call_lists(const MeshObjectX& mesh) {
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  for (int32_t i = 0; i < mesh.display_lists.count; ++i)
    if (mesh.display_lists.items[i] != 0) glCallList(static_cast<unsigned>(mesh.display_lists.items[i]));
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

bool write_file(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;  // the loaders' messages
  // Upper memory and the renderer, as the engine's start-up leaves them.
  sim::reset();
  UpperInit();
  gl_start_renderer(320, 240, theUpperBase + (0x3381000 - 0x2000000));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Only the binary form: inputs without the magic go to the text target.
  if (size < 4 || data[0] != 0x17 || data[1] != 0xB3 || data[2] != 0xC6 || data[3] != 0x00) return 0;
  const std::string input = scratch(".kvq");
  const std::string copy = scratch("_copy.kvq");
  if (!write_file(input, data, size)) return 0;
  MeshObjectX mesh;
  if (mesh.load(input.c_str(), true) == 1) {
    mesh.rebuild_normals(true, true, true);
    mesh.build_render_vertices();
    mesh.compute_bounds();
    call_lists(mesh);
    if (mesh.save_binary(copy.c_str()) != 1) __builtin_trap();
    MeshObjectX again;
    if (again.load(copy.c_str(), false) != 1 || again.frames.count != mesh.frames.count) __builtin_trap();
  }
  std::remove(input.c_str());
  std::remove(copy.c_str());
  return 0;
}
