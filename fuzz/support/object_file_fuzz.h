// Shared by the two 3D object-file targets (binary and text forms).
#pragma once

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

namespace object_file_fuzz {

inline std::string scratch(const char* target, const char* what) {
  return std::string("/tmp/") + target + "_" + std::to_string(getpid()) + what;
}

// Replays every display list of the mesh with the arrays enabled: the
// recorded pointers must still name the frames' render vertices.
inline void call_lists(const MeshObjectX& mesh) {
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  for (int32_t i = 0; i < mesh.display_lists.count; ++i)
    if (mesh.display_lists.items[i] != 0) glCallList(static_cast<unsigned>(mesh.display_lists.items[i]));
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

inline bool write_file(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// Upper memory and the renderer, as the engine's start-up leaves them; the
// loaders' messages go nowhere.
inline int start_renderer() {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
  sim::reset();
  UpperInit();
  gl_start_renderer(320, 240, theUpperBase + (0x3381000 - 0x2000000));
  return 0;
}

// Loads the input as an object file of the given form; whatever loads is
// built, its lists replayed, and it is saved and loaded again (a failed round
// trip stops the fuzzer).
inline int fuzz_object_file(const char* target, const uint8_t* data, size_t size, bool binary) {
  const std::string input = scratch(target, ".kvq");
  const std::string copy = scratch(target, "_copy.kvq");
  if (!write_file(input, data, size)) return 0;
  MeshObjectX mesh;
  if (mesh.load(input.c_str(), binary) == 1) {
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

// The binary form's magic.
inline bool has_binary_magic(const uint8_t* data, size_t size) {
  return size >= 4 && data[0] == 0x17 && data[1] == 0xB3 && data[2] == 0xC6 && data[3] == 0x00;
}

}  // namespace object_file_fuzz
