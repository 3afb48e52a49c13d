#include "pathfind/planner.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "support/grids.h"
#include "sanitizer.h"

namespace {

PlannerQuery query_for(const std::vector<double>& values, int width, int height, Cell from, Cell to,
                       float weight = 0.5f) {
  PlannerQuery q{};
  q.start_x = from.first;
  q.start_y = from.second;
  q.goal_x = to.first;
  q.goal_y = to.second;
  q.diagonal_cost = 1;
  q.hash_bits = 8;
  q.weight = weight;
  q.width = width;
  q.height = height;
  q.map = values.data();
  return q;
}

CellPath planner_path(const Planner& p) {
  CellPath path;
  for (const Node* n = p.path; n != nullptr; n = n->parent) path.insert(path.begin(), {n->x, n->y});
  return path;
}

TEST(Planner, InitBuildsTheCostGridAndSizesTheContainers) {
  const Number nan = std::numeric_limits<Number>::quiet_NaN();
  const std::vector<double> values = {4, 0, -3, 2, nan, 1e300, 8, 1e-60};
  AStarPlanner p;
  EXPECT_EQ(p.state, 1);
  PlannerQuery q = query_for(values, 4, 2, {0, 0}, {3, 1}, 7.0f);
  q.hash_bits = 9;
  ASSERT_EQ(p.init(q), 1);
  const float max = std::numeric_limits<float>::max();
  const float expected[] = {4.0f / max + 1.0f, -1, -1, 2.0f / max + 1.0f, -1, 2.0f, 8.0f / max + 1.0f, -1};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p.cost_grid[i], expected[i]) << i;
  EXPECT_EQ(p.query.weight, 1.0f);
  EXPECT_EQ(p.pool.count, 8);
  EXPECT_EQ(p.open.capacity, 8u);
  EXPECT_EQ(p.known.bits, 8);
  EXPECT_EQ(p.path, nullptr);

  const std::vector<double> ones(6, 1.0);
  q = query_for(ones, 3, 2, {0, 0}, {2, 1}, -0.5f);
  q.pool_size = 5;
  q.open_capacity = 3;
  ASSERT_EQ(p.init(q), 1);
  EXPECT_EQ(p.cost_grid[0], 2.0f);
  EXPECT_EQ(p.query.weight, 0.0f);
  EXPECT_EQ(p.pool.count, 5);
  EXPECT_EQ(p.open.capacity, 3u);
  q.weight = std::numeric_limits<float>::quiet_NaN();
  ASSERT_EQ(p.init(q), 1);
  EXPECT_EQ(p.query.weight, 0.0f);
}

// Every cost is finite, so a path through a huge value has a finite cost.
TEST(Planner, HugeValuesKeepCostsFinite) {
  const Number inf = std::numeric_limits<Number>::infinity();
  const std::vector<double> values = {1, inf, 1e300, inf, 1, 1, 1, 1, 1, 1};
  AStarPlanner p;
  ASSERT_EQ(p.init(query_for(values, 5, 2, {0, 0}, {4, 0}, 0.0f)), 1);
  EXPECT_EQ(p.cost_grid[1], 2.0f);
  EXPECT_EQ(p.cost_grid[2], 2.0f);
  EXPECT_EQ(p.cost_grid[4], 1.0f);  // 1 / float maximum is below half an ulp of 1
  p.reset();
  ASSERT_EQ(p.search(), 1);
  ASSERT_NE(p.path, nullptr);
  EXPECT_EQ(p.path_cost(), 6.0f);
  EXPECT_EQ(planner_path(p), (CellPath{{0, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {4, 0}}));
}

TEST(Planner, ReleaseGivesEveryNodeBackAndTheSearchRepeats) {
  // A grid with 20 % blocked cells whose corners are connected.
  SplitMix rng{3};
  std::vector<double> v;
  do {
    v = generate_grid(30, 20, Blocking::Random20, rng);
  } while (dijkstra(float_costs(v), 30, 20, {0, 0})[29 + 30 * 19] < 0.0);
  AStarPlanner p;
  ASSERT_EQ(p.init(query_for(v, 30, 20, {0, 0}, {29, 19})), 1);
  p.reset();
  EXPECT_EQ(p.state, 0);
  EXPECT_EQ(p.open_count(), 1);
  EXPECT_EQ(p.search(), 1);
  EXPECT_EQ(p.state, 1);
  EXPECT_EQ(p.search_count, 1);
  ASSERT_NE(p.path, nullptr);
  const CellPath first = planner_path(p);
  EXPECT_EQ(p.path_length(), static_cast<int>(first.size()));
  const std::vector<float> costs = float_costs(v);
  EXPECT_NEAR(p.path_cost(), path_cost(costs, 30, first), 1e-3);
  EXPECT_EQ(p.pool.next, p.open_count() + p.known_count());

  p.release();
  EXPECT_EQ(p.pool.next, 0);
  EXPECT_EQ(p.open_count(), 0);
  EXPECT_EQ(p.known_count(), 0);
  EXPECT_EQ(p.path, nullptr);
  EXPECT_EQ(p.path_cost(), -1.0f);
  EXPECT_EQ(p.path_length(), 0);

  p.reset();
  EXPECT_EQ(p.search_count, 0);
  p.search();
  EXPECT_EQ(planner_path(p), first);
  p.clear();
  EXPECT_EQ(p.cost_grid, nullptr);
  EXPECT_EQ(p.query.width, 0);
}

TEST(Planner, DiagonalMoves) {
  const std::vector<double> ones(9, 1.0);
  struct Case {
    uint8_t diagonal_cost;
    float cost;
  };
  for (const Case& c : {Case{1, 2.0f * (kDiagonalFactor * 2.0f)}, Case{0, 4.0f}}) {
    AStarPlanner p;
    PlannerQuery q = query_for(ones, 3, 3, {0, 0}, {2, 2}, 0.0f);
    q.diagonal_moves = 1;
    q.diagonal_cost = c.diagonal_cost;
    ASSERT_EQ(p.init(q), 1);
    p.reset();
    p.search();
    EXPECT_EQ(planner_path(p), (CellPath{{0, 0}, {1, 1}, {2, 2}}));
    EXPECT_EQ(p.path_cost(), c.cost);
  }
}

// A search on a planner that has no grid, or whose pool is too small, ends
// without a path instead of using nodes that do not exist.
TEST(Planner, NoNodesNoSearch) {
  AStarPlanner fresh;
  fresh.reset();
  EXPECT_EQ(fresh.search(), 1);
  EXPECT_EQ(fresh.path, nullptr);

  const std::vector<double> ones(5, 1.0);
  AStarPlanner small;
  PlannerQuery q = query_for(ones, 5, 1, {0, 0}, {4, 0});
  q.pool_size = 3;
  ASSERT_EQ(small.init(q), 1);
  small.reset();
  EXPECT_EQ(small.search(), 1);
  EXPECT_EQ(small.path, nullptr);
  small.release();
  EXPECT_EQ(small.pool.next, 0);

  // Refused before anything is made: the planner keeps what it had.
  const std::vector<double> zeros(5, 0.0);
  ASSERT_EQ(small.init(query_for(ones, 5, 1, {0, 0}, {2, 0})), 1);
  EXPECT_EQ(small.init(query_for(zeros, 5, 1, {0, 0}, {2, 0})), 0);
  small.reset();
  small.search();
  EXPECT_EQ(small.path, nullptr);
}

// Allocation failures (in a child process whose address space may grow by
// 64 MB more): init gives 0, the pool is left with no nodes and no search runs.
// A known table hashed by index takes fewer buckets instead, and searches.
void init_under_limit(int which) {
  unsigned long long pages = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr || std::fscanf(statm, "%llu", &pages) != 1) std::exit(2);
  std::fclose(statm);
  struct rlimit limit;
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE)) + (64ull << 20);
  setrlimit(RLIMIT_AS, &limit);
  const std::vector<double> ones(16, 1.0);
  AStarPlanner p;
  PlannerQuery q = query_for(ones, 4, 4, {0, 0}, {3, 3});
  q.start_x = 1;
  if (which == 0) q.pool_size = 100000000;      // the pointer array fails
  if (which == 1) q.pool_size = 3000000;        // the nodes fail part way
  if (which == 2) q.open_capacity = 100000000;  // the open list's buffers fail
  if (which == 3) q.hash_bits = 24;             // the buckets fail
  if (which == 5) {
    q.hash_bits = 24;  // 128 MB of buckets do not fit: 32 MB do
    q.hash_by_index = 1;
  }
  // An earlier search's nodes are still listed when the new pool fails.
  const PlannerQuery plain = query_for(ones, 4, 4, {0, 0}, {3, 3});
  if (p.init(plain) != 1) std::exit(2);
  p.reset();
  p.search();
  const int ok = p.init(q);
  if (which == 4) std::exit(ok == 1 ? 0 : 1);  // a plain query still fits
  if (which == 5) {
    if (ok != 1 || p.known.bits >= 24 || p.known.bits < 16) std::exit(1);
    p.reset();
    p.search();
    std::exit(p.path != nullptr && p.path_length() == 6 ? 0 : 1);
  }
  p.reset();
  p.search();
  const bool clean = p.path == nullptr && p.cost_grid == nullptr && p.open_count() == 0 &&
                     (which > 1 || (p.pool.count == 0 && p.pool.nodes == nullptr));
  std::exit(ok == 0 && clean ? 0 : 1);
}

TEST(Planner, InitGivesZeroWhenMemoryRunsOut) {
  if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer's allocator does not run under an address-space limit";
  if (std::getenv("ENGINE_TEST_LAUNCHER") != nullptr)
    GTEST_SKIP() << "under the emulator an address-space limit bounds the emulator's own space, not the program's";
  for (int which = 0; which <= 5; ++which) {
    EXPECT_EXIT(init_under_limit(which), testing::ExitedWithCode(0), "") << which;
  }
}

}  // namespace
