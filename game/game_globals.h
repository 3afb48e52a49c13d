// The free-cell program's global state: every variable of the game lives
// here, as the compiled program keeps it. Truth values are 1 and 0.
#pragma once

#include "runtime/arrays.h"
#include "runtime/basic_string.h"
#include "runtime/number.h"

// One card's identity; card_table[n] describes card n (element 0 stays zero).
struct CardRecord {
  Number suit;    // 1 to 4
  Number colour;  // 1 or 2
  Number value;   // 1 = ace .. 13 = king
};

extern NumberArray board;       // [column 1..8][row 1..17]; row 1: free cells 1-4, foundations 5-8
extern NumberArray undo_board;  // the board before the last player move
extern NumberArray deck;        // cards still to deal, used while dealing
extern RecordArray<CardRecord> card_table;
extern StringArray menu_items;
extern BasicString id_entry;    // the text of the game-number dialog

extern Number game_state;       // the input state machine (see game_states.h)
extern Number lost_flag;        // 1 while no game is running
extern Number menu_selection, menu_x, menu_y, menu_width, menu_item_count;
extern Number cursor_x, cursor_y, cursor_column, cursor_row;
extern Number remembered_cell, remembered_column;
extern Number game_id;
extern Number selected_column, selected_row, batch_length, target_column;
extern Number clock_minutes, clock_seconds, clock_frames;
extern Number best_minutes, best_seconds;
extern Number session_wins, session_losses, overall_wins, overall_losses;
extern Number action_mode, key_latch, repeat_counter;
extern Number warning_active, blink_toggles, blink_frames, blink_phase;
extern Number background_loaded;
extern Number auto_move_delay;

// Puts every global back to its value at load (arrays empty, menu_items five
// empty strings, id_entry "1", the menu state with no game running).
void InitGameGlobals();
// Runs InitGameGlobals once, before main; later calls do nothing.
void RunGameStaticInit();
// The shapes the main routine gives the arrays: 53 card records, the six
// menu texts, and the two 9 by 18 boards.
void SetUpGameArrays();

// Element access as the compiled program does it: Number indexes truncated,
// every index checked (runtime error 9 when out of range).
inline Number& BoardAt(Number column, Number row) {
  return *board.element_at(number_to_int(column), number_to_int(row));
}
inline Number& UndoBoardAt(Number column, Number row) {
  return *undo_board.element_at(number_to_int(column), number_to_int(row));
}
inline Number& DeckAt(Number i) { return *deck.element_at(number_to_int(i)); }
inline CardRecord& CardAt(Number card) { return *card_table.element_at(number_to_int(card)); }
inline BasicString& MenuItemAt(Number i) { return *menu_items.element_at(number_to_int(i)); }
