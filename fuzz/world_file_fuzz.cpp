// World files: any input fills an object slot without reading or writing
// outside a list, in bounded time and memory. The folder holds a binary and
// a text object file and a small BMP image for the input to name.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine3d/object_store.h"
#include "engine3d/world_file.h"
#include "fixelgl/render_target.h"
#include "memory/upper_memory.h"
#include "platform/sim/sim_control.h"

namespace {

std::string theFolder;
std::unique_ptr<Rainbows3D> theStore;

bool write_file(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

void put32(std::string& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
}

// A 2 x 2, 24-bit BMP.
std::string small_bmp() {
  std::string out = "BM";
  put32(out, 54 + 16);
  put32(out, 0);
  put32(out, 54);
  put32(out, 40);
  put32(out, 2);
  put32(out, 2);
  out += std::string("\x01\x00\x18\x00", 4);
  put32(out, 0);
  put32(out, 16);
  put32(out, 2835);
  put32(out, 2835);
  put32(out, 0);
  put32(out, 0);
  out += std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00", 8);  // two pixels and padding
  out += std::string("\x00\x00\xFF\xFF\xFF\xFF\x00\x00", 8);
  return out;
}

void remove_folder() {
  for (const char* name : {"/a.kvq", "/b.kvq", "/t.bmp", "/w.kvw"}) std::remove((theFolder + name).c_str());
  rmdir(theFolder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;  // the loaders' messages
  // Upper memory and the renderer, as the engine's start-up leaves them, so
  // that textures and display lists are made.
  sim::reset();
  UpperInit();
  gl_start_renderer(320, 240, theUpperBase + (0x3381000 - 0x2000000));
  theFolder = "/tmp/world_file_fuzz_" + std::to_string(getpid());
  mkdir(theFolder.c_str(), 0700);
  std::atexit(remove_folder);
  theStore = std::make_unique<Rainbows3D>(nullptr);
  theStore->make_cube(0, 2);
  theStore->slots[0].meshes.items[0].save_binary((theFolder + "/a.kvq").c_str());
  write_file(theFolder + "/b.kvq", "KVQA 1.1 1 0 0 1 255 0 0 4 0 0 1 0 2 0 3 0 1 4 0 0 0 0 0 1 1 0 0 0 0 1 1 1 0 0 0 1 0 1 0 0 0 1");
  write_file(theFolder + "/t.bmp", small_bmp());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The store recognises a world by its signature; put it in front.
  const std::string world = theFolder + "/w.kvw";
  if (!write_file(world, ";KVW" + std::string(reinterpret_cast<const char*>(data), size))) return 0;
  if (theStore->load_object(world.c_str(), 1) != 1) __builtin_trap();
  const ObjectSlot& slot = theStore->slots[1];
  if (slot.world != 1 || slot.loaded != 1) __builtin_trap();
  theStore->slots[1].release();
  return 0;
}
