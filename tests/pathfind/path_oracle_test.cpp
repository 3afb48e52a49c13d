// The path command against a double-precision Dijkstra on generated grids.
//
// What the float cost formula implies: with f = g + w * (h - g) the order is
// that of g + e * h with e = w / (1 - w). Every passable cell costs at least
// c_min > 1 (the smallest value / maximum + 1) and a path to the goal needs
// at least h steps, so e * h <= (e / c_min) * (true cost to the goal). The
// search (which re-opens known cells that are reached more cheaply) therefore
// finds a cost of at most max(1, e / c_min) times the optimum: optimal for
// w <= 0.5, within w / (1 - w) / c_min (tighter than w / (1 - w)) above, and
// without any bound at w = 1 (greedy search). Float rounding adds at most
// n * 2^-23 relative for a path of n cells.
#include "pathfind/path_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>

#include "support/grids.h"

namespace {

const char* blocking_name(Blocking b) {
  return b == Blocking::None ? "open" : b == Blocking::Random20 ? "20% blocked" : "maze";
}

struct Size {
  int width, height, seeds;
};

TEST(PathOracle, GeneratedGrids) {
  const Size sizes[] = {{1, 1, 2},   {2, 1, 4},  {1, 5, 4},   {2, 2, 6},    {3, 1, 4},
                        {5, 5, 12},  {8, 3, 12}, {16, 16, 12}, {31, 17, 10}, {64, 64, 6},
                        {100, 37, 4}, {128, 128, 2}, {256, 256, 1}};
  const float weights[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
  double worst_ratio[5] = {1, 1, 1, 1, 1};
  int searches = 0, found = 0;
  const auto started = std::chrono::steady_clock::now();
  SplitMix rng{2026};
  for (const Size& size : sizes) {
    const int w = size.width, h = size.height;
    for (Blocking blocking : {Blocking::None, Blocking::Random20, Blocking::Maze}) {
      for (int seed = 0; seed < size.seeds; ++seed) {
        const std::vector<double> values = generate_grid(w, h, blocking, rng);
        // The first grid of each kind goes corner to corner, the others between random cells.
        Cell start{0, 0}, goal{w - 1, h - 1};
        if (seed > 0) {
          start = {rng.below(w), rng.below(h)};
          goal = {rng.below(w), rng.below(h)};
        }
        NumberArray costs;
        array_from_values(costs, w, h, values);
        const std::vector<float> c = float_costs(values);
        const std::vector<double> dist = dijkstra(c, w, h, start);
        auto distance_to = [&](Cell cell) { return dist[static_cast<size_t>(cell.second) * w + cell.first]; };
        // Above 0.5 a search that exhausts the grid re-expands cells many
        // times over (seconds at 128 by 128): unreachable goals are left to
        // the small grids, larger ones take the reachable cell nearest the goal
        // in the scan order from the far corner.
        if (w * h > 2048 && distance_to(goal) < 0.0) {
          for (int i = w * h - 1; i >= 0; --i) {
            if (dist[i] > 0.0) {
              goal = {i % w, i / w};
              break;
            }
          }
        }
        const bool reachable = start != goal && distance_to(goal) >= 0.0;
        const double optimum = distance_to(goal);
        float c_min = 2.0f;
        for (float v : c) {
          if (v > 0.0f) c_min = std::min(c_min, v);
        }
        for (int k = 0; k < 5; ++k) {
          const float weight = weights[k];
          SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " " + blocking_name(blocking) +
                       " seed " + std::to_string(seed) + " weight " + std::to_string(weight) + " from (" +
                       std::to_string(start.first) + "," + std::to_string(start.second) + ") to (" +
                       std::to_string(goal.first) + "," + std::to_string(goal.second) + ")");
          NumberArray result;
          dim_number_array(result, 1, 0, 0, 0);
          const Number n = find_path(costs, result, weight, start.first, start.second, goal.first, goal.second);
          ++searches;
          if (start == goal) {
            EXPECT_EQ(n, 0);
            EXPECT_EQ(result.size[0], 1);  // refused: untouched
            continue;
          }
          const CellPath path = path_cells(result);
          ASSERT_EQ(n, static_cast<Number>(path.size()));
          ASSERT_EQ(!path.empty(), reachable);
          if (!reachable) continue;
          ++found;
          ASSERT_EQ(path_fault(c, w, h, start, goal, path), "");
          const double cost = path_cost(c, w, path);
          const double tolerance = optimum * static_cast<double>(path.size()) * std::ldexp(1.0, -23);
          EXPECT_GE(cost, optimum - tolerance);
          if (weight <= 0.5f) {
            EXPECT_LE(cost, optimum + tolerance);
          } else if (weight < 1.0f) {
            const double e = weight / (1.0 - weight);
            const double bound = std::max(1.0, e / c_min);
            EXPECT_LE(cost, bound * optimum + tolerance) << "bound " << bound;
          }
          worst_ratio[k] = std::max(worst_ratio[k], cost / optimum);
        }
      }
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%d searches (%d paths) in %.2f s; worst cost / optimum by weight:", searches, found, seconds);
  for (int k = 0; k < 5; ++k) std::printf(" %.2f: %.6f", weights[k], worst_ratio[k]);
  std::printf("\n");
}

// The oracle itself agrees with Boost Graph Library's A* (Manhattan distance
// times the smallest cell cost is a lower bound of the cost to the goal).
TEST(PathOracle, DijkstraAgreesWithBoostAStar) {
  using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                      boost::property<boost::edge_weight_t, double>>;
  SplitMix rng{99};
  for (Blocking blocking : {Blocking::None, Blocking::Random20, Blocking::Maze}) {
    const int w = 61, h = 47;
    std::vector<double> values = generate_grid(w, h, blocking, rng);
    values.back() = 5.0;
    const std::vector<float> c = float_costs(values);
    Graph g(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const int nb[4][2] = {{x, y - 1}, {x + 1, y}, {x - 1, y}, {x, y + 1}};
        for (const auto& n : nb) {
          if (n[0] < 0 || n[0] >= w || n[1] < 0 || n[1] >= h || c[n[1] * w + n[0]] < 0.0f) continue;
          boost::add_edge(y * w + x, n[1] * w + n[0], static_cast<double>(c[n[1] * w + n[0]]), g);
        }
      }
    }
    float c_min = 2.0f;
    for (float v : c) {
      if (v > 0.0f) c_min = std::min(c_min, v);
    }
    struct Heuristic : boost::astar_heuristic<Graph, double> {
      int w, goal;
      double scale;
      Heuristic(int w_, int goal_, double scale_) : w(w_), goal(goal_), scale(scale_) {}
      double operator()(size_t v) const {
        return scale * (std::abs(static_cast<int>(v) % w - goal % w) + std::abs(static_cast<int>(v) / w - goal / w));
      }
    };
    const int start = 0;
    const int goal = (h - 1) * w + (w - 1);
    std::vector<double> distance(boost::num_vertices(g));
    boost::astar_search(g, start, Heuristic(w, goal, c_min),
                        boost::distance_map(boost::make_iterator_property_map(
                                            distance.begin(), boost::get(boost::vertex_index, g)))
                            .visitor(boost::default_astar_visitor()));
    const std::vector<double> dist = dijkstra(c, w, h, {0, 0});
    ASSERT_GE(dist[goal], 0.0) << blocking_name(blocking);
    EXPECT_DOUBLE_EQ(distance[goal], dist[goal]) << blocking_name(blocking);

    NumberArray costs;
    array_from_values(costs, w, h, values);
    NumberArray result;
    find_path(costs, result, 0.5, 0, 0, w - 1, h - 1);
    const CellPath path = path_cells(result);
    EXPECT_NEAR(path_cost(c, w, path), distance[goal], distance[goal] * path.size() * std::ldexp(1.0, -23));
  }
}

// The same grid gives the same path, cell for cell, on every machine: the
// grids come from integer and exactly rounded double arithmetic, the search
// from float arithmetic without contraction and fixed tie rules.
TEST(PathOracle, SamePathOnEveryMachine) {
  struct Case {
    Blocking blocking;
    float weight;
    uint64_t hash;
  };
  const Case cases[] = {
      {Blocking::None, 0.0f, 0x4188998cbd66bab7ull},
      {Blocking::None, 0.5f, 0x4188998cbd66bab7ull},
      {Blocking::None, 0.75f, 0x4d2d1da827cb7443ull},
      {Blocking::None, 1.0f, 0xf80473d6acf6c887ull},
      {Blocking::Random20, 0.0f, 0x655f7498523f89e9ull},
      {Blocking::Random20, 0.5f, 0x655f7498523f89e9ull},
      {Blocking::Random20, 0.75f, 0x8f86896be0dcca34ull},
      {Blocking::Random20, 1.0f, 0x12e4ecd8d78e0f9full},
      {Blocking::Maze, 0.0f, 0xa22fd0a75175b381ull},
      {Blocking::Maze, 0.5f, 0xa22fd0a75175b381ull},
      {Blocking::Maze, 0.75f, 0x9fdf538b439cb6adull},
      {Blocking::Maze, 1.0f, 0x8375b9feef1cab5bull},
  };
  for (const Case& c : cases) {
    SplitMix rng{static_cast<uint64_t>(c.blocking) + 5};
    std::vector<double> values = generate_grid(63, 63, c.blocking, rng);
    values.back() = 1.0;
    NumberArray costs;
    array_from_values(costs, 63, 63, values);
    NumberArray result;
    find_path(costs, result, c.weight, 0, 0, 62, 62);
    uint64_t hash = 14695981039346656037ull;  // FNV-1a over the cells
    for (const Cell& cell : path_cells(result)) {
      for (int v : {cell.first, cell.second}) {
        hash = (hash ^ static_cast<uint64_t>(v)) * 1099511628211ull;
      }
    }
    EXPECT_EQ(hash, c.hash) << blocking_name(c.blocking) << " weight " << c.weight
                            << " path of " << result.size[0] << " cells";
  }
}

}  // namespace
