/*
 * Turns the caller's arrays and coordinates into a planner query, runs one search with a planner
 * that lives for a single call, and writes the cells of the path into the result array.
 */
#include "pathfind/path_command.h"

int32_t path_table_bits(int32_t width, int32_t height) {
  const int64_t cells = static_cast<int64_t>(width < 0 ? 0 : width) * (height < 0 ? 0 : height);
  // Grows by two because the table has even bit sizes only: 100 by 100 is 10000 cells, 12 bits
  // give 4096 buckets, so the result is 14 (16384).
  int32_t bits = 0;
  while (bits < kPathTableMaxBits && (int64_t{1} << bits) < cells) bits += 2;
  return bits;
}

PlannerQuery path_query(const NumberArray& costs, Number weight, Number x0, Number y0, Number x1,
                        Number y1) {
  PlannerQuery query{};
  query.start_x = number_to_int(x0);
  query.start_y = number_to_int(y0);
  query.goal_x = number_to_int(x1);
  query.goal_y = number_to_int(y1);
  query.diagonal_cost = 1;
  query.diagonal_moves = 0;
  query.pool_size = 0;
  query.open_capacity = 0;
  query.width = costs.size[0];
  query.height = costs.size[1];
  query.hash_bits = path_table_bits(query.width, query.height);
  query.hash_by_index = 1;
  query.map = costs.data;
  if (weight >= 1.0) {
    query.weight = 1.0f;
  } else if (weight < 0.0) {
    query.weight = 0.0f;
  } else {
    // NaN fails both tests above and ends up here; Planner::init turns it into 0.
    query.weight = static_cast<float>(weight);
  }
  return query;
}

Number find_path(NumberArray& costs, NumberArray& result, Number weight, Number x0, Number y0,
                 Number x1, Number y1) {
  AStarPlanner planner;
  if (planner.init(path_query(costs, weight, x0, y0, x1, y1)) == 0) return 0.0;
  planner.reset();
  planner.search();
  if (planner.path == nullptr) {
    dim_number_array(result, 0, 0, 0, 0);
    return 0.0;
  }
  const int32_t n = planner.path_length();
  dim_number_array(result, n, 2, 0, 0);
  // Parent links run from the goal to the start, so rows are filled from n - 1 down to 0.
  int32_t row = n;
  for (const Node* node = planner.path; node != nullptr; node = node->parent) {
    --row;
    *result.element_at(row, 0) = node->x;
    *result.element_at(row, 1) = node->y;
  }
  planner.release();
  return n;
}
