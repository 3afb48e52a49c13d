#include "e2e/support/script_planner.h"

#include <gtest/gtest.h>

#include "game/board_rules.h"
#include "game/game_globals.h"
#include "game/game_states.h"
#include "game/program_flow.h"
#include "media/input.h"
#include "platform/sim/sim_control.h"

ScriptPlanner::ScriptPlanner(int first_frame) : frame_(first_frame) {
  sim::reset();
  delete theInput;
  theInput = new InputDevice();
  theInput->open(0, 0, 0);
  InitGameGlobals();
  SetUpGameArrays();
  InitCardTable();
}

void ScriptPlanner::Frame(const std::vector<std::string>& held) {
  uint32_t word = 0;
  std::string names;
  for (const std::string& n : held) {
    word |= static_cast<uint32_t>(sim::button_bit(n));
    names += " " + n;
  }
  if (word != last_word_) {
    script_ += std::to_string(frame_) + names + "\n";
    last_word_ = word;
  }
  sim::set_held_buttons(word);
  if (IsGameOver() == 0) TickClock();
  PollInput();
  if (game_state == 7) {
    AutoMoveStep();
    if (game_state == 0) LeaveSettlingState();
  }
  ++frame_;
}

void ScriptPlanner::Idle(int frames) {
  for (int i = 0; i < frames; ++i) Frame({});
}

void ScriptPlanner::Press(const std::string& button) {
  Frame({button});
  Frame({});
}

void ScriptPlanner::Settle() {
  while (game_state == 7) Frame({});
}

void ScriptPlanner::ChooseMenuItem(int item) {
  while (menu_selection != item) Press(menu_selection < item ? "down" : "up");
  Press("a");
}

void ScriptPlanner::SelectGame(int id) {
  ChooseMenuItem(1);
  while (id_entry.to_number() < id) Press("up");
  Press("a");
}

void ScriptPlanner::GoToColumn(int column) {
  if (cursor_row == 1) Press("down");
  while (cursor_column != column) {
    const int right = (column - static_cast<int>(cursor_column) + 8) % 8;
    Press(right <= 4 ? "right" : "left");
  }
}

void ScriptPlanner::GoToFreeCell(int cell) {
  if (cursor_row > 1) Press("up");
  while (cursor_column != cell) Press(cursor_column < cell ? "right" : "left");
}

void ScriptPlanner::Play(const SolverMove& move) {
  if (move.from_cell) {
    GoToFreeCell(move.from + 1);
  } else {
    GoToColumn(move.from + 1);
  }
  Press("a");
  ASSERT_NE(selected_column, 0) << "nothing selected";
  switch (move.target) {
    case MoveTarget::kFoundation:
      Press("r");
      break;
    case MoveTarget::kFreeCell:
      Press("l");
      break;
    case MoveTarget::kColumn:
      GoToColumn(move.to + 1);
      Press("a");
      if (game_state == 6) Press("x");  // only the selected card
      break;
  }
  ASSERT_EQ(game_state, 7) << "the move was not made";
  Settle();
}

std::string ScriptPlanner::Script() const { return script_; }

SolverBoard BoardFromGame() {
  SolverBoard b;
  for (int c = 1; c <= 4; ++c) b.cells[c - 1] = static_cast<int>(BoardAt(c, 1));
  for (int f = 5; f <= 8; ++f) b.foundations[f - 5] = static_cast<int>(BoardAt(f, 1));
  for (int c = 1; c <= 8; ++c)
    for (int r = 2; r <= 17 && BoardAt(c, r) > 0; ++r) b.columns[c - 1].push_back(static_cast<int>(BoardAt(c, r)));
  return b;
}
