/*
 * Checks find_path, which searches a grid of cell values for a way between two cells and writes
 * it, one row of x and y per cell, into a result array. Most tests build a small grid and compare
 * the path with one written out in full. The last ones drive AStarPlanner directly, through init,
 * reset and search in that order, to look at its table of known cells. A return of 0 has two
 * meanings, kept apart here: a refused call leaves the result alone, a search without a path
 * empties it.
 */
#include "pathfind/path_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "pathfind/planner.h"
#include "support/grids.h"

namespace {

// Searches into a fresh array and checks on each call that the returned count is the number of
// rows.
CellPath run(NumberArray& costs, Number weight, Cell from, Cell to, Number* returned = nullptr) {
  NumberArray result;
  const Number n = find_path(costs, result, weight, from.first, from.second, to.first, to.second);
  if (returned != nullptr) *returned = n;
  EXPECT_EQ(n, result.size[0]);
  return path_cells(result);
}

TEST(FindPath, ThreeByOneGrid) {
  NumberArray costs;
  dim_number_array(costs, 3, 1, 0, 0);
  for (int x = 0; x < 3; ++x) *costs.element_at(x, 0) = 1;
  NumberArray result;
  ASSERT_EQ(find_path(costs, result, 0.5, 0, 0, 2, 0), 3);
  EXPECT_EQ(result.dims, 2);
  EXPECT_EQ(result.size[0], 3);
  EXPECT_EQ(result.size[1], 2);
  EXPECT_EQ(path_cells(result), (CellPath{{0, 0}, {1, 0}, {2, 0}}));
  EXPECT_EQ(run(costs, 0.5, {2, 0}, {0, 0}), (CellPath{{2, 0}, {1, 0}, {0, 0}}));
}

TEST(FindPath, RefusalsLeaveTheResultAsItWas) {
  const Number nan = std::numeric_limits<Number>::quiet_NaN();
  struct Case {
    const char* what;
    int kind;  // 0: 3 by 2 grid of ones, 1: all blocked, 2: DIMmed (3) only, 3: never DIMmed
    Number x0, y0, x1, y1;
  };
  // The grid is 3 by 2, so x runs from 0 to 2 and y from 0 to 1. Coordinates are cut to whole
  // cells before start and goal are compared: (1.9, 0.2) and (1.1, 0.7) are both cell (1, 0). NaN
  // counts as 0, so that case is refused as start equal to goal.
  const Case cases[] = {
      {"start left of the grid", 0, -1, 0, 2, 1},
      {"start right of the grid", 0, 3, 0, 2, 1},
      {"start below the grid", 0, 0, 2, 2, 1},
      {"start above the grid", 0, 0, -1, 2, 1},
      {"goal outside the grid", 0, 0, 0, 2, 2},
      {"start equal to goal", 0, 1, 1, 1, 1},
      {"start equal to goal after truncation", 0, 1.9, 0.2, 1.1, 0.7},
      {"huge coordinate", 0, 1e30, 0, 2, 1},
      {"NaN coordinates are cell 0", 0, nan, nan, 0, 0},
      {"no passable cell", 1, 0, 0, 2, 1},
      {"one-dimensional array has height 0", 2, 0, 0, 2, 0},
      {"array without storage", 3, 0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NumberArray costs;
    if (c.kind == 0) grid_from_rows(costs, {"1 1 1", "1 1 1"});
    if (c.kind == 1) grid_from_rows(costs, {"# -1 #", "# # -5"});
    if (c.kind == 2) {
      dim_number_array(costs, 3, 0, 0, 0);
      for (int x = 0; x < 3; ++x) *costs.element_at(x) = 1;
    }
    NumberArray result;
    // The result gets a shape and values of its own, 10 to 13, so that a resize or a single
    // overwritten element shows.
    dim_number_array(result, 4, 0, 0, 0);
    for (int i = 0; i < 4; ++i) *result.element_at(i) = 10 + i;
    EXPECT_EQ(find_path(costs, result, 0.5, c.x0, c.y0, c.x1, c.y1), 0);
    EXPECT_EQ(result.dims, 1);
    ASSERT_EQ(result.size[0], 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(*result.element_at(i), 10 + i);
  }
}

TEST(FindPath, NoPathEmptiesTheResult) {
  struct Case {
    const char* what;
    std::vector<std::string> rows;
    Cell goal;
  };
  // Steps go only to the four side neighbours: in the first grid all four of (2, 2) are blocked,
  // and its open diagonal ones do not help.
  const Case cases[] = {
      {"goal enclosed by blocked cells", {"1 1 1 1 1", "1 1 # 1 1", "1 # 1 # 1", "1 1 # 1 1"}, {2, 2}},
      {"blocked goal is never entered", {"1 1 1", "1 1 #"}, {2, 1}},
      {"wall across the grid", {"1 # 1", "1 # 1", "1 # 1"}, {2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NumberArray costs;
    grid_from_rows(costs, c.rows);
    NumberArray result;
    dim_number_array(result, 30, 2, 0, 0);
    *result.element_at(0, 0) = 5;
    // The return value is the same as for a refusal; the dimensions, gone from 30 by 2 to none,
    // show that the search ran.
    EXPECT_EQ(find_path(costs, result, 0.5, 0, 0, c.goal.first, c.goal.second), 0);
    EXPECT_EQ(result.size[0], 0);
    EXPECT_EQ(result.size[1], 0);
    EXPECT_EQ(result.dims, 0);
  }
}

// A blocked cell cannot be entered, but the search begins on the start without entering it, so it
// may leave from there.
TEST(FindPath, BlockedStartIsExpandedNormally) {
  NumberArray costs;
  grid_from_rows(costs, {"# 1 1", "# # 1"});
  EXPECT_EQ(run(costs, 0.5, {0, 0}, {2, 1}), (CellPath{{0, 0}, {1, 0}, {2, 0}, {2, 1}}));
}

TEST(FindPath, PathGoesRoundBlockedCells) {
  NumberArray costs;
  grid_from_rows(costs, {"1 # 1 1 1", "1 # 1 # 1", "1 1 1 # 1"});
  EXPECT_EQ(run(costs, 0.5, {0, 0}, {4, 2}),
            (CellPath{{0, 0}, {0, 1}, {0, 2}, {1, 2}, {2, 2}, {2, 1}, {2, 0}, {3, 0}, {4, 0}, {4, 1}, {4, 2}}));
}

// Among nodes of equal priority the one inserted first leaves first: from
// (0, 0) the right neighbour is inserted before the lower one.
TEST(FindPath, TiesGoToTheEarliestInsertedNode) {
  NumberArray costs;
  grid_from_rows(costs, {"1 1", "1 1"});
  EXPECT_EQ(run(costs, 0, {0, 0}, {1, 1}), (CellPath{{0, 0}, {1, 0}, {1, 1}}));
  // Going back, the upper neighbour (1, 0) leaves before the left one (0, 1), so both directions
  // pass through (1, 0).
  EXPECT_EQ(run(costs, 0, {1, 1}, {0, 0}), (CellPath{{1, 1}, {1, 0}, {0, 0}}));
}

// The straight way costs 2 + 2 + 2 + 1.01, the way round 6 * 1.01: uniform
// cost search goes round, greedy search straight on.
TEST(FindPath, WeightSetsTheSearchsCharacter) {
  NumberArray costs;
  grid_from_rows(costs, {"1 100 100 100 1", "1 1 1 1 1"});
  const CellPath straight = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}};
  const CellPath round = {{0, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {4, 0}};
  EXPECT_EQ(run(costs, 0, {0, 0}, {4, 0}), round);
  // At 0.5 the priority is half of g + h. The first straight cell gets (2 + 3) / 2 = 2.5 and is
  // tried early, but the third gets (6 + 1) / 2 = 3.5, while the way round never exceeds (6.06 +
  // 0) / 2 = 3.03.
  EXPECT_EQ(run(costs, 0.5, {0, 0}, {4, 0}), round);
  EXPECT_EQ(run(costs, 1, {0, 0}, {4, 0}), straight);
  EXPECT_EQ(run(costs, 5, {0, 0}, {4, 0}), straight);
  EXPECT_EQ(run(costs, -1, {0, 0}, {4, 0}), round);
}

TEST(FindPath, WeightsBeyondTheRangeActAsTheEnds) {
  SplitMix rng{7};
  const std::vector<double> v = generate_grid(24, 24, Blocking::Random20, rng);
  NumberArray costs;
  array_from_values(costs, 24, 24, v);
  *costs.element_at(23, 23) = 1;
  EXPECT_EQ(run(costs, 5, {0, 0}, {23, 23}), run(costs, 1, {0, 0}, {23, 23}));
  EXPECT_EQ(run(costs, -1, {0, 0}, {23, 23}), run(costs, 0, {0, 0}, {23, 23}));
}

// A cell costs its value divided by the largest value, plus 1, so a common factor drops out: 5 of
// 50 and 50 of 500 both cost 1.1.
TEST(FindPath, CostsAreRelative) {
  SplitMix rng{11};
  const std::vector<double> v = generate_grid(20, 15, Blocking::None, rng);
  std::vector<double> scaled = v;
  for (double& x : scaled) x *= 10;
  NumberArray a, b;
  array_from_values(a, 20, 15, v);
  array_from_values(b, 20, 15, scaled);
  for (Number w : {0.0, 0.3, 0.5, 0.8, 1.0}) {
    const CellPath p = run(a, w, {0, 14}, {19, 0});
    // Two searches that both found nothing would pass the comparison below.
    EXPECT_FALSE(p.empty());
    EXPECT_EQ(run(b, w, {0, 14}, {19, 0}), p) << w;
  }
}

TEST(FindPath, GreedyOnAnEqualGridStepsStraightTowardsTheGoal) {
  NumberArray costs;
  dim_number_array(costs, 9, 7, 0, 0);
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 9; ++x) *costs.element_at(x, y) = 3;
  }
  struct Case {
    Cell from, to;
  };
  const Case cases[] = {{{0, 0}, {8, 6}}, {{8, 6}, {0, 0}}, {{2, 5}, {7, 1}}, {{4, 0}, {4, 6}}};
  for (const Case& c : cases) {
    const CellPath p = run(costs, 1, c.from, c.to);
    const int dx = std::abs(c.to.first - c.from.first), dy = std::abs(c.to.second - c.from.second);
    // From (2, 5) to (7, 1) the shortest path has 5 + 4 + 1 = 10 cells. The size is asserted first
    // because front and back need at least one cell.
    ASSERT_EQ(p.size(), static_cast<size_t>(dx + dy + 1));
    EXPECT_EQ(p.front(), c.from);
    EXPECT_EQ(p.back(), c.to);
  }
}

TEST(FindPath, ResultTakesItsNewShape) {
  NumberArray costs;
  grid_from_rows(costs, {"1 1 1", "1 1 1"});
  NumberArray result;
  dim_number_array(result, 50, 3, 2, 0);
  ASSERT_EQ(find_path(costs, result, 0.5, 0, 0, 2, 1), 4);
  EXPECT_EQ(result.dims, 2);
  EXPECT_EQ(result.size[2], 0);
  EXPECT_EQ(path_cells(result).size(), 4u);

  // The cost array may also receive the path.
  EXPECT_EQ(find_path(costs, costs, 0.5, 0, 0, 2, 1), 4);
  EXPECT_EQ(path_cells(costs), (CellPath{{0, 0}, {1, 0}, {2, 0}, {2, 1}}));
}

// Values beyond the float range are clamped to its maximum and NaN blocks, so
// every cost stays finite.
TEST(FindPath, HugeAndNaNValues) {
  const Number inf = std::numeric_limits<Number>::infinity();
  const Number nan = std::numeric_limits<Number>::quiet_NaN();
  NumberArray costs;
  grid_from_rows(costs, {"1 1 1", "1 1 1"});
  *costs.element_at(1, 0) = 1e300;
  *costs.element_at(1, 1) = nan;
  // NaN blocks (1, 1), so the clamped cell (1, 0) is the only way across. As the largest value it
  // costs 1 + 1 = 2.
  EXPECT_EQ(run(costs, 0.5, {0, 0}, {2, 0}), (CellPath{{0, 0}, {1, 0}, {2, 0}}));
  *costs.element_at(1, 0) = inf;
  *costs.element_at(0, 1) = -inf;
  // Positive infinity is clamped like 1e300 and stays passable; negative infinity blocks like
  // other values below 0.
  EXPECT_EQ(run(costs, 0, {0, 0}, {2, 1}), (CellPath{{0, 0}, {1, 0}, {2, 0}, {2, 1}}));
  *costs.element_at(1, 0) = nan;
  EXPECT_TRUE(run(costs, 0.5, {0, 0}, {2, 0}).empty());
}

// The known-cell table has about one bucket per cell, at most 2^18.
TEST(FindPath, TableBitsFollowTheGrid) {
  struct Case {
    int32_t width, height, bits;
  };
  // The bits come out even: 25 cells would fit 5 bits but get 6, and 272 cells get 10, not 9. A
  // side of 0 or less gives 0 bits. 65536 by 65536 is 2^32 cells, a product that must not wrap to
  // 0 in 32 bits.
  const Case cases[] = {{3, 1, 2},      {4, 4, 4},       {5, 5, 6},       {16, 16, 8},     {17, 16, 10},
                        {128, 128, 14}, {129, 129, 16}, {256, 256, 16}, {300, 300, 18}, {512, 512, 18},
                        {1, 4096, 12},  {4096, 1, 12},  {1, 65536, 16}, {100, 37, 12},  {2048, 2048, 18},
                        {0, 5, 0},      {-3, 5, 0},     {65536, 65536, 18}};
  for (const Case& c : cases) {
    EXPECT_EQ(path_table_bits(c.width, c.height), c.bits) << c.width << " x " << c.height;
  }
}

// After a search that fills the known table, no chain in it is long, on a
// grid one cell wide as on a square one.
TEST(FindPath, KnownCellsSpreadOverTheTable) {
  struct Case {
    int width, height;
  };
  // One column is the hard shape: hashed by (x, y) with 12 bits, only the six bits from y would
  // vary, and 4096 cells would crowd into 64 buckets in chains of 64.
  for (const Case& c : {Case{1, 4096}, Case{128, 128}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    SplitMix rng{5};
    NumberArray costs;
    array_from_values(costs, c.width, c.height, generate_grid(c.width, c.height, Blocking::None, rng));
    AStarPlanner planner;
    // Weight 0 ignores the distance to the goal, so the search spreads over the grid before it
    // reaches the far corner.
    ASSERT_EQ(planner.init(path_query(costs, 0, 0, 0, c.width - 1, c.height - 1)), 1);
    planner.reset();
    planner.search();
    ASSERT_NE(planner.path, nullptr);
    int nodes = 0, longest = 0;
    for (uint32_t b = 0; b < planner.known.bucket_count(); ++b) {
      int chain = 0;
      for (const Node* n = planner.known.buckets[b]; n != nullptr; n = n->hash_next) ++chain;
      nodes += chain;
      longest = std::max(longest, chain);
    }
    // Short chains prove nothing in a nearly empty table, so more than half the cells must be in
    // it.
    EXPECT_GT(nodes, c.width * c.height / 2);
    EXPECT_LE(longest, 4);
  }
}

// The table's size and hash decide only where known cells are kept: paths
// are those of the 256-bucket table hashed by (x, y), cell for cell, with the
// same cost, ties included (grids of equal costs).
TEST(FindPath, PathsDoNotDependOnTheTable) {
  struct Case {
    int width, height;
    Blocking blocking;
    bool equal_costs;
  };
  const Case cases[] = {{1, 300, Blocking::None, false},  {300, 1, Blocking::None, true},
                        {40, 40, Blocking::None, true},   {33, 70, Blocking::Random20, false},
                        {64, 64, Blocking::Maze, false},  {70, 9, Blocking::None, true},
                        {45, 45, Blocking::Random20, true}};
  // One generator serves all cases in turn, so adding or moving a case changes the grids and trips
  // of those after it.
  SplitMix rng{17};
  int paths = 0;
  for (const Case& c : cases) {
    std::vector<double> values = generate_grid(c.width, c.height, c.blocking, rng);
    if (c.equal_costs) {
      for (double& v : values) v = v > 0.0 ? 1.0 : 0.0;
    }
    NumberArray costs;
    array_from_values(costs, c.width, c.height, values);
    for (int trip = 0; trip < 3; ++trip) {
      const int x0 = trip == 0 ? 0 : rng.below(c.width), y0 = trip == 0 ? 0 : rng.below(c.height);
      const int x1 = trip == 0 ? c.width - 1 : rng.below(c.width);
      const int y1 = trip == 0 ? c.height - 1 : rng.below(c.height);
      for (Number weight : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " from (" +
                     std::to_string(x0) + "," + std::to_string(y0) + ") to (" + std::to_string(x1) + "," +
                     std::to_string(y1) + ") weight " + std::to_string(weight));
        PlannerQuery small = path_query(costs, weight, x0, y0, x1, y1);
        small.hash_bits = 8;
        small.hash_by_index = 0;
        AStarPlanner planner;
        if (planner.init(small) == 0) continue;  // start equal to goal
        planner.reset();
        planner.search();
        CellPath expected;
        // The chain runs from the goal back to the start, so each cell goes in at the front.
        for (const Node* n = planner.path; n != nullptr; n = n->parent) {
          expected.insert(expected.begin(), {n->x, n->y});
        }
        const float expected_cost = planner.path_cost();
        paths += expected.empty() ? 0 : 1;

        AStarPlanner wide;
        ASSERT_EQ(wide.init(path_query(costs, weight, x0, y0, x1, y1)), 1);
        wide.reset();
        wide.search();
        // Exact equality is meant: the same additions in the same order give the same float.
        EXPECT_EQ(wide.path_cost(), expected_cost);
        EXPECT_EQ(run(costs, weight, {x0, y0}, {x1, y1}), expected);
      }
    }
  }
  // Seven grids, three trips and five weights make at most 105 searches; this keeps the test from
  // passing on empty paths alone.
  EXPECT_GT(paths, 80);
}

}  // namespace
