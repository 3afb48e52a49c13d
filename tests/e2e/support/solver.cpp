/*
 * Models the card game on a plain board value and searches it for a win. Cards are the numbers 1
 * to 52, 0 is an empty place, and the last card of a column is the exposed one. In the search each
 * player move is followed by the automatic moves it allows, so a found path holds player moves
 * alone and replaying it needs both steps. Callers that time the automatic moves themselves can
 * use the single-step functions.
 */
#include "e2e/support/solver.h"

#include <algorithm>
#include <queue>
#include <unordered_set>

namespace {

// Each run of 13 numbers is a suit: card 18 is suit 2, value 5. Callers rule out 0 first, since it
// would pass for suit 1.
int Value(int card) { return (card - 1) % 13 + 1; }
int Suit(int card) { return (card - 1) / 13 + 1; }
int Colour(int card) { return (Suit(card) == 1 || Suit(card) == 4) ? 1 : 2; }

bool Takes(int top, int card) {
  if (top == 0) return Value(card) == 1;
  return Suit(top) == Suit(card) && Value(top) == Value(card) - 1;
}

// Foundations have no fixed suit: an ace goes to the first empty one, which then follows its suit.
// -1 means none takes the card.
int FirstFoundation(const SolverBoard& b, int card) {
  for (int f = 0; f < 4; ++f)
    if (Takes(b.foundations[f], card)) return f;
  return -1;
}

bool Fits(int card, int target) { return Value(card) == Value(target) - 1 && Colour(card) != Colour(target); }

// The game's blocking rule: some other exposed card could still go onto it.
bool Blocked(const SolverBoard& b, int card) {
  // The card may itself be among the exposed ones, hence other != card. Card 5 (suit 1) is held
  // back while card 17 (suit 2, value 4) is exposed; buried cards do not count.
  auto blocks = [&](int other) { return other > 0 && other != card && Fits(other, card); };
  for (int c : b.cells)
    if (blocks(c)) return true;
  for (const auto& col : b.columns)
    if (!col.empty() && blocks(col.back())) return true;
  return false;
}

std::string Key(const SolverBoard& b) {
  std::array<int, 4> cells = b.cells;
  // Boards that differ only in the order of their cells or columns share a key, which spares the
  // search equivalent positions. Card numbers stay below the code of '|', so columns cannot run
  // together.
  std::sort(cells.begin(), cells.end());
  std::vector<std::string> cols;
  for (const auto& col : b.columns) cols.emplace_back(col.begin(), col.end());
  std::sort(cols.begin(), cols.end());
  std::string key(cells.begin(), cells.end());
  for (int f : b.foundations) key += static_cast<char>(f);
  for (const auto& c : cols) key += "|" + c;
  return key;
}

std::vector<SolverMove> Moves(const SolverBoard& b) {
  std::vector<SolverMove> home, build, to_empty, to_cell;
  int empty_column = -1;
  for (int t = 0; t < 8; ++t)
    if (b.columns[t].empty()) {
      empty_column = t;
      break;
    }
  const bool cell_free = std::find(b.cells.begin(), b.cells.end(), 0) != b.cells.end();
  auto consider = [&](bool from_cell, int from, int card, size_t column_size) {
    if (FirstFoundation(b, card) >= 0) home.push_back({from_cell, from, MoveTarget::kFoundation, 0});
    for (int t = 0; t < 8; ++t) {
      if (!from_cell && t == from) continue;
      if (!b.columns[t].empty() && Fits(card, b.columns[t].back())) build.push_back({from_cell, from, MoveTarget::kColumn, t});
    }
    // One empty column stands for all of them. A column's lone card is not offered, since moving
    // it would just swap one empty column for another.
    if (empty_column >= 0 && (from_cell || column_size > 1)) to_empty.push_back({from_cell, from, MoveTarget::kColumn, empty_column});
    if (!from_cell && cell_free) to_cell.push_back({false, from, MoveTarget::kFreeCell, 0});
  };
  for (int c = 0; c < 4; ++c)
    if (b.cells[c] > 0) consider(true, c, b.cells[c], 0);
  for (int c = 0; c < 8; ++c)
    if (!b.columns[c].empty()) consider(false, c, b.columns[c].back(), b.columns[c].size());
  std::vector<SolverMove> all = home;
  all.insert(all.end(), build.begin(), build.end());
  all.insert(all.end(), to_empty.begin(), to_empty.end());
  all.insert(all.end(), to_cell.begin(), to_cell.end());
  return all;
}

// Lower is closer to a win: cards not yet home, cards lying above a lower
// card of their column, and taken free cells.
int Score(const SolverBoard& b) {
  int home = 0;
  for (int f : b.foundations) home += f > 0 ? Value(f) : 0;
  int buried = 0;
  for (const auto& col : b.columns) {
    // 14 is above every value, so a column's first card is not counted. Values 9, 3, 7, 5 give two
    // buried cards, 7 and 5, adding 6 to the score.
    int lowest = 14;
    for (int card : col) {
      if (Value(card) > lowest) ++buried;
      lowest = std::min(lowest, Value(card));
    }
  }
  int taken = 0;
  for (int c : b.cells) taken += c > 0 ? 1 : 0;
  return 5 * (52 - home) + 3 * buried + 2 * taken;
}

struct Node {
  SolverBoard board;
  // An index rather than a pointer, because the nodes move when their vector grows; the root has
  // -1.
  int parent;
  SolverMove move;
};

}  // namespace

int CardValue(int card) { return Value(card); }
int CardColour(int card) { return Colour(card); }
bool FitsOn(int card, int target) { return card > 0 && target > 0 && Fits(card, target); }

SolverBoard DealBoard(int id) {
  std::vector<int> deck(53);
  for (int i = 0; i < 53; ++i) deck[i] = i;
  int places[9][18] = {};
  long long seed = id;
  int column = 4, row = 8;
  for (int dealt = 0; dealt < 52; ++dealt) {
    const int n = static_cast<int>(deck.size());
    // For ids from 0 up, deck[0] is a placeholder that is not drawn. Game 5 starts with k = 6,
    // card 6; the seed becomes 11, so the next k is 12, which is now card 13.
    const int k = static_cast<int>(seed % (n - 1)) + 1;
    places[column][row] = deck[k];
    deck.erase(deck.begin() + k);
    seed += k;
    // Dealing runs leftwards from column 4 of row 8, then through the full rows 7 to 2: columns 1
    // to 4 get seven cards, the others six.
    if (column != 1) {
      --column;
    } else {
      --row;
      column = 8;
    }
  }
  SolverBoard b;
  for (int c = 1; c <= 8; ++c)
    for (int r = 2; r <= 17 && places[c][r] > 0; ++r) b.columns[c - 1].push_back(places[c][r]);
  return b;
}

int RunLength(const SolverBoard& b, int column) {
  const std::vector<int>& col = b.columns[column];
  if (col.empty()) return 0;
  int n = 1;
  while (n < static_cast<int>(col.size()) && Fits(col[col.size() - n], col[col.size() - n - 1])) ++n;
  return n;
}

bool AutoMoveOnce(SolverBoard& b) {
  auto try_card = [&](int& place) {
    if (place <= 0 || Blocked(b, place)) return false;
    const int f = FirstFoundation(b, place);
    if (f < 0) return false;
    b.foundations[f] = place;
    place = 0;
    return true;
  };
  for (int c = 0; c < 4; ++c)
    if (try_card(b.cells[c])) return true;
  for (int c = 0; c < 8; ++c) {
    if (b.columns[c].empty()) continue;
    // try_card clears the place it is given; here that is a copy, so the column has to be popped
    // as well.
    int card = b.columns[c].back();
    if (try_card(card)) {
      b.columns[c].pop_back();
      return true;
    }
  }
  return false;
}

void ApplyAutomaticMoves(SolverBoard& b) {
  while (AutoMoveOnce(b)) {
  }
}

void ApplyMove(SolverBoard& b, const SolverMove& m) {
  ApplyPlayerMove(b, m);
  ApplyAutomaticMoves(b);
}

// The move must be legal, as nothing is checked here: the source holds a card, and the chosen
// foundation or a free cell can take it.
void ApplyPlayerMove(SolverBoard& b, const SolverMove& m) {
  int card;
  if (m.from_cell) {
    card = b.cells[m.from];
    b.cells[m.from] = 0;
  } else {
    card = b.columns[m.from].back();
    b.columns[m.from].pop_back();
  }
  switch (m.target) {
    case MoveTarget::kFoundation:
      b.foundations[FirstFoundation(b, card)] = card;
      break;
    case MoveTarget::kFreeCell:
      *std::find(b.cells.begin(), b.cells.end(), 0) = card;
      break;
    case MoveTarget::kColumn:
      b.columns[m.to].push_back(card);
      break;
  }
}

bool IsWon(const SolverBoard& b) {
  int sum = 0;
  for (int f : b.foundations) sum += f > 0 ? Value(f) : 0;
  // Foundations are built up from the ace, so a top card's value is also its pile's card count: 4
  // x 13 = 52.
  return sum == 52;
}

std::optional<std::vector<SolverMove>> Solve(const SolverBoard& start, int node_limit) {
  // Best-first search over the boards reached, closest to a win first.
  std::vector<Node> nodes;
  nodes.push_back({start, -1, {}});
  ApplyAutomaticMoves(nodes[0].board);
  std::unordered_set<std::string> seen = {Key(nodes[0].board)};
  using Entry = std::pair<int, int>;  // score, node
  // Pairs compare by score, then by node number, so equal scores go to the older node and the
  // order of Moves decides between siblings.
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
  open.push({Score(nodes[0].board), 0});
  // The limit counts stored boards, not visited ones. An empty result can mean that it was
  // reached, so it does not prove the game unwinnable.
  while (!open.empty() && static_cast<int>(nodes.size()) < node_limit) {
    const int at = open.top().second;
    open.pop();
    if (IsWon(nodes[at].board)) {
      std::vector<SolverMove> path;
      for (int n = at; nodes[n].parent >= 0; n = nodes[n].parent) path.push_back(nodes[n].move);
      std::reverse(path.begin(), path.end());
      return path;
    }
    for (const SolverMove& m : Moves(nodes[at].board)) {
      SolverBoard next = nodes[at].board;
      ApplyMove(next, m);
      if (!seen.insert(Key(next)).second) continue;
      nodes.push_back({next, at, m});
      open.push({Score(next), static_cast<int>(nodes.size()) - 1});
    }
  }
  return std::nullopt;
}
