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

inline bool operator==(const SolverBoard& a, const SolverBoard& b) {
  return a.cells == b.cells && a.foundations == b.foundations && a.columns == b.columns;
}

enum class MoveTarget { kFoundation, kFreeCell, kColumn };

struct SolverMove {
  bool from_cell;     // source: free cell `from` (0-3) or column `from` (0-7)
  int from;
  MoveTarget target;
  int to;             // column index for kColumn
};

// The rules, the test's own: a card's value (1 ace .. 13 king), colour (1
// for suits 1 and 4, 2 for suits 2 and 3), and whether it goes onto a
// column's exposed card (one value lower, the other colour).
int CardValue(int card);
int CardColour(int card);
bool FitsOn(int card, int target);
// The deal of game `id`, by the deal's steps on a plain list: deck 1..52,
// k = seed mod (cards left - 1) + 1, the seed grows by k; the first four
// cards fill row 8 of columns 4 to 1, then rows 7 to 2 from column 8 to 1.
SolverBoard DealBoard(int id);
// The cards at the end of a column that form a run (each one value below
// the card before it and of the other colour), the exposed card included.
int RunLength(const SolverBoard& board, int column);

// One automatic move to a foundation (free cells 1-4 first, then the exposed
// cards of columns 1-8; a card stays while another exposed card could still
// go onto it); false when no card moved.
bool AutoMoveOnce(SolverBoard& board);
// Applies the game's automatic moves until none is left.
void ApplyAutomaticMoves(SolverBoard& board);
// Plays one move as the player makes it (no automatic moves).
void ApplyPlayerMove(SolverBoard& board, const SolverMove& move);
// Plays one move (then the automatic moves).
void ApplyMove(SolverBoard& board, const SolverMove& move);
bool IsWon(const SolverBoard& board);
// A winning sequence from the board (after its automatic moves), or nothing
// when none is found within the search limit.
std::optional<std::vector<SolverMove>> Solve(const SolverBoard& start, int node_limit = 200000);
