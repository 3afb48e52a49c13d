/*
 * Finds a path over a grid by repeatedly expanding the open node of smallest f. init checks the
 * request, builds the scaled cost grid and sizes the containers; reset puts the start node on the
 * open list; search moves nodes from there to the known table until the goal is popped or the list
 * runs out; release hands the nodes back to the pool. They are meant to run in that order, and
 * path must be read before release, which clears it.
 */
#include "pathfind/planner.h"

#include <cfloat>
#include <cstring>
#include <new>

namespace {

// A cell's value in single precision, or a negative number when the cell is
// blocked (0 or less, NaN, or too small for a float). Values beyond the float
// range are clamped to its maximum, so every cost stays finite.
float cell_value(Number value) {
  // The negated test also catches NaN, for which the comparison is false.
  if (!(value > 0.0)) return -1.0f;
  if (value > static_cast<Number>(FLT_MAX)) return FLT_MAX;
  const float v = static_cast<float>(value);
  return v > 0.0f ? v : -1.0f;
}

// Distance in cells from (x, y) to the goal along the axes, as a float.
float manhattan(const PlannerQuery& q, int32_t x, int32_t y) {
  // Widened before subtracting so that the difference cannot overflow 32 bits.
  const int64_t dx = static_cast<int64_t>(q.goal_x) - x;
  const int64_t dy = static_cast<int64_t>(q.goal_y) - y;
  return static_cast<float>((dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy));
}

}  // namespace

Planner::Planner()
    : state(1), query(), cost_grid(nullptr), search_count(0), path(nullptr) {}

Planner::~Planner() {
  Planner::release();
  free_grid();
}

void Planner::free_grid() {
  delete[] cost_grid;
  cost_grid = nullptr;
}

int Planner::init(const PlannerQuery& request) {
  const PlannerQuery& q = request;
  if (q.width <= 0 || q.height <= 0) return 0;
  if (q.start_x < 0 || q.start_x >= q.width || q.start_y < 0 || q.start_y >= q.height) return 0;
  if (q.goal_x < 0 || q.goal_x >= q.width || q.goal_y < 0 || q.goal_y >= q.height) return 0;
  if (q.start_x == q.goal_x && q.start_y == q.goal_y) return 0;
  const int64_t cells = static_cast<int64_t>(q.width) * q.height;
  if (cells > INT32_MAX || q.map == nullptr) return 0;

  // A request refused above leaves the planner as it was. From here on the old grid is gone, and a
  // failure leaves cost_grid null, which makes search end at once.
  free_grid();
  cost_grid = new (std::nothrow) float[static_cast<size_t>(cells)];
  if (cost_grid == nullptr) return 0;
  float maximum = 0.0f;
  for (int64_t i = 0; i < cells; ++i) {
    const float v = cell_value(q.map[i]);
    cost_grid[i] = v;
    if (v > maximum) maximum = v;
  }
  if (maximum <= 0.0f) {
    free_grid();
    return 0;
  }
  for (int64_t i = 0; i < cells; ++i) {
    // Scales passable costs into the range 1 to 2: with a maximum of 4, a cost of 2 becomes 1.5
    // and 4 becomes 2. A straight step then costs at least 1, so with four neighbours the
    // Manhattan distance never exceeds the true remaining cost.
    if (cost_grid[i] > 0.0f) cost_grid[i] = cost_grid[i] / maximum + 1.0f;
  }

  // Nodes of an earlier search go before the pool that made them is remade.
  Planner::release();
  // Every cell has at most one node, so width * height of each always suffices.
  const int32_t pool_size = q.pool_size == 0 ? static_cast<int32_t>(cells) : q.pool_size;
  const int64_t open_capacity = q.open_capacity == 0 ? cells : q.open_capacity;
  const auto make_table = [&] {
    return q.hash_by_index ? known.resize_for_grid(q.hash_bits, q.width) : known.resize(q.hash_bits);
  };
  if (open_capacity <= 0 || pool.allocate(pool_size) == 0 ||
      open.allocate(static_cast<uint32_t>(open_capacity)) == 0 || make_table() == 0) {
    free_grid();
    return 0;
  }

  query = q;
  if (!(query.weight >= 0.0f)) {
    query.weight = 0.0f;  // negative or NaN
  } else if (query.weight > 1.0f) {
    query.weight = 1.0f;
  }
  path = nullptr;
  state = 1;
  return 1;
}

void Planner::reset() {
  path = nullptr;
  state = 0;
  search_count = 0;
}

void Planner::release() {
  // The pool only counts, so one give_back per open node here and one per known node below move
  // its index back; the order of the nodes does not matter.
  for (uint32_t i = open.size(); i > 0; --i) pool.give_back();
  open.head = 0;
  open.tail = 0;
  open.empty = 1;
  known.clear_counting(pool);
  state = 1;
  path = nullptr;
}

void Planner::clear() {
  free_grid();
  std::memset(&query, 0, sizeof query);
  search_count = 0;
  path = nullptr;
}

float Planner::path_cost() const { return path != nullptr ? path->g : -1.0f; }

int Planner::path_length() const {
  int n = 0;
  for (const Node* p = path; p != nullptr; p = p->parent) ++n;
  return n;
}

int Planner::open_count() const { return static_cast<int>(open.size()); }

int Planner::known_count() const { return known.count(); }

void Planner::insert_open(Node* node) {
  // The list falls in f from head to tail. Inserting 3 into 5, 3, 3, 1 probes entries 2, 1 and 0
  // and ends at index 1, on the head side of the equal entries, which are therefore popped first.
  uint64_t lo = 0;
  uint64_t hi = open.size();
  while (lo < hi) {
    const uint64_t mid = (lo + hi) / 2;
    if (node->f < open.at(static_cast<uint32_t>(mid))->f) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  open.insert_at(static_cast<uint32_t>(lo), node);
}

int64_t Planner::find_open(int32_t x, int32_t y) const {
  // Walk the ring backwards from the tail in its (at most two) runs.
  const uint32_t n = open.size();
  Node* const* items = open.items;
  uint32_t i = n;
  uint32_t p = open.tail;
  // i counts the entries still to check and p is the position just past the next one. With
  // capacity 8, head 6 and tail 2, the first run checks positions 1 and 0 (entries 3 and 2); p
  // then wraps to 8 and the second checks 7 and 6 (entries 1 and 0).
  while (i > 0) {
    if (p == 0) p = open.capacity;
    const uint32_t run = p < i ? p : i;
    for (uint32_t k = 0; k < run; ++k) {
      const Node* node = items[p - 1 - k];
      if (node->x == x && node->y == y) return static_cast<int64_t>(i) - 1 - k;
    }
    i -= run;
    p -= run;
  }
  return -1;
}

// --- AStarPlanner -----------------------------------------------------------

void AStarPlanner::reset() {
  Planner::reset();
  if (cost_grid == nullptr) return;
  Node* start = pool.take();
  if (start == nullptr) return;
  start->parent = nullptr;
  start->x = query.start_x;
  start->y = query.start_y;
  start->g = 0.0f;
  start->f = query.weight * manhattan(query, query.start_x, query.start_y);
  start->hash_next = nullptr;
  if (open.push_back(start) == 0) pool.give_back();
}

int AStarPlanner::search() {
  search_count += 1;
  struct Step {
    int32_t dx, dy;
    bool diagonal;
  };
  static constexpr Step kSteps[8] = {{-1, -1, true}, {0, -1, false}, {1, -1, true}, {1, 0, false},
                                     {-1, 0, false}, {-1, 1, true},  {0, 1, false}, {1, 1, true}};
  const int32_t width = query.width;
  const int32_t height = query.height;
  const float factor = query.diagonal_cost ? kDiagonalFactor : 1.0f;
  const float weight = query.weight;

  Node* current = nullptr;
  while (cost_grid != nullptr && open.pop_back(current)) {
    // The goal is tested when popped, not when first reached, so a cheaper way to it found in
    // between can still replace its parent.
    if (current->x == query.goal_x && current->y == query.goal_y) {
      // Keeps the goal's node in a container, so that release counts it too.
      known.insert(current);
      path = current;
      state = 1;
      return 1;
    }
    for (const Step& step : kSteps) {
      if (step.diagonal && !query.diagonal_moves) continue;
      const int32_t nx = current->x + step.dx;
      const int32_t ny = current->y + step.dy;
      if (nx < 0 || nx >= width || ny < 0 || ny >= height) continue;
      const float c = cost_grid[nx + static_cast<int64_t>(width) * ny];
      if (c < 0.0f) continue;
      const float g = step.diagonal ? current->g + factor * c : current->g + c;
      const float h = manhattan(query, nx, ny);
      // Equals (1 - weight) * g + weight * h. With weight 0.5, g 1.5 and h 3 it is 2.25, half of g
      // + h, which orders nodes as plain A* does.
      const float f = g + weight * (h - g);

      NodeHashCursor cursor;
      Node* node = known.find(cursor, nx, ny);
      if (node != nullptr) {
        // An equal cost keeps the earlier parent. A strictly lower one takes the node out of the
        // table to be expanded again; the cursor still holds because the table has not changed
        // since find.
        if (!(g < node->g)) continue;
        known.remove_found(cursor);
      } else {
        const int64_t index = find_open(nx, ny);
        if (index >= 0) {
          node = open.at(static_cast<uint32_t>(index));
          if (!(g < node->g)) continue;
          // The node leaves the list before its f changes, because the bisection in insert_open
          // relies on sorted entries.
          open.erase_at(static_cast<uint32_t>(index));
        } else {
          node = pool.take();
          if (node == nullptr) continue;  // the caller's pool is too small
          node->x = nx;
          node->y = ny;
          node->hash_next = nullptr;
        }
      }
      node->parent = current;
      node->g = g;
      node->f = f;
      insert_open(node);
    }
    // Until now current was in neither container; no step has a zero offset in both axes, so its
    // own cell was not looked up meanwhile.
    known.insert(current);
  }
  state = 1;
  return 1;
}
