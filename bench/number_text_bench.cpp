// The text of a Number and string concatenation, the two string paths that
// compiled programs run most (score and clock texts, file names).
#include <benchmark/benchmark.h>

#include "runtime/basic_string.h"
#include "runtime/string_ops.h"

namespace {

void BM_NumberText(benchmark::State& state) {
  const double values[] = {0, 1, -123.456, 1.0 / 3.0, 4294967296.0, 1e20, 0.00001, 99999999995.0};
  BasicString text;
  size_t i = 0;
  for (auto _ : state) {
    text.assign_number(values[i++ % (sizeof values / sizeof values[0])]);
    benchmark::DoNotOptimize(text.data);
  }
}
BENCHMARK(BM_NumberText);

void BM_ConcatTextAndNumber(benchmark::State& state) {
  const BasicString prefix("gfx/card");
  double n = 0;
  for (auto _ : state) {
    BasicString name = concat(concat(prefix, n), ".png");
    benchmark::DoNotOptimize(name.data);
    n += 1;
  }
}
BENCHMARK(BM_ConcatTextAndNumber);

// Building a long text by repeated concatenation: growth in 512-byte steps.
void BM_ConcatGrowing(benchmark::State& state) {
  const BasicString piece("0123456789abcdef");
  for (auto _ : state) {
    BasicString text;
    for (int64_t k = 0; k < state.range(0); ++k) text = concat(text, piece);
    benchmark::DoNotOptimize(text.data);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * 16);
}
BENCHMARK(BM_ConcatGrowing)->Arg(16)->Arg(256);

}  // namespace
