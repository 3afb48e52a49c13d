// The text an INI document is written back as: the time should grow with the
// document's size, not with its square.
//
// - Large values read from a file: documents of 1 to 15 MB (values of 60,000
//   bytes; the budget holds about 16 MiB).
// - 16 to 100,000 keys in one section, short keys ("k" and a number) with
//   values of 1 byte or of 1,000 bytes, each text in a block of its own
//   length as reading makes them. These documents are made in memory (the
//   reading budget would stop long values at about 15,000 keys), so that
//   long values reach 100,000 keys too (a text of about 100 MB).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "runtime/ini_file.h"

namespace {

void BM_WrittenTextOfLargeValues(benchmark::State& state) {
  char pattern[] = "/tmp/ini_write_bench_XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    state.SkipWithError("no scratch folder");
    return;
  }
  const std::string folder = pattern;
  const std::string path = folder + "/large.ini";
  const std::string value(60000, 'x');
  std::string text = "[s]\n";
  for (int64_t k = 0; k < state.range(0); ++k) text += "k" + std::to_string(k) + "=" + value + "\n";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  IniDocument doc;
  BasicString name(path.c_str());
  doc.read_file(name);
  if (doc.read_in_part || doc.sections.count != 1) state.SkipWithError("the document was not read whole");
  for (auto _ : state) {
    const BasicString written = doc.written_text();
    benchmark::DoNotOptimize(written.len);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_WrittenTextOfLargeValues)->RangeMultiplier(4)->Range(16, 256)->Unit(benchmark::kMillisecond);

// One section "s" of range(0) keys "k0", "k1", ... whose values are
// range(1) bytes long.
void BM_WrittenTextOfManyKeys(benchmark::State& state) {
  const int32_t keys = static_cast<int32_t>(state.range(0));
  const std::string value(static_cast<size_t>(state.range(1)), 'v');
  IniDocument doc;
  IniSection section;
  section.name.assign_cstr("s");
  section.entries.grow_to(keys);
  for (int32_t k = 0; k < keys; ++k) {
    IniEntry& entry = section.entries.items[k];
    entry.key.assign_cstr_exact(("k" + std::to_string(k)).c_str());
    entry.value.assign_cstr_exact(value.c_str());
  }
  section.entries.count = keys;
  doc.sections.append(section);
  uint32_t bytes = 0;
  for (auto _ : state) {
    const BasicString written = doc.written_text();
    bytes = written.len;
    benchmark::DoNotOptimize(written.data);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WrittenTextOfManyKeys)
    ->ArgsProduct({{16, 256, 1000, 4096, 12500, 25000, 50000, 100000}, {1, 1000}})
    ->ArgNames({"keys", "value_bytes"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
