// The program-facing path command.
#pragma once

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
