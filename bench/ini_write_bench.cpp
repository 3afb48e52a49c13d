// The text an INI document is written back as, for documents of 1 to 15 MB
// (values of 60,000 bytes; the budget holds about 16 MiB): the time should
// grow with the document's size, not with its square.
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

}  // namespace
