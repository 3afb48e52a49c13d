// Throughput of the renderer's fixed-point product and reciprocal.
#include <benchmark/benchmark.h>

#include <vector>

#include "fixelgl/fixed.h"

namespace {

// The fixed seed gives the same operands on every run, so results can be compared. The shift
// leaves 44 bits, and taking away 2^43 centres them on zero, giving both signs.
std::vector<sll> operands() {
  std::vector<sll> v(1024);
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (sll& e : v) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    e = static_cast<sll>(x >> 20) - (sll{1} << 43);  // about -2048 .. 2048
  }
  return v;
}

void BM_sll_mul(benchmark::State& state) {
  const std::vector<sll> v = operands();
  for (auto _ : state) {
    sll acc = 0;
    // Multiplying neighbours yields 1023 products from 1024 operands, which is why the item count
    // uses size - 1. Summing them keeps every product in use.
    for (size_t i = 0; i + 1 < v.size(); ++i) acc = sll_add(acc, sll_mul(v[i], v[i + 1]));
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(v.size() - 1));
}
BENCHMARK(BM_sll_mul);

void BM_sll_reciprocal(benchmark::State& state) {
  const std::vector<sll> v = operands();
  for (auto _ : state) {
    sll acc = 0;
    // No reciprocal here needs the one before it, so the processor may overlap them; the chained
    // versions below prevent that.
    for (sll d : v) acc = sll_add(acc, sll_reciprocal(d));
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(v.size()));
}
BENCHMARK(BM_sll_reciprocal);


// One reciprocal after another, each waiting for the last: the per-vertex 1/w
// of the projection (divisors 1.0 to 9.0) and the per-triangle 1/area
// (integers 1 to 255).
std::vector<sll> depths() {
  std::vector<sll> v(1024);
  uint64_t x = 0x2545F4914F6CDD1Dull;
  for (sll& e : v) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    // The shift leaves 33 bits, so the amount added to one stays below 8.0 and no divisor is zero.
    e = kSllOne + static_cast<sll>(x >> 31);  // 1.0 .. 9.0
  }
  return v;
}

void BM_sll_reciprocal_chained(benchmark::State& state) {
  const std::vector<sll> v = depths();
  for (auto _ : state) {
    sll last = 0;
    // Adding the lowest bit of the last result forces the calls to run in sequence, yet changes
    // the divisor by at most one unit in its last place.
    for (sll d : v) last = sll_reciprocal(sll_add(d, last & 1));
    benchmark::DoNotOptimize(last);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(v.size()));
}
BENCHMARK(BM_sll_reciprocal_chained);

void BM_sll_reciprocal_int_chained(benchmark::State& state) {
  for (auto _ : state) {
    sll last = 0;
    // Starting at 1 keeps the divisor above zero, and the dependency adds at most 1 to it.
    for (int32_t n = 1; n < 256; ++n) last = sll_reciprocal_int(n + static_cast<int32_t>(last & 1));
    benchmark::DoNotOptimize(last);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 255);
}
BENCHMARK(BM_sll_reciprocal_int_chained);

}  // namespace
