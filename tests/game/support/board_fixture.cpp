/*
 * Lays out card games for tests by writing card numbers straight into the global board: row 1
 * holds the free cells and foundation tops, rows 2 to 17 the columns. StartEmptyGame comes first,
 * then the board setters, then the cursor and selection helpers, which work on the cards already
 * laid.
 */
#include "game/support/board_fixture.h"

#include "game/board_rules.h"
#include "game/game_globals.h"

namespace {
const std::string kRanks = "A23456789TJQK";
const std::string kSuits = "SHDC";
}  // namespace

Number CardNumber(const std::string& name) {
  if (name.size() != 2) return -1;
  const size_t rank = kRanks.find(name[0]);
  const size_t suit = kSuits.find(name[1]);
  if (rank == std::string::npos || suit == std::string::npos) return -1;
  // Each suit is a block of 13: "QH" has rank index 11 and suit index 1, so 1 * 13 + 11 + 1 = 25.
  return static_cast<Number>(suit * 13 + rank + 1);
}

std::string CardName(Number card) {
  if (card < 1 || card > 52) return "--";
  const int n = static_cast<int>(card) - 1;
  return std::string(1, kRanks[n % 13]) + kSuits[n / 13];
}

void StartEmptyGame() {
  InitGameGlobals();
  SetUpGameArrays();
  InitCardTable();
  lost_flag = 0;
  game_state = 0;
  game_id = 1;
}

void SetColumn(int column, const std::vector<std::string>& cards) {
  for (int r = 2; r <= 17; ++r) BoardAt(column, r) = 0;
  int r = 2;
  // At most 16 names fit. An invalid name stores -1, at which ColumnCards stops reading.
  for (const std::string& c : cards) BoardAt(column, r++) = CardNumber(c);
}

void SetColumns(const std::vector<std::vector<std::string>>& columns) {
  for (int c = 1; c <= 8; ++c)
    SetColumn(c, c <= static_cast<int>(columns.size()) ? columns[c - 1] : std::vector<std::string>{});
}

void SetFreeCell(int cell, const std::string& card) { BoardAt(cell, 1) = card.empty() ? 0 : CardNumber(card); }

void SetFoundation(int foundation, const std::string& top) {
  BoardAt(foundation, 1) = top.empty() ? 0 : CardNumber(top);
}

void FillFreeCells(const std::vector<std::string>& cards) {
  // Needs at least four entries; an empty string clears its cell.
  for (int c = 1; c <= 4; ++c) SetFreeCell(c, cards[c - 1]);
}

std::vector<std::string> ColumnCards(int column) {
  std::vector<std::string> out;
  for (int r = 2; r <= 17 && BoardAt(column, r) > 0; ++r) out.push_back(CardName(BoardAt(column, r)));
  return out;
}

void PointAtColumn(int column) {
  cursor_column = column;
  cursor_x = 40 * column - 20;
  SnapCursorToColumn();
}

void PointAtFreeCell(int cell) {
  cursor_column = cell;
  cursor_row = 1;
  cursor_x = 37 * cell - 17;
  cursor_y = 46;
}

void SelectColumn(int column) {
  PointAtColumn(column);
  selected_column = column;
  // Copied from the cursor, so PointAtColumn has to run first.
  selected_row = cursor_row;
  ComputeBatchLength();
}
