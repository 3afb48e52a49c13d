/*
 * Plays a test's presses on two sides at once, the game's own code in this process and an
 * independent model of board and clock, while writing the script that repeats them in the real
 * program. Everything goes through Frame, which advances both sides by one frame, writes a script
 * line when the held buttons change and compares the boards. The navigation methods read the
 * game's globals after each press to choose the next one. Those globals are shared by the process,
 * so creating a planner resets them for any earlier one.
 */
#include "e2e/support/script_planner.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "game/board_rules.h"
#include "game/game_globals.h"
#include "game/game_states.h"
#include "game/program_flow.h"
#include "media/input.h"
#include "platform/sim/sim_control.h"

namespace {

// Settling never takes longer: six frames for each of the 52 cards.
constexpr int kMostSettlingFrames = 6 * 53;

std::string Describe(const SolverBoard& b) {
  std::string text = "cells";
  for (int c : b.cells) text += " " + std::to_string(c);
  text += " / foundations";
  for (int f : b.foundations) text += " " + std::to_string(f);
  for (size_t c = 0; c < b.columns.size(); ++c) {
    text += " / " + std::to_string(c + 1) + ":";
    for (int card : b.columns[c]) text += " " + std::to_string(card);
  }
  return text;
}

}  // namespace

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
  // last_word_ starts with all bits set, so the first frame writes a line even with nothing held.
  // Later, pressing "a" at frame 10 gives the lines "10 a" and "11".
  if (word != last_word_) {
    script_ += std::to_string(frame_) + names + "\n";
    last_word_ = word;
  }
  sim::set_held_buttons(word);
  // The game's frame: clock, buttons, the settling state's automatic moves.
  if (IsGameOver() == 0) TickClock();
  PollInput();
  if (game_state == 7) {
    AutoMoveStep();
    if (game_state == 0) LeaveSettlingState();
  }
  // The model's frame, in the same order.
  if (running_) ++ticks_;
  // Applied after the tick, so the dealing frame leaves the clock at 0, and before the settling
  // step, so the frame of a move is already its first settling frame.
  if (pending_) {
    pending_();
    pending_ = nullptr;
  }
  if (settling_) ModelSettleStep();
  if (running_ && model_known_ && IsWon(model_)) running_ = false;
  CompareWithGame();
  ++frame_;
}

void ScriptPlanner::ModelSettleStep() {
  // Five frames raise delay_ from 0 to 5; the sixth resets it and tries a move. Settling ends when
  // a try finds no card, so even a move with no automatic follow-up settles for six frames.
  if (delay_ <= 4) {
    ++delay_;
    return;
  }
  delay_ = 0;
  if (!AutoMoveOnce(model_)) settling_ = false;
}

void ScriptPlanner::CompareWithGame() {
  // A single report is enough, since one difference tends to persist through the frames that
  // follow.
  if (!model_known_ || reported_) return;
  const SolverBoard game = BoardFromGame();
  if (game == model_) return;
  reported_ = true;
  ADD_FAILURE() << "frame " << frame_ << ": the game's board is not the one its rules give\n  game:  "
                << Describe(game) << "\n  rules: " << Describe(model_);
}

void ScriptPlanner::Idle(int frames) {
  for (int i = 0; i < frames; ++i) Frame({});
}

void ScriptPlanner::Press(const std::string& button) {
  Frame({button});
  Frame({});
}

void ScriptPlanner::PressChanging(const std::string& button, std::function<void()> change) {
  // Stored before the press, so Frame applies it with the button down; the release frame finds
  // nothing pending.
  pending_ = std::move(change);
  Press(button);
}

void ScriptPlanner::Settle() {
  for (int n = 0; (game_state == 7 || settling_) && n < kMostSettlingFrames; ++n) Frame({});
}

void ScriptPlanner::ChooseMenuItem(int item) {
  while (menu_selection != item) Press(menu_selection < item ? "down" : "up");
  Press("a");
}

void ScriptPlanner::StartGame(int id) {
  model_ = DealBoard(id);
  model_undo_ = model_;
  model_known_ = id >= 0;
  model_id_ = id;
  running_ = true;
  ticks_ = 0;
  settling_ = false;
}

void ScriptPlanner::NewGame() {
  while (menu_selection != 0) Press("up");
  PressChanging("a", [this] {
    // The clock runs, but with the model unknown neither the comparison nor the win test looks at
    // the board.
    StartGame(-1);
    model_known_ = false;
  });
}

// The entry is only raised here, so id must not be below the number the dialog opens with.
void ScriptPlanner::SelectGame(int id) {
  ChooseMenuItem(1);
  while (id_entry.to_number() < id) Press("up");
  PressADealing(id);
}

void ScriptPlanner::PressADealing(int id) {
  PressChanging("a", [this, id] { StartGame(id); });
}

void ScriptPlanner::Undo() {
  Press("start");
  while (menu_selection != 3) Press(menu_selection < 3 ? "down" : "up");
  // model_undo_ is the board before the last player move, so the automatic moves that followed it
  // are taken back too.
  PressChanging("a", [this] { model_ = model_undo_; });
}

void ScriptPlanner::GoToColumn(int column) {
  if (cursor_row == 1) Press("down");
  while (cursor_column != column) {
    // The columns are treated as a ring: from 7 to 2 the distance is 3, so the way is right
    // through 8 and 1. A distance of 4 also goes right.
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
  auto make = [this, move] {
    model_undo_ = model_;
    ApplyPlayerMove(model_, move);
    settling_ = true;
  };
  switch (move.target) {
    case MoveTarget::kFoundation:
      PressChanging("r", make);
      break;
    case MoveTarget::kFreeCell:
      PressChanging("l", make);
      break;
    case MoveTarget::kColumn: {
      GoToColumn(move.to + 1);
      // Onto an empty column a run of more than one card asks first; X
      // answers "only the selected card".
      const bool asks = !move.from_cell && model_.columns[move.to].empty() && RunLength(model_, move.from) > 1;
      if (asks) {
        Press("a");
        ASSERT_EQ(game_state, 6) << "no full-batch question";
        PressChanging("x", make);
      } else {
        PressChanging("a", make);
      }
      break;
    }
  }
  ASSERT_EQ(game_state, 7) << "the move was not made";
  Settle();
}

// Both columns count from 1, unlike the indices in a SolverMove. No model change is queued, so a
// game that did move the card would fail the board comparison.
void ScriptPlanner::TryIllegalMove(int from, int to) {
  ASSERT_TRUE(model_known_);
  const auto& source = model_.columns[from - 1];
  const auto& target = model_.columns[to - 1];
  ASSERT_FALSE(source.empty());
  ASSERT_FALSE(target.empty());
  ASSERT_FALSE(FitsOn(source.back(), target.back())) << "the rules allow this move";
  GoToColumn(from);
  Press("a");
  GoToColumn(to);
  Press("a");
}

std::string ScriptPlanner::Script() const { return script_; }

std::string ScriptPlanner::TimeText() const { return ClockText(ticks_); }

std::string ClockText(int frames) {
  // Whole seconds only: 2015 frames are 65 seconds, shown as "1:05".
  const int seconds = frames / 31;
  const int s = seconds % 60;
  return std::to_string(seconds / 60) + (s < 10 ? ":0" : ":") + std::to_string(s);
}

SolverBoard BoardFromGame() {
  SolverBoard b;
  for (int c = 1; c <= 4; ++c) b.cells[c - 1] = static_cast<int>(BoardAt(c, 1));
  for (int f = 5; f <= 8; ++f) b.foundations[f - 5] = static_cast<int>(BoardAt(f, 1));
  for (int c = 1; c <= 8; ++c)
    for (int r = 2; r <= 17 && BoardAt(c, r) > 0; ++r) b.columns[c - 1].push_back(static_cast<int>(BoardAt(c, r)));
  return b;
}

void PutBoard(const SolverBoard& b) {
  // Cleared first, because a column shorter than the old one would otherwise keep old cards below
  // its end.
  for (int c = 1; c <= 8; ++c)
    for (int r = 1; r <= 17; ++r) BoardAt(c, r) = 0;
  for (int c = 1; c <= 4; ++c) BoardAt(c, 1) = b.cells[c - 1];
  for (int f = 5; f <= 8; ++f) BoardAt(f, 1) = b.foundations[f - 5];
  for (int c = 1; c <= 8; ++c) {
    const auto& col = b.columns[c - 1];
    for (size_t r = 0; r < col.size() && r < 16; ++r) BoardAt(c, static_cast<Number>(r + 2)) = col[r];
  }
}
