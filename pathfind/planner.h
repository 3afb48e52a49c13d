// The grid path planner: a base class holding the grid, the node pool, the
// open list and the known cells, and the weighted best-first (A*) search over
// four or eight neighbours.
//
// Costs and priorities are single-precision floats and every tie has a fixed
// rule (the earliest inserted node of equal priority is expanded first), so a
// grid gives the same path, cell for cell, on every machine.
#pragma once

#include <cstdint>

#include "pathfind/node.h"
#include "pathfind/planner_containers.h"
#include "runtime/number.h"

struct PlannerQuery {
  int32_t start_x;
  int32_t start_y;
  int32_t goal_x;
  int32_t goal_y;
  uint8_t diagonal_cost;   // 1: a diagonal step costs 1.4142137 times the entered cell's cost
  uint8_t diagonal_moves;  // 1: eight neighbours; 0: four
  int32_t pool_size;       // nodes in the pool; 0: width * height
  int32_t open_capacity;   // capacity of the open list; 0: width * height
  int32_t hash_bits;       // size of the known-cell table
  float weight;            // heuristic weight, clamped to 0..1 by init
  int32_t width;
  int32_t height;
  const Number* map;       // cost of cell (x, y) at index x + width * y
  uint8_t hash_by_index;   // 1: the known table hashes cells by their index in the grid and
                           // may be made smaller when hash_bits' cannot be had; 0: by (x, y)
};

class Planner {
 public:
  Planner();
  Planner(const Planner&) = delete;
  Planner& operator=(const Planner&) = delete;
  virtual ~Planner();

  // path = null, state = 0, search_count = 0.
  virtual void reset();
  // Runs the search to its end; 1 when it returns. path tells whether the
  // goal was reached.
  virtual int search() = 0;
  // Gives every node of the open list and of the known table back to the pool
  // and empties both; state = 1, path = null.
  virtual void release();

  // Takes the grid and sizes the pool, the open list and the known table.
  // 0 when start or goal lies outside the grid, when they are the same cell,
  // when no cell is passable or when memory cannot be had (a planner whose
  // init failed for memory, or on its grid, does not search: its search finds
  // no path). A known table hashed by index that cannot have hash_bits bits
  // takes fewer instead.
  int init(const PlannerQuery& request);

  // Frees the cost grid and zeroes the query copy, the counter and the path.
  void clear();
  float path_cost() const;   // path's g, or -1.0
  int path_length() const;   // nodes from path back to the start
  int open_count() const;
  int known_count() const;

  int32_t state;            // 1 idle, 0 while a search is set up
  NodeFactory pool;
  PlannerQuery query;       // the request, weight clamped
  float* cost_grid;         // -1.0 blocked, else value / maximum + 1.0
  int32_t search_count;     // +1 at every search call, 0 after reset
  FixedDeque<Node*> open;   // sorted by f: largest at the head, smallest at the tail
  NodeHashTable known;      // the expanded cells
  Node* path;               // the goal's node when a path was found

 protected:
  // Inserts node before the first entry whose f is not greater than the
  // node's, found by bisection; entries of equal f inserted earlier stay
  // nearer the tail and so leave first.
  void insert_open(Node* node);
  // Index of (x, y)'s node in the open list, searched from the tail towards
  // the head; -1 when it is not there.
  int64_t find_open(int32_t x, int32_t y) const;

 private:
  void free_grid();
};

class AStarPlanner : public Planner {
 public:
  // Planner::reset, then the start cell's node (parent null, g = 0) is
  // appended to the open list.
  void reset() override;
  int search() override;
};

// The factor of a diagonal step when diagonal_cost is set.
constexpr float kDiagonalFactor = 1.4142137f;
