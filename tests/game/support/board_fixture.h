// Boards set up by the tests: cards named by rank and suit ("QH" is the
// queen of hearts, "TS" the ten of spades), placed on a fresh game.
#pragma once

#include <string>
#include <vector>

#include "runtime/number.h"

// Card number of a name: rank A 2..9 T J Q K, suit S H D C (cards 1-13,
// 14-26, 27-39, 40-52).
Number CardNumber(const std::string& name);
std::string CardName(Number card);

// The globals as at load, the arrays and the card table as the main routine
// makes them, then a running game on an empty board (state 0).
void StartEmptyGame();
// Column c from row 2 on; free cell c (1-4) or foundation top f (5-8).
void SetColumn(int column, const std::vector<std::string>& cards);
// Columns 1 to 8 (missing ones empty).
void SetColumns(const std::vector<std::vector<std::string>>& columns);
void SetFreeCell(int cell, const std::string& card);
void SetFoundation(int foundation, const std::string& top);
// Fills every free cell with the named cards.
void FillFreeCells(const std::vector<std::string>& cards);
// The cards of column c from row 2 on.
std::vector<std::string> ColumnCards(int column);
// Selects the exposed card of the column (as A does) with the cursor there.
void SelectColumn(int column);
// Puts the cursor on the exposed card of column c (or free cell c in the top line).
void PointAtColumn(int column);
void PointAtFreeCell(int cell);
