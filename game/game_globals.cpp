/*
 * Holds the state of the game and gives it its first values. The static object at the end runs
 * RunGameStaticInit, which leaves the arrays without their working sizes and the menu open with no
 * game dealt. SetUpGameArrays has to run before a card or board square is touched, because element
 * access checks every index.
 */
#include "game/game_globals.h"

NumberArray board;
NumberArray undo_board;
NumberArray deck;
RecordArray<CardRecord> card_table;
StringArray menu_items;
BasicString id_entry;

Number game_state, lost_flag, menu_selection, menu_x, menu_y, menu_width, menu_item_count;
Number cursor_x, cursor_y, cursor_column, cursor_row;
Number remembered_cell, remembered_column;
Number game_id;
Number selected_column, selected_row, batch_length, target_column;
Number clock_minutes, clock_seconds, clock_frames;
Number best_minutes, best_seconds;
Number session_wins, session_losses, overall_wins, overall_losses;
Number action_mode, key_latch, repeat_counter;
Number warning_active, blink_toggles, blink_frames, blink_phase;
Number background_loaded;
Number auto_move_delay;

void InitGameGlobals() {
  dim_number_array(board, 0, 0, 0, 0);
  dim_number_array(undo_board, 0, 0, 0, 0);
  dim_number_array(deck, 0, 0, 0, 0);
  dim_record_array(card_table, 0, 0, 0, 0);
  dim_string_array(menu_items, 5, 0, 0, 0);
  id_entry.assign_cstr("1");

  game_state = 1;
  lost_flag = 1;
  menu_selection = 0;
  menu_x = 0;
  menu_y = 161;
  menu_width = 92;
  menu_item_count = 6;
  // These four agree with what GoToColumn works out for an empty column 1: x is 40 * 1 - 20 = 20,
  // y is 100, row is 2.
  cursor_x = 20;
  cursor_y = 100;
  cursor_column = 1;
  cursor_row = 2;
  remembered_cell = 1;
  remembered_column = 0;
  game_id = 0;
  selected_column = selected_row = 0;
  batch_length = 0;
  target_column = 0;
  clock_minutes = clock_seconds = clock_frames = 0;
  best_minutes = best_seconds = 0;
  session_wins = session_losses = overall_wins = overall_losses = 0;
  action_mode = key_latch = repeat_counter = 0;
  warning_active = blink_toggles = blink_frames = blink_phase = 0;
  background_loaded = 0;
  auto_move_delay = 0;
}

void RunGameStaticInit() {
  static bool done = false;
  if (done) return;
  done = true;
  InitGameGlobals();
}

void SetUpGameArrays() {
  dim_record_array(card_table, 53, 0, 0, 0);
  dim_string_array(menu_items, 6, 0, 0, 0);
  static const char* const kItems[] = {"New Game", "Select Game", "Restart Game", "Undo Move", "Statistic", "Exit"};
  // MenuAction and GiveUpAnswer test menu_selection by number, so the order of the texts matters:
  // 0 is New Game, 5 is Exit.
  for (int i = 0; i < 6; ++i) MenuItemAt(i).assign_cstr(kItems[i]);
  // Indexes start at 0, so 9 by 18 lets columns 1 to 8 and rows 1 to 17 be used as they are.
  dim_number_array(board, 9, 18, 0, 0);
  dim_number_array(undo_board, 9, 18, 0, 0);
}

namespace {
// The globals above are defined earlier in this file, so they are constructed
// before this runs.
struct GameStaticInit {
  GameStaticInit() { RunGameStaticInit(); }
} theGameStaticInit;
}  // namespace
