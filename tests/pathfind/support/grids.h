// Grids for the path tests: cost arrays from text pictures and generated
// grids, path read-out and the double-precision oracle.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime/arrays.h"

using Cell = std::pair<int, int>;
using CellPath = std::vector<Cell>;

// Rows of space-separated values, row 0 first; "#" is a blocked cell (0).
// The array is DIMmed (width, height) and cell (x, y) is element [x][y].
void grid_from_rows(NumberArray& costs, const std::vector<std::string>& rows);

// The cells of a path command result ([n][2]).
CellPath path_cells(NumberArray& result);

// Deterministic generator (the same numbers on every machine).
struct SplitMix {
  uint64_t state;
  uint64_t next();
  double unit();                    // in [0, 1)
  int below(int n);                 // in 0..n-1
};

enum class Blocking { None, Random20, Maze };

// A width by height grid of values in (0, 10], blocked as asked: none, about
// 20 % of the cells at random, or a maze of one-cell corridors with a few
// extra openings (so that it has loops).
std::vector<double> generate_grid(int width, int height, Blocking blocking, SplitMix& rng);

void array_from_values(NumberArray& costs, int width, int height, const std::vector<double>& values);

// The engine's float cell costs for the values: -1 blocked, else v / max + 1.
std::vector<float> float_costs(const std::vector<double>& values);

// Double-precision Dijkstra over the float costs, four neighbours, from the
// start (whatever its cell holds); the cost of a path is the sum of the costs
// of the cells entered. Distance per cell, negative when unreachable.
std::vector<double> dijkstra(const std::vector<float>& costs, int width, int height, Cell start);

// A path's cost as the oracle counts it: the sum of the cells after the start.
double path_cost(const std::vector<float>& costs, int width, const CellPath& path);

// Empty when the path is valid: starts at start, ends at goal, one step
// between consecutive cells, inside the grid, no cell twice, no blocked cell
// after the start. Otherwise what is wrong.
std::string path_fault(const std::vector<float>& costs, int width, int height, Cell start, Cell goal,
                       const CellPath& path);
