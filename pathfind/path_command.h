// The program-facing path command.
#pragma once

#include <cstdint>

#include "pathfind/planner.h"
#include "runtime/arrays.h"
#include "runtime/number.h"

// Searches a path over the grid of cell costs (first dimension x, second y;
// 0 or less is blocked) from (x0, y0) to (x1, y1), four neighbours, with the
// heuristic weight (0 uniform cost, 0.5 classic A*, 1 greedy; 1 or more acts
// as 1, negative as 0). On success result becomes [n][2] with row 0 the start
// and row n - 1 the goal, and n is returned. No path: result is emptied and 0
// returned. Start or goal outside the grid, start equal to goal, or no
// passable cell: 0, result untouched.
Number find_path(NumberArray& costs, NumberArray& result, Number weight, Number x0, Number y0,
                 Number x1, Number y1);

// The most bits of the command's known-cell table: 2^18 buckets, 1 MB on the
// console (2 MB with 64-bit pointers). At about 56 bytes a cell for the map,
// the costs, the pool and the open list, 512 by 512 (2^18) cells is about the
// largest grid that the console's 32 MB can search, and each of its cells
// still has a bucket of its own.
constexpr int32_t kPathTableMaxBits = 18;

// The command's known-cell table for a width by height grid: about one
// bucket per cell, the fewest even bits whose buckets are not fewer than the
// cells (2h for a square grid of side 2^(h-1) + 1 to 2^h), at most
// kPathTableMaxBits.
int32_t path_table_bits(int32_t width, int32_t height);

// The query find_path makes: four neighbours, diagonal cost factor set, pool
// and open list of one entry per cell, the known-cell table of
// path_table_bits hashed by the cell's index (so that every cell has its own
// bucket whatever the grid's shape, up to the limit).
PlannerQuery path_query(const NumberArray& costs, Number weight, Number x0, Number y0, Number x1,
                        Number y1);
