// A small free-cell solver for the whole-program tests: finds a sequence of
// single-card moves that wins a deal under the game's rules, the game's own
// automatic moves to the foundations included.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

struct SolverBoard {
  std::array<int, 4> cells{};       // free cells 1-4 (0 = empty)
  std::array<int, 4> foundations{}; // top card of foundations 5-8
  std::array<std::vector<int>, 8> columns;  // first (deepest) card first
};

enum class MoveTarget { kFoundation, kFreeCell, kColumn };

struct SolverMove {
  bool from_cell;     // source: free cell `from` (0-3) or column `from` (0-7)
  int from;
  MoveTarget target;
  int to;             // column index for kColumn
};

// Applies the game's automatic moves until none is left.
void ApplyAutomaticMoves(SolverBoard& board);
// Plays one move (then the automatic moves).
void ApplyMove(SolverBoard& board, const SolverMove& move);
bool IsWon(const SolverBoard& board);
// A winning sequence from the board (after its automatic moves), or nothing
// when none is found within the search limit.
std::optional<std::vector<SolverMove>> Solve(const SolverBoard& start, int node_limit = 200000);
