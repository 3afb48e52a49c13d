/*
 * Builds test grids and judges paths over them. Text rows or seeded random numbers become cell
 * values, which are copied element by element into a NumberArray or turned by float_costs into
 * flat costs indexed y * width + x. A value of 0 is a blocked cell there and turns into -1 in the
 * float costs. dijkstra and path_cost both charge a cell when it is entered and leave the start
 * free, so their totals can be compared.
 */
#include "grids.h"

#include <functional>
#include <queue>
#include <set>
#include <sstream>

void grid_from_rows(NumberArray& costs, const std::vector<std::string>& rows) {
  std::vector<std::vector<double>> cells;
  for (const std::string& row : rows) {
    std::istringstream in(row);
    std::string word;
    std::vector<double> line;
    while (in >> word) line.push_back(word == "#" ? 0.0 : std::stod(word));
    cells.push_back(line);
  }
  const int height = static_cast<int>(cells.size());
  // The first row sets the width, so there must be at least one row and no later row may be
  // shorter than the first.
  const int width = static_cast<int>(cells[0].size());
  dim_number_array(costs, width, height, 0, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) *costs.element_at(x, y) = cells[y][x];
  }
}

CellPath path_cells(NumberArray& result) {
  CellPath path;
  for (int i = 0; i < result.size[0]; ++i) {
    path.emplace_back(static_cast<int>(*result.element_at(i, 0)), static_cast<int>(*result.element_at(i, 1)));
  }
  return path;
}

uint64_t SplitMix::next() {
  // Only this addition changes the state; the mixing works on a copy, so the sequence depends on
  // the starting state alone.
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Keeps the top 53 bits and scales by 2^-53, so the largest result is 1 - 2^-53 and 1 is not
// reached.
double SplitMix::unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }

int SplitMix::below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }

std::vector<double> generate_grid(int width, int height, Blocking blocking, SplitMix& rng) {
  std::vector<double> v(static_cast<size_t>(width) * height);
  // Gives 10 down to about 0.01, so an open cell is not 0. All values are drawn before any
  // blocking, so equal generator states give equal open values for each kind of blocking.
  for (double& value : v) value = 10.0 - 9.99 * rng.unit();
  if (blocking == Blocking::Random20) {
    for (double& value : v) {
      if (rng.below(5) == 0) value = 0.0;
    }
  } else if (blocking == Blocking::Maze) {
    // Rooms at even coordinates, walls between; a depth-first walk opens a
    // spanning tree of corridors, then about one wall in twelve is opened too.
    std::vector<char> open(v.size(), 0);
    auto at = [&](int x, int y) -> char& { return open[static_cast<size_t>(y) * width + x]; };
    std::vector<Cell> stack = {{0, 0}};
    at(0, 0) = 1;
    const int dirs[4][2] = {{2, 0}, {-2, 0}, {0, 2}, {0, -2}};
    while (!stack.empty()) {
      // The room stays on the stack until it has no unopened neighbour left, which is how the walk
      // backs out of dead ends.
      const Cell c = stack.back();
      int choices[4];
      int n = 0;
      for (int d = 0; d < 4; ++d) {
        const int nx = c.first + dirs[d][0], ny = c.second + dirs[d][1];
        if (nx >= 0 && nx < width && ny >= 0 && ny < height && !at(nx, ny)) choices[n++] = d;
      }
      if (n == 0) {
        stack.pop_back();
        continue;
      }
      const int d = choices[rng.below(n)];
      const int nx = c.first + dirs[d][0], ny = c.second + dirs[d][1];
      // Opens the wall halfway to the chosen room: from (2, 4) going right, (3, 4) and then (4, 4)
      // become open.
      at(c.first + dirs[d][0] / 2, c.second + dirs[d][1] / 2) = 1;
      at(nx, ny) = 1;
      stack.emplace_back(nx, ny);
    }
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // An odd x + y picks the walls between two rooms; cells with both coordinates odd stay
        // closed. The draw comes last, so it is spent only on closed walls.
        if (!at(x, y) && ((x + y) % 2 == 1) && rng.below(12) == 0) at(x, y) = 1;
      }
    }
    for (size_t i = 0; i < v.size(); ++i) {
      if (!open[i]) v[i] = 0.0;
    }
  }
  return v;
}

void array_from_values(NumberArray& costs, int width, int height, const std::vector<double>& values) {
  dim_number_array(costs, width, height, 0, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) *costs.element_at(x, y) = values[static_cast<size_t>(y) * width + x];
  }
}

std::vector<float> float_costs(const std::vector<double>& values) {
  std::vector<float> c(values.size());
  float maximum = 0.0f;
  for (size_t i = 0; i < values.size(); ++i) {
    // NaN fails this comparison too, so it is blocked like zero and negative values.
    c[i] = values[i] > 0.0 ? static_cast<float>(values[i]) : -1.0f;
    if (c[i] > maximum) maximum = c[i];
  }
  for (float& v : c) {
    // Values 4, 0, 8 become 1.5, -1, 2. With every cell blocked the maximum stays 0, but nothing
    // is divided.
    if (v > 0.0f) v = v / maximum + 1.0f;
  }
  return c;
}

std::vector<double> dijkstra(const std::vector<float>& costs, int width, int height, Cell start) {
  std::vector<double> dist(costs.size(), -1.0);
  using Entry = std::pair<double, int>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
  const int s = start.second * width + start.first;
  dist[s] = 0.0;
  queue.emplace(0.0, s);
  std::vector<char> done(costs.size(), 0);
  while (!queue.empty()) {
    const auto [d, i] = queue.top();
    queue.pop();
    // A cell is queued again whenever a shorter distance is found; the smallest entry comes out
    // first and the older ones are dropped here.
    if (done[i]) continue;
    done[i] = 1;
    const int x = i % width, y = i / width;
    const int nb[4][2] = {{x, y - 1}, {x + 1, y}, {x - 1, y}, {x, y + 1}};
    for (const auto& n : nb) {
      if (n[0] < 0 || n[0] >= width || n[1] < 0 || n[1] >= height) continue;
      const int j = n[1] * width + n[0];
      // Only cells being entered are tested, so a blocked start still spreads to its neighbours.
      if (costs[j] < 0.0f) continue;
      const double nd = d + static_cast<double>(costs[j]);
      if (dist[j] < 0.0 || nd < dist[j]) {
        dist[j] = nd;
        queue.emplace(nd, j);
      }
    }
  }
  return dist;
}

double path_cost(const std::vector<float>& costs, int width, const CellPath& path) {
  double total = 0.0;
  for (size_t k = 1; k < path.size(); ++k) total += costs[static_cast<size_t>(path[k].second) * width + path[k].first];
  return total;
}

// The order of checks matters: front and back need a non-empty path, and the bounds are checked
// before the cell indexes the costs.
std::string path_fault(const std::vector<float>& costs, int width, int height, Cell start, Cell goal,
                       const CellPath& path) {
  if (path.empty()) return "empty path";
  if (path.front() != start) return "does not start at the start";
  if (path.back() != goal) return "does not end at the goal";
  std::set<Cell> seen;
  for (size_t k = 0; k < path.size(); ++k) {
    const auto [x, y] = path[k];
    if (x < 0 || x >= width || y < 0 || y >= height) return "cell outside the grid at " + std::to_string(k);
    if (!seen.insert(path[k]).second) return "cell twice at " + std::to_string(k);
    // The start has no predecessor and may be blocked, so the last two checks skip it.
    if (k == 0) continue;
    if (costs[static_cast<size_t>(y) * width + x] < 0.0f) return "blocked cell at " + std::to_string(k);
    // A diagonal move adds up to 2 and is refused like a jump.
    const int step = std::abs(x - path[k - 1].first) + std::abs(y - path[k - 1].second);
    if (step != 1) return "not one step at " + std::to_string(k);
  }
  return "";
}
