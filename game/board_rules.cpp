/*
 * Plays a card game on one shared board: row 1 has the free cells (columns 1 to 4) and the
 * foundations (5 to 8), rows 2 to 17 hold the card columns, and 0 marks an empty place. Moving a
 * run relies on batch_length from ComputeBatchLength. A player's move copies the board to
 * undo_board, moves cards and sets state 7; AutoMoveStep then sends cards to the foundations until
 * none can go, and sets state 0.
 */
#include "game/board_rules.h"

#include "game/game_globals.h"
#include "runtime/arrays.h"
#include "runtime/maths.h"

namespace {

Number Value(Number card) { return CardAt(card).value; }
Number Colour(Number card) { return CardAt(card).colour; }
Number Suit(Number card) { return CardAt(card).suit; }

// Places examined by the automatic moves and the moves-left test, in their
// order: the free cells, then the exposed card of each column.
template <typename Visit>
bool ForEachSource(Visit visit) {
  for (Number c = 1; c <= 4; ++c)
    if (visit(c, Number(1))) return true;
  for (Number c = 1; c <= 8; ++c)
    if (visit(c, ExposedRow(c))) return true;
  return false;
}

// Moves one card and ends the player's move: selection cleared, settling.
void MoveCard(Number from_column, Number from_row, Number to_column, Number to_row) {
  BoardAt(to_column, to_row) = BoardAt(from_column, from_row);
  BoardAt(from_column, from_row) = 0;
}

void FinishPlayerMove() {
  ClearSelection();
  game_state = 7;
}

}  // namespace

void InitCardTable() {
  // Record 0 is not set here, though AllCardsHome reads its value for an empty foundation.
  for (Number n = 1; n <= 52; ++n) {
    CardRecord& card = CardAt(n);
    if (n <= 13) {
      card.suit = 1, card.colour = 1, card.value = n;
    } else if (n <= 26) {
      card.suit = 2, card.colour = 2, card.value = n - 13;
    } else if (n <= 39) {
      card.suit = 3, card.colour = 2, card.value = n - 26;
    } else {
      card.suit = 4, card.colour = 1, card.value = n - 39;
    }
  }
}

// The same id gives the same deal, as each pick depends only on the seed and the cards left. For
// id 1 the first pick is 1 mod 52 + 1 = 2, and the seed becomes 3.
void DealGame(Number id) {
  game_id = id;
  redim_number_array(deck, 53, 0, 0, 0);
  for (Number i = 1; i <= 52; ++i) DeckAt(i) = i;
  for (Number c = 1; c <= 8; ++c)
    for (Number r = 1; r <= 17; ++r) BoardAt(c, r) = 0;

  Number seed = id;
  // Dealing runs from column 4 of row 8 back to column 1 of row 2, so columns 1 to 4 get seven
  // cards and the others six.
  Number s = 4, t = 8;
  for (int dealt = 0; dealt < 52; ++dealt) {
    const Number n = deck.dimension_size(0);
    const Number k = int_remainder(seed, n - 1) + 1;
    BoardAt(s, t) = DeckAt(k);
    delete_array_element(deck, number_to_int(k));
    seed = seed + k;
    if (s != 1) {
      s = s - 1;
    } else {
      t = t - 1;
      s = 8;
    }
  }

  menu_selection = 3;
  lost_flag = 0;
  clock_minutes = clock_seconds = clock_frames = 0;
  ClearSelection();
  undo_board.assign(board);
  cursor_column = 1;
  cursor_row = 8;
  cursor_x = 20;
  cursor_y = 160;
}

// Walks up from the selected card while values rise by one and colours alternate. A red 5 selected
// under a black 6 and a red 7 gives 3.
void ComputeBatchLength() {
  batch_length = 1;
  Number r = selected_row;
  while (r > 2) {
    const Number a = BoardAt(selected_column, r);
    const Number b = BoardAt(selected_column, r - 1);
    if (Value(a) != Value(b) - 1) break;
    if (Colour(a) == Colour(b)) break;
    batch_length = batch_length + 1;
    r = r - 1;
  }
}

// Needs target_column set beforehand, because an empty column being filled cannot also hold cards
// in passing. Callers move at most one card more than the spaces: 2 spaces allow 3 cards.
Number CountFreeSpaces() {
  Number spaces = 0;
  for (Number c = 1; c <= 4; ++c)
    if (BoardAt(c, 1) == 0) spaces = spaces + 1;
  for (Number c = 1; c <= 8; ++c)
    if (BoardAt(c, 2) == 0 && c != target_column) spaces = spaces + 1;
  return spaces;
}

void MoveSelection() {
  target_column = cursor_column;

  if (cursor_row == 1) {
    if (BoardAt(cursor_column, 1) > 0) {
      game_state = 4;
      return;
    }
    undo_board.assign(board);
    MoveCard(selected_column, selected_row, cursor_column, 1);
    FinishPlayerMove();
    return;
  }

  if (BoardAt(cursor_column, cursor_row) > 0) {
    const Number target = BoardAt(cursor_column, cursor_row);
    const Number n = batch_length;
    // Searches from the run's highest card down for the one that fits the target. With 7, 6, 5
    // going onto a 7 of the other colour than the 6, i = 2 fits and batch_length becomes 2.
    for (Number i = 1; i <= n; ++i) {
      const Number card = BoardAt(selected_column, selected_row - n + i);
      if (Value(card) != Value(target) - 1 || Colour(card) == Colour(target)) continue;
      batch_length = n + 1 - i;
      if (cursor_row + batch_length > 17) {
        // A column holds 16 cards (rows 2 to 17): refused like any illegal move.
        batch_length = n;
        game_state = 4;
        return;
      }
      if (batch_length < CountFreeSpaces() + 2) {
        undo_board.assign(board);
        for (Number k = 1; k <= batch_length; ++k)
          MoveCard(selected_column, selected_row - batch_length + k, cursor_column, cursor_row + k);
        FinishPlayerMove();
      } else {
        game_state = 5;
      }
      return;
    }
    game_state = 4;
    return;
  }

  // An empty column (cursor_row is 2).
  if (batch_length != 1) {
    game_state = 6;
    return;
  }
  undo_board.assign(board);
  MoveCard(selected_column, selected_row, cursor_column, 2);
  FinishPlayerMove();
}

// Relies on target_column still naming the empty column that MoveSelection was aimed at when it
// set state 6 and moved nothing.
void MoveFullBatch() {
  if (batch_length < CountFreeSpaces() + 2) {
    undo_board.assign(board);
    const Number first = selected_row - batch_length + 1;
    for (Number k = 0; k < batch_length; ++k) MoveCard(selected_column, first + k, cursor_column, cursor_row + k);
    FinishPlayerMove();
  } else {
    game_state = 5;
  }
}

void MoveSingleCard() {
  undo_board.assign(board);
  MoveCard(selected_column, selected_row, cursor_column, cursor_row);
  FinishPlayerMove();
}

void MoveToEmptyCell() {
  // No shortcut moves while no game runs (a leftover selection must not
  // start the settling state after a game was given up or lost).
  if (IsGameOver() == 1) return;
  // Row 0 means no selection, and a row 1 card is already in a cell or on a foundation.
  if (selected_row <= 1 || BoardAt(selected_column, selected_row) <= 0) return;
  for (Number c = 1; c <= 4; ++c) {
    if (BoardAt(c, 1) == 0) {
      undo_board.assign(board);
      MoveCard(selected_column, selected_row, c, 1);
      FinishPlayerMove();
      return;
    }
  }
}

void MoveToFoundation() {
  if (IsGameOver() == 1) return;
  if (selected_column <= 0) return;
  const Number card = BoardAt(selected_column, selected_row);
  if (card <= 0) return;
  for (Number f = 5; f <= 8; ++f) {
    if (FoundationTakes(f, card) == 1) {
      undo_board.assign(board);
      MoveCard(selected_column, selected_row, f, 1);
      FinishPlayerMove();
      return;
    }
  }
}

// Acts on every sixth call and moves at most one card. It makes no undo copy, so undo_board still
// holds the board from before the player's move.
void AutoMoveStep() {
  if (auto_move_delay <= 4) {
    auto_move_delay = auto_move_delay + 1;
    return;
  }
  auto_move_delay = 0;

  const bool moved = ForEachSource([](Number c, Number r) {
    const Number card = BoardAt(c, r);
    if (card <= 0) return false;
    for (Number f = 5; f <= 8; ++f) {
      if (IsAutoMoveBlocked(c, r) == 0 && FoundationTakes(f, card) == 1) {
        MoveCard(c, r, f, 1);
        return true;
      }
    }
    return false;
  });
  if (moved) return;

  SnapCursor();
  game_state = 0;
}

// Holds a card back while an exposed card one lower and of the other colour could still go on it:
// a black 5 waits while a red 4 is exposed.
Number IsAutoMoveBlocked(Number column, Number row) {
  const Number card = BoardAt(column, row);
  for (Number i = 1; i <= 8; ++i) {
    for (Number j = 1; j <= 17; ++j) {
      if (i >= 5 && j == 1) continue;
      if (i == column && j == row) continue;
      const Number other = BoardAt(i, j);
      if (other <= 0) continue;
      const bool exposed = j == 1 || j == 17 || BoardAt(i, j + 1) == 0;
      if (exposed && Value(other) == Value(card) - 1 && Colour(other) != Colour(card)) return 1;
    }
  }
  return 0;
}

Number CheckMovesLeft() {
  for (Number c = 1; c <= 4; ++c)
    if (BoardAt(c, 1) == 0) return 0;
  for (Number c = 1; c <= 8; ++c)
    if (BoardAt(c, 2) == 0) return 0;

  Number count = 0;
  // The visitor returns false throughout so that all 12 places are counted. An exposed ace adds
  // one for each empty foundation.
  ForEachSource([&count](Number c, Number r) {
    const Number card = BoardAt(c, r);
    for (Number t = 1; t <= 8; ++t) {
      const Number target = BoardAt(t, ExposedRow(t));
      if (Value(card) == Value(target) - 1 && Colour(card) != Colour(target)) count = count + 1;
    }
    for (Number f = 5; f <= 8; ++f)
      if (FoundationTakes(f, card) == 1) count = count + 1;
    return false;
  });

  if (count == 0) {
    lost_flag = 1;
    return 1;
  }
  if (count == 1) warning_active = 1;
  return 0;
}

Number AllCardsHome() {
  Number sum = 0;
  for (Number f = 5; f <= 8; ++f) sum = sum + Value(BoardAt(f, 1));
  // Four complete suits show four kings of value 13, and 4 x 13 = 52.
  return sum == 52 ? 1 : 0;
}

Number IsGameOver() { return (AllCardsHome() == 1 || lost_flag == 1) ? 1.0 : 0.0; }

void SnapCursor() {
  if (cursor_row > 1) SnapCursorToColumn();
}

void SnapCursorToColumn() {
  cursor_row = 2;
  cursor_y = 100;
  // The 15 steps cover rows 3 to 17, and those after the last card change nothing. Row 13 reaches
  // height 210, where lower rows stay too.
  for (int step = 0; step < 15; ++step) {
    if (BoardAt(cursor_column, cursor_row + 1) > 0) {
      cursor_row = cursor_row + 1;
      cursor_y = cursor_y + 10;
    }
  }
  if (cursor_y > 210) cursor_y = 210;
}

// Gives 2 for an empty column as well as for a single card, so the result alone does not prove a
// card is there.
Number ExposedRow(Number column) {
  Number r = 2;
  for (int step = 0; step < 15; ++step)
    if (BoardAt(column, r + 1) > 0) r = r + 1;
  return r;
}

// An empty foundation takes an ace of any suit, which then fixes the suit for that pile.
Number FoundationTakes(Number foundation, Number card) {
  const Number top = BoardAt(foundation, 1);
  if (top == 0) return Value(card) == 1 ? 1 : 0;
  return (Suit(top) == Suit(card) && Value(top) == Value(card) - 1) ? 1 : 0;
}

void ClearSelection() {
  selected_column = 0;
  selected_row = 0;
}
