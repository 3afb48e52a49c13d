// The search node: one cell reached by the path search, with the way back to
// the start through its parents.
#pragma once

#include <cstdint>

struct Node {
  Node* parent;     // the cell this one was reached from; null for the start
  int32_t x;
  int32_t y;
  float f;          // priority: smaller is expanded first
  float g;          // cost of the best path found from the start
  Node* hash_next;  // chain link of the known-cell table
};
