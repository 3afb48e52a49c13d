// The path command against Boost Graph Library's A* on the same grids.
//
// Grids of 64, 256 and 512 cells square, open, 20 % blocked and maze-like,
// and an open corridor of 1 by 65,536 cells, from the top left to the bottom
// right corner, cell values in (0, 10] turned into the engine's float costs
// (value / maximum + 1). Engine weight 0.5
// orders like g + h (plain Manhattan A*); weight 0 is uniform-cost search,
// compared with Boost's A* under h = 0. Before timing, each pair's path costs
// are checked to be equal.
//
//   end_to_end: find_path (cost grid, pool, search, result array) against
//               building an adjacency list + astar_search + path extraction
//               into the same kind of result array.
//   search:     reset + search on a planner initialised with find_path's
//               query against astar_search_no_init on a prebuilt graph (map
//               initialisation and the planner's release are not timed).
//
// Run pinned to one core, e.g.
//   taskset -c 3 build/bench/bench_pathfind --benchmark_repetitions=5
// (5 repetitions are the default here); a ratio table of the medians follows
// the figures. PATHFIND_BENCH_SIDES="64,256" leaves the 512 grids and the
// corridor out ("corridor" names the corridor).
#include <benchmark/benchmark.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pathfind/path_command.h"
#include "pathfind/planner.h"

namespace {

// --- Grids ------------------------------------------------------------------

struct SplitMix {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
};

enum Kind { kOpen, kRandom20, kMaze };
const char* const kKindNames[] = {"open", "20%", "maze"};

bool corners_connected(const std::vector<double>& v, int w, int h) {
  std::vector<char> seen(v.size(), 0);
  std::vector<int> stack = {0};
  seen[0] = 1;
  while (!stack.empty()) {
    const int i = stack.back();
    stack.pop_back();
    const int x = i % w, y = i / w;
    const int nb[4][2] = {{x, y - 1}, {x + 1, y}, {x - 1, y}, {x, y + 1}};
    for (const auto& c : nb) {
      if (c[0] < 0 || c[0] >= w || c[1] < 0 || c[1] >= h) continue;
      const int j = c[1] * w + c[0];
      if (seen[j] || v[j] <= 0.0) continue;
      seen[j] = 1;
      stack.push_back(j);
    }
  }
  return seen[v.size() - 1] != 0;
}

// A w by h grid; the maze needs a square one (w = h = n).
std::vector<double> make_grid(int w, int h, Kind kind, uint64_t seed) {
  SplitMix rng{seed};
  const int n = w;
  for (;;) {
    std::vector<double> v(static_cast<size_t>(w) * h);
    for (double& value : v) value = 10.0 - 9.99 * rng.unit();
    if (kind == kRandom20) {
      for (double& value : v) {
        if (rng.below(5) == 0) value = 0.0;
      }
    } else if (kind == kMaze) {
      // Rooms at even coordinates joined by a depth-first spanning tree of
      // corridors, then one wall in twelve opened so that the maze has loops.
      std::vector<char> open(v.size(), 0);
      auto at = [&](int x, int y) -> char& { return open[static_cast<size_t>(y) * n + x]; };
      std::vector<std::pair<int, int>> stack = {{0, 0}};
      at(0, 0) = 1;
      const int dirs[4][2] = {{2, 0}, {-2, 0}, {0, 2}, {0, -2}};
      while (!stack.empty()) {
        const auto c = stack.back();
        int choices[4], count = 0;
        for (int d = 0; d < 4; ++d) {
          const int nx = c.first + dirs[d][0], ny = c.second + dirs[d][1];
          if (nx >= 0 && nx < n && ny >= 0 && ny < n && !at(nx, ny)) choices[count++] = d;
        }
        if (count == 0) {
          stack.pop_back();
          continue;
        }
        const int d = choices[rng.below(count)];
        at(c.first + dirs[d][0] / 2, c.second + dirs[d][1] / 2) = 1;
        at(c.first + dirs[d][0], c.second + dirs[d][1]) = 1;
        stack.emplace_back(c.first + dirs[d][0], c.second + dirs[d][1]);
      }
      for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
          if (!at(x, y) && (x + y) % 2 == 1 && rng.below(12) == 0) at(x, y) = 1;
        }
      }
      if (n % 2 == 0) at(n - 1, n - 1) = at(n - 2, n - 1) = 1;  // the corner joins the last room
      for (size_t i = 0; i < v.size(); ++i) {
        if (!open[i]) v[i] = 0.0;
      }
    }
    v.front() = v.front() > 0.0 ? v.front() : 1.0;
    v.back() = v.back() > 0.0 ? v.back() : 1.0;
    if (corners_connected(v, w, h)) return v;
  }
}

// The engine's float costs: -1 blocked, else value / maximum + 1.
std::vector<float> float_costs(const NumberArray& a, int cells) {
  std::vector<float> c(static_cast<size_t>(cells));
  float maximum = 0.0f;
  for (int i = 0; i < cells; ++i) {
    const double value = a.data[i];
    c[i] = value > 0.0 ? static_cast<float>(value) : -1.0f;
    if (c[i] > maximum) maximum = c[i];
  }
  for (float& v : c) {
    if (v > 0.0f) v = v / maximum + 1.0f;
  }
  return c;
}

// --- Boost ------------------------------------------------------------------

using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                    boost::property<boost::edge_weight_t, double>>;
using Vertex = Graph::vertex_descriptor;

// Out-edges into every passable four-neighbour, from every passable cell and
// the start, in the engine's neighbour order.
void build_graph(const std::vector<float>& c, int w, int h, Graph& g) {
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int u = y * w + x;
      if (c[u] < 0.0f && u != 0) continue;
      const int nb[4][2] = {{x, y - 1}, {x + 1, y}, {x - 1, y}, {x, y + 1}};
      for (const auto& p : nb) {
        if (p[0] < 0 || p[0] >= w || p[1] < 0 || p[1] >= h) continue;
        const int v = p[1] * w + p[0];
        if (c[v] < 0.0f) continue;
        boost::add_edge(u, v, static_cast<double>(c[v]), g);
      }
    }
  }
}

struct Manhattan : boost::astar_heuristic<Graph, double> {
  int n;         // the grid's width
  Vertex goal;
  double scale;  // 1: Manhattan distance in cells, 0: h = 0
  Manhattan(int n_, Vertex goal_, double scale_) : n(n_), goal(goal_), scale(scale_) {}
  double operator()(Vertex v) const {
    const int dx = static_cast<int>(v % n) - static_cast<int>(goal % n);
    const int dy = static_cast<int>(v / n) - static_cast<int>(goal / n);
    return scale * (std::abs(dx) + std::abs(dy));
  }
};

struct FoundGoal {};

struct GoalVisitor : boost::default_astar_visitor {
  Vertex goal;
  explicit GoalVisitor(Vertex goal_) : goal(goal_) {}
  void examine_vertex(Vertex u, const Graph&) const {
    if (u == goal) throw FoundGoal();
  }
};

struct BoostMaps {
  std::vector<Vertex> pred;
  std::vector<double> dist, rank;
  std::vector<boost::default_color_type> color;
  explicit BoostMaps(size_t n) : pred(n), dist(n), rank(n), color(n) {}
};

constexpr double kInf = std::numeric_limits<double>::max();

// The init loop of astar_search, for astar_search_no_init.
void reset_maps(BoostMaps& m, Vertex start, const Manhattan& h) {
  for (size_t v = 0; v < m.pred.size(); ++v) {
    m.pred[v] = v;
    m.dist[v] = kInf;
    m.rank[v] = kInf;
    m.color[v] = boost::white_color;
  }
  m.dist[start] = 0.0;
  m.rank[start] = h(start);
}

void search_no_init(const Graph& g, Vertex start, const Manhattan& h, BoostMaps& m) {
  try {
    boost::astar_search_no_init(g, start, h, GoalVisitor(h.goal), m.pred.data(), m.rank.data(), m.dist.data(),
                                boost::get(boost::edge_weight, g), m.color.data(),
                                boost::get(boost::vertex_index, g), std::less<double>(),
                                boost::closed_plus<double>(kInf), kInf, 0.0);
  } catch (const FoundGoal&) {
  }
}

// Graph building, astar_search and the path into a [n][2] array, as the path
// command gives it. Returns the number of cells.
int boost_end_to_end(NumberArray& costs, NumberArray& result, int w, int ht, double scale) {
  const int n = w;
  const int cells = w * ht;
  const std::vector<float> c = float_costs(costs, cells);
  Graph g(static_cast<size_t>(cells));
  build_graph(c, w, ht, g);
  const Vertex start = 0, goal = static_cast<Vertex>(cells - 1);
  const Manhattan h(n, goal, scale);
  BoostMaps m(static_cast<size_t>(cells));
  try {
    boost::astar_search(g, start, h, GoalVisitor(goal), m.pred.data(), m.rank.data(), m.dist.data(),
                        boost::get(boost::edge_weight, g), boost::get(boost::vertex_index, g),
                        m.color.data(), std::less<double>(), boost::closed_plus<double>(kInf), kInf, 0.0);
  } catch (const FoundGoal&) {
  }
  if (m.dist[goal] == kInf) {
    dim_number_array(result, 0, 0, 0, 0);
    return 0;
  }
  int length = 1;
  for (Vertex v = goal; v != start; v = m.pred[v]) ++length;
  dim_number_array(result, length, 2, 0, 0);
  int row = length;
  for (Vertex v = goal;; v = m.pred[v]) {
    --row;
    *result.element_at(row, 0) = static_cast<Number>(v % n);
    *result.element_at(row, 1) = static_cast<Number>(v / n);
    if (v == start) break;
  }
  return length;
}

// --- The grids and their checks -------------------------------------------------

struct Case {
  int n;          // width
  int height;
  Kind kind;
  float weight;   // engine weight: 0 or 0.5
  double scale;   // Boost heuristic: 0 or Manhattan
  NumberArray costs;
  std::vector<float> c;
  std::unique_ptr<Graph> graph;
};

double path_cost(const Case& k, NumberArray& result) {
  double total = 0.0;
  for (int i = 1; i < result.size[0]; ++i) {
    const int x = static_cast<int>(*result.element_at(i, 0)), y = static_cast<int>(*result.element_at(i, 1));
    total += k.c[static_cast<size_t>(y) * k.n + x];
  }
  return total;
}

std::vector<std::unique_ptr<Case>>& cases() {
  static std::vector<std::unique_ptr<Case>> all;
  return all;
}

std::string name_of(const char* mode, const char* side, const Case& k) {
  const std::string size = k.n == k.height ? std::to_string(k.n)
                                           : std::to_string(k.n) + "x" + std::to_string(k.height);
  return std::string(mode) + "/" + side + "/" + size + "/" + kKindNames[k.kind] +
         (k.weight == 0.0f ? "/h=0" : "/h=manhattan");
}

// The sizes to run: all, or those listed in PATHFIND_BENCH_SIDES ("64,256";
// "corridor" for the corridor).
bool side_wanted(const std::string& name) {
  const char* list = std::getenv("PATHFIND_BENCH_SIDES");
  if (list == nullptr || *list == '\0') return true;
  const std::string sides = std::string(",") + list + ",";
  return sides.find("," + name + ",") != std::string::npos;
}

void prepare_cases() {
  struct Shape {
    int w, h;
    std::vector<Kind> kinds;
  };
  std::vector<Shape> shapes;
  for (int n : {64, 256, 512}) {
    if (side_wanted(std::to_string(n))) shapes.push_back({n, n, {kOpen, kRandom20, kMaze}});
  }
  if (side_wanted("corridor")) shapes.push_back({1, 65536, {kOpen}});
  for (const Shape& shape : shapes) {
    const int w = shape.w, h = shape.h;
    for (Kind kind : shape.kinds) {
      const std::vector<double> values = make_grid(w, h, kind, 1000u + w * 3u + kind);
      for (float weight : {0.0f, 0.5f}) {
        auto k = std::make_unique<Case>();
        k->n = w;
        k->height = h;
        k->kind = kind;
        k->weight = weight;
        k->scale = weight == 0.0f ? 0.0 : 1.0;
        dim_number_array(k->costs, w, h, 0, 0);
        for (size_t i = 0; i < values.size(); ++i) k->costs.data[i] = values[i];
        k->c = float_costs(k->costs, w * h);
        k->graph = std::make_unique<Graph>(static_cast<size_t>(w) * h);
        build_graph(k->c, w, h, *k->graph);

        // Equal path costs, within the float rounding of n cells.
        NumberArray engine_path, boost_path;
        const Number cells = find_path(k->costs, engine_path, weight, 0, 0, w - 1, h - 1);
        boost_end_to_end(k->costs, boost_path, w, h, k->scale);
        const double e = path_cost(*k, engine_path), b = path_cost(*k, boost_path);
        const bool equal = cells > 0 && std::fabs(e - b) <= b * cells * std::ldexp(1.0, -23);
        std::fprintf(stderr, "check %-28s engine %.6f (%d cells), boost %.6f (%d cells): %s\n",
                     name_of("", "", *k).c_str() + 2, e, engine_path.size[0], b, boost_path.size[0],
                     equal ? "equal" : "DIFFERENT");
        if (!equal) std::exit(1);
        cases().push_back(std::move(k));
      }
    }
  }
}

// --- Benchmarks ---------------------------------------------------------------------

void engine_end_to_end(benchmark::State& state, Case* k) {
  NumberArray result;
  for (auto _ : state) {
    benchmark::DoNotOptimize(find_path(k->costs, result, k->weight, 0, 0, k->n - 1, k->height - 1));
  }
}

void boost_end_to_end_bench(benchmark::State& state, Case* k) {
  NumberArray result;
  for (auto _ : state) benchmark::DoNotOptimize(boost_end_to_end(k->costs, result, k->n, k->height, k->scale));
}

void engine_search(benchmark::State& state, Case* k) {
  AStarPlanner planner;
  if (planner.init(path_query(k->costs, k->weight, 0, 0, k->n - 1, k->height - 1)) == 0) {
    state.SkipWithError("init failed");
    return;
  }
  for (auto _ : state) {
    planner.reset();
    planner.search();
    benchmark::DoNotOptimize(planner.path);
    state.PauseTiming();
    planner.release();
    state.ResumeTiming();
  }
}

void boost_search(benchmark::State& state, Case* k) {
  const Vertex goal = static_cast<Vertex>(k->n * k->height - 1);
  const Manhattan h(k->n, goal, k->scale);
  BoostMaps m(static_cast<size_t>(k->n) * k->height);
  for (auto _ : state) {
    state.PauseTiming();
    reset_maps(m, 0, h);
    state.ResumeTiming();
    search_no_init(*k->graph, 0, h, m);
    benchmark::DoNotOptimize(m.dist[goal]);
  }
}

void register_benchmarks() {
  for (auto& owned : cases()) {
    Case* k = owned.get();
    auto shape = [](benchmark::internal::Benchmark* b) {
      b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime()->MinTime(0.1);
    };
    shape(benchmark::RegisterBenchmark(name_of("end_to_end", "engine", *k).c_str(), engine_end_to_end, k));
    shape(benchmark::RegisterBenchmark(name_of("end_to_end", "boost", *k).c_str(), boost_end_to_end_bench, k));
    shape(benchmark::RegisterBenchmark(name_of("search", "engine", *k).c_str(), engine_search, k));
    shape(benchmark::RegisterBenchmark(name_of("search", "boost", *k).c_str(), boost_search, k));
  }
}

// The console output, then a table of median ratios against Boost.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}  // plain text, for logs and reports
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median" && !r.error_occurred) {
        medians_[r.run_name.function_name] = r.GetAdjustedRealTime();
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nmedian real time in ms; ratio = engine / boost (below 1: the engine is faster)\n");
    std::printf("%-36s %12s %12s %8s\n", "grid", "engine", "boost", "ratio");
    for (const auto& [name, engine] : medians_) {
      const size_t at = name.find("/engine/");
      if (at == std::string::npos) continue;
      const std::string mode = name.substr(0, at), rest = name.substr(at + 8);
      const auto boost = medians_.find(mode + "/boost/" + rest);
      if (boost == medians_.end()) continue;
      std::printf("%-36s %12.3f %12.3f %8.2f\n", (mode + "/" + rest).c_str(), engine, boost->second,
                  engine / boost->second);
    }
  }

 private:
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  prepare_cases();
  register_benchmarks();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
