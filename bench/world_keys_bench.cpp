// World files of 10^3 to 10^5 keys (a document's budget holds about 170,000
// short keys; past it a world is read in part): the time to read one as an
// INI document,
// and to load it as a world (its meshes name a file that is missing, so the
// time is the keys' and not the meshes'), with and without the texture keys
// "ta" and "tb" of every mesh. The time should grow with the keys, not with
// their square.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine3d/object_store.h"
#include "engine3d/world_file.h"
#include "runtime/ini_file.h"

namespace {

// A scratch folder holding one world of about `keys` keys in section
// "objects": the count, then for every mesh its name and, when asked, its
// two texture numbers.
class WorldOfKeys {
 public:
  WorldOfKeys(int64_t keys, bool texture_keys) {
    char pattern[] = "/tmp/world_keys_bench_XXXXXX";
    if (mkdtemp(pattern) != nullptr) folder_ = pattern;
    path_ = folder_ + "/many.kvw";
    const int64_t per_mesh = texture_keys ? 3 : 1;
    meshes_ = (keys - 1) / per_mesh;
    std::string text = ";KVW\n[textures]\ncount=0\n[objects]\ncount=" + std::to_string(meshes_) + "\n";
    for (int64_t k = 1; k <= meshes_; ++k) {
      const std::string n = std::to_string(k);
      text += n + "=none.kvq\n";
      if (texture_keys) text += n + "ta=1\n" + n + "tb=2\n";
    }
    if (FILE* f = std::fopen(path_.c_str(), "wb")) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
  }
  ~WorldOfKeys() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  const std::string& path() const { return path_; }
  int64_t meshes() const { return meshes_; }

 private:
  std::string folder_;
  std::string path_;
  int64_t meshes_ = 0;
};

// Standard output goes nowhere while it lives: the loaders report every
// missing mesh file.
class QuietOutput {
 public:
  QuietOutput() {
    std::fflush(stdout);
    saved_ = dup(1);
    const int none = open("/dev/null", O_WRONLY);
    if (none >= 0) {
      dup2(none, 1);
      close(none);
    }
  }
  ~QuietOutput() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      dup2(saved_, 1);
      close(saved_);
    }
  }

 private:
  int saved_ = -1;
};

void BM_ReadIniOfKeys(benchmark::State& state) {
  const WorldOfKeys world(state.range(0), true);
  for (auto _ : state) {
    IniDocument doc;
    BasicString name(world.path().c_str());
    doc.read_file(name);
    benchmark::DoNotOptimize(doc.sections.count);
  }
  state.counters["keys"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ReadIniOfKeys)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

void load_world(benchmark::State& state, bool texture_keys) {
  const WorldOfKeys world(state.range(0), texture_keys);
  for (auto _ : state) {
    ObjectSlot slot;
    {
      const QuietOutput quiet;
      load_world_file(world.path().c_str(), &slot, kNoKeyColour);
    }
    if (slot.meshes.count != world.meshes()) state.SkipWithError("the world's meshes were not all listed");
    slot.release();
  }
  state.counters["keys"] = static_cast<double>(state.range(0));
}

void BM_LoadWorldOfKeys(benchmark::State& state) { load_world(state, true); }
BENCHMARK(BM_LoadWorldOfKeys)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

void BM_LoadWorldOfKeysWithoutTextureKeys(benchmark::State& state) { load_world(state, false); }
BENCHMARK(BM_LoadWorldOfKeysWithoutTextureKeys)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
