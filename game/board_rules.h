// The rules of the free-cell game on the global board: the card table, the
// numbered deal, runs and free spaces, the player moves, the automatic moves
// to the foundations, and the end-of-game tests.
#pragma once

#include "runtime/number.h"

void InitCardTable();
// Deals game number id and starts it: clock 0, no selection, cursor on the
// last card of column 1, the undo copy = the fresh deal.
void DealGame(Number id);
// batch_length = length of the ordered run ending at the selected card.
void ComputeBatchLength();
// Empty free cells plus empty columns other than target_column.
Number CountFreeSpaces();
// The second action press with a selection: moves the card or run to the
// cursor, or sets a message state (4 illegal, 5 run too long, 6 question).
void MoveSelection();
// The two answers to the full-batch question (state 6).
void MoveFullBatch();
void MoveSingleCard();
void MoveToEmptyCell();   // button L
void MoveToFoundation();  // button R
// One step of the settling state: every sixth call moves one safe card to
// a foundation, or ends the settling (game_state 0).
void AutoMoveStep();
Number IsAutoMoveBlocked(Number column, Number row);
// 1 when no single-card move is left (the game is then lost); sets the
// one-move warning when exactly one is left.
Number CheckMovesLeft();
// 1 when all foundations are complete or no game is running.
Number IsGameOver();
// 1 when all 52 cards lie on the foundations.
Number AllCardsHome();
// Puts the cursor on the exposed card of its column (when it is on one).
void SnapCursor();
// The same without the test: cursor_row and cursor_y of the exposed card of
// cursor_column (row 2, y 100 for an empty column; y at most 210).
void SnapCursorToColumn();

// Helpers shared by the rules, the states and the drawing.
Number ExposedRow(Number column);           // row of the column's last card (2 when empty)
Number FoundationTakes(Number foundation, Number card);
void ClearSelection();
