/*
 * Turns button presses into changes of game_state, the cursor, the selection and the number being
 * typed. PollInput sorts the keys into actions, which fire once per press, and directions, which
 * repeat while held. The handlers then branch on game_state, so the same button can select a card,
 * pick a menu line or answer a question. When settling has ended, LeaveSettlingState picks a win,
 * a loss or further play.
 */
#include "game/game_states.h"

#include "game/board_rules.h"
#include "game/game_globals.h"
#include "media/input.h"
#include "runtime/maths.h"
#include "runtime/string_funcs.h"

namespace {

// Scan codes of the buttons (see the input device's key emulation).
constexpr Number kSelect = 15, kStart = 28, kX = 29, kY = 58, kL = 42, kA = 44, kB = 45, kR = 54;
constexpr Number kUp = 200, kLeft = 203, kRight = 205, kDown = 208;

bool Held(Number code) { return key_state(code) != 0; }

// The cells lie 37 pixels apart: cell 1 gives x 20, cell 4 gives x 131. HandleKeyLeft and
// HandleKeyRight step by the same 37, so the three must change together.
void GoToFreeCell(Number cell) {
  cursor_column = cell;
  cursor_row = 1;
  cursor_x = 37 * cell - 17;
  cursor_y = 46;
}

void GoToColumn(Number column) {
  cursor_column = column;
  cursor_x = 40 * column - 20;
  SnapCursorToColumn();
}

// Down from the top line, also taken when a free-cell card is selected.
void LeaveTopLine() {
  // The next Up returns to this cell. HandleKeyUp stored remembered_column on the way up, so the
  // cursor comes back to the column it left.
  remembered_cell = cursor_column;
  GoToColumn(remembered_column);
}

// While a game runs, the entries that would end it lead to the give-up question (9) instead.
// menu_selection stays as it is, and GiveUpAnswer reads it to finish the chosen entry.
void MenuAction() {
  const bool running = IsGameOver() == 0;
  if (menu_selection == 0) {
    if (running) {
      game_state = 9;
    } else {
      DealGame(random_int(32000));
      game_state = 0;
    }
  } else if (menu_selection == 1) {
    game_state = running ? 9 : 2;
  } else if (menu_selection == 2) {
    if (running) {
      game_state = 9;
    } else if (game_id > 0) {
      DealGame(game_id);
      game_state = 0;
    }
  } else if (menu_selection == 3) {
    if (running) {
      board.assign(undo_board);
      ClearSelection();
      SnapCursor();
      game_state = 0;
    }
  } else if (menu_selection == 4) {
    game_state = 3;
  } else if (menu_selection == 5) {
    game_state = running ? 9 : -1;
  }
}

void PlayingAction() {
  if (lost_flag != 0) return;
  if (selected_column == 0) {
    if (BoardAt(cursor_column, cursor_row) > 0 && action_mode == 1) {
      selected_column = cursor_column;
      selected_row = cursor_row;
      // The card's place is already stored in selected_column and selected_row, so the cursor is
      // free to go down and choose a target.
      if (cursor_row == 1) LeaveTopLine();
      ComputeBatchLength();
    }
    return;
  }
  if ((cursor_column == selected_column && cursor_row == selected_row) || action_mode == 0) {
    ClearSelection();
  } else {
    MoveSelection();
  }
}

// With action_mode 0 play goes on and nothing is counted. Otherwise the game is closed as a loss
// before the waiting menu entry is carried out.
void GiveUpAnswer() {
  if (action_mode == 0) {
    game_state = 0;
    return;
  }
  session_losses = session_losses + 1;
  lost_flag = 1;
  // A selection left over from the abandoned game must not survive it.
  ClearSelection();
  if (menu_selection == 0) {
    overall_losses = overall_losses + 1;
    DealGame(random_int(32000));
    game_state = 0;
  } else if (menu_selection == 1) {
    overall_losses = overall_losses + 1;
    game_state = 2;
  } else if (menu_selection == 2) {
    overall_losses = overall_losses + 1;
    DealGame(game_id);
    game_state = 0;
  } else if (menu_selection == 5) {
    game_state = -1;
  }
}

// A stored 0:00 means no best time yet, so the first win replaces it. Otherwise both times are
// compared in seconds: 4:50 is 290 and beats 5:10, which is 310. An equal time changes nothing.
void UpdateBestTime() {
  if (best_minutes + best_seconds == 0 ||
      best_minutes * 60 + best_seconds > clock_minutes * 60 + clock_seconds) {
    best_minutes = clock_minutes;
    best_seconds = clock_seconds;
  }
}

}  // namespace

void LeaveSettlingState() {
  // A win only with every card on the foundations: a game given up or lost
  // also counts as over, but never as won.
  if (AllCardsHome() == 1) {
    session_wins = session_wins + 1;
    overall_wins = overall_wins + 1;
    game_state = 8;
  } else if (CheckMovesLeft() == 1) {
    session_losses = session_losses + 1;
    overall_losses = overall_losses + 1;
    game_state = 10;
  }
}

void ToggleMenu() {
  if (game_state == 0) {
    game_state = 1;
  } else if (game_state == 1) {
    game_state = 0;
  }
}

// The counter climbs from 0 to 8 and drops back to 5 after acting at 8. A held direction thus acts
// in frames 1, 9, 13, 17 and so on: one longer wait, then every fourth frame.
double StepRepeatCounter() {
  const bool acts = repeat_counter == 0 || repeat_counter == 8;
  repeat_counter = repeat_counter == 8 ? 5 : repeat_counter + 1;
  return acts ? 1 : 0;
}

void PollInput() {
  // One latch serves all these buttons: while one is held, pressing another does nothing until a
  // frame with none of them down clears the latch.
  if (Held(kSelect) || Held(kStart)) {
    if (key_latch == 0) {
      key_latch = 1;
      ToggleMenu();
    }
  } else if (Held(kX) || Held(kY)) {
    if (key_latch == 0) {
      key_latch = 1;
      action_mode = 0;
      HandleActionKey();
    }
  } else if (Held(kL)) {
    if (key_latch == 0) {
      key_latch = 1;
      MoveToEmptyCell();
    }
  } else if (Held(kA) || Held(kB)) {
    if (key_latch == 0) {
      key_latch = 1;
      action_mode = 1;
      HandleActionKey();
    }
  } else if (Held(kR)) {
    if (key_latch == 0) {
      key_latch = 1;
      MoveToFoundation();
    }
  } else {
    key_latch = 0;
  }

  // Directions are tested apart from the buttons, so one of each can act in the same frame. When
  // several are held, Up comes first, then Left, Right and Down.
  void (*handler)() = nullptr;
  if (Held(kUp)) {
    handler = HandleKeyUp;
  } else if (Held(kLeft)) {
    handler = HandleKeyLeft;
  } else if (Held(kRight)) {
    handler = HandleKeyRight;
  } else if (Held(kDown)) {
    handler = HandleKeyDown;
  }
  if (handler == nullptr) {
    repeat_counter = 0;
  } else if (StepRepeatCounter() == 1) {
    handler();
  }
}

void HandleActionKey() {
  if (game_state == 0) {
    PlayingAction();
  } else if (game_state == 1) {
    if (action_mode == 1) MenuAction();
  } else if (game_state == 2) {
    if (action_mode == 1) {
      game_id = id_entry.to_number();
      DealGame(game_id);
      game_state = 0;
    } else if (IsGameOver() == 1) {
      game_state = 0;
    }
  } else if (game_state == 3 || game_state == 4) {
    game_state = 0;
  } else if (game_state == 5) {
    game_state = 0;
    ClearSelection();
  } else if (game_state == 6) {
    if (action_mode == 1) {
      MoveFullBatch();
    } else {
      MoveSingleCard();
    }
  } else if (game_state == 8) {
    UpdateBestTime();
    game_state = 1;
    menu_selection = 0;
  } else if (game_state == 9) {
    GiveUpAnswer();
  } else if (game_state == 10) {
    game_state = 1;
    menu_selection = 2;
  }
}

void HandleKeyUp() {
  if (game_state == 0) {
    if (cursor_row > 1) {
      remembered_column = cursor_column;
      GoToFreeCell(remembered_cell);
    }
  } else if (game_state == 1) {
    menu_selection = menu_selection == 0 ? menu_item_count - 1 : menu_selection - 1;
  } else if (game_state == 2) {
    const Number n = id_entry.to_number();
    // Stops at 99999, the largest number that fits the five characters HandleKeyRight allows.
    if (n < 99999) id_entry.assign_number(n + 1);
  }
}

void HandleKeyDown() {
  if (game_state == 0) {
    if (cursor_row == 1) LeaveTopLine();
  } else if (game_state == 1) {
    menu_selection = menu_selection == menu_item_count - 1 ? 0 : menu_selection + 1;
  } else if (game_state == 2) {
    const Number n = id_entry.to_number();
    if (n > 1) id_entry.assign_number(n - 1);
  }
}

void HandleKeyLeft() {
  if (game_state == 0) {
    if (cursor_row > 1) {
      GoToColumn(cursor_column == 1 ? 8 : cursor_column - 1);
    } else if (cursor_column == 1) {
      GoToColumn(8);
    } else {
      cursor_column = cursor_column - 1;
      cursor_x = cursor_x - 37;
    }
  } else if (game_state == 2) {
    if (id_entry.length() > 1) id_entry = extract_substring(id_entry, 0, id_entry.length() - 1);
  }
}

void HandleKeyRight() {
  if (game_state == 0) {
    if (cursor_row > 1) {
      GoToColumn(cursor_column == 8 ? 1 : cursor_column + 1);
    } else if (cursor_column == 4) {
      // In the top line the cursor visits only the cells 1 to 4, so Right from cell 4 drops to
      // column 5 instead of reaching the foundations.
      GoToColumn(5);
    } else {
      cursor_column = cursor_column + 1;
      cursor_x = cursor_x + 37;
    }
  } else if (game_state == 2) {
    if (id_entry.length() < 5) id_entry += "0";
  }
}
