// The buttons and the state machine: edges and auto-repeat, the cursor, the
// menu, the game-number dialog, the questions, the won and lost screens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/board_rules.h"
#include "game/game_globals.h"
#include "game/game_states.h"
#include "media/input.h"
#include "platform/sim/sim_control.h"
#include "game/support/board_fixture.h"

namespace {

uint32_t Buttons(const std::vector<std::string>& names) {
  uint32_t word = 0;
  for (const std::string& n : names) word |= static_cast<uint32_t>(sim::button_bit(n));
  return word;
}

class GameStates : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::reset();
    delete theInput;  // the reset closed the device: open it again
    theInput = new InputDevice();
    theInput->open(0, 0, 0);
    StartEmptyGame();
  }
  void TearDown() override { sim::set_held_buttons(0); }

  // One frame of input with these buttons held.
  void Frame(const std::vector<std::string>& held) {
    sim::set_held_buttons(Buttons(held));
    PollInput();
  }

  void Press(const std::string& button) {
    Frame({button});
    Frame({});
  }
};

TEST_F(GameStates, AHeldActsOnceAndAgainAfterRelease) {
  game_state = 1;
  menu_selection = 4;  // "Statistic"
  Frame({"a"});
  EXPECT_EQ(game_state, 3);
  Frame({"a"});
  Frame({"a"});
  EXPECT_EQ(game_state, 3);  // still held: nothing more
  Frame({});
  Frame({"b"});
  EXPECT_EQ(game_state, 0);  // released and pressed again: the next action
}

TEST_F(GameStates, OnlyTheFirstHeldButtonGroupActs) {
  game_state = 0;
  SetColumn(1, {"KS", "9H"});
  PointAtColumn(1);
  Frame({"start", "a"});  // the menu toggle wins over the selection
  EXPECT_EQ(game_state, 1);
  EXPECT_EQ(selected_column, 0);
  Frame({"a"});  // still latched: A, held on, does nothing in the menu either
  EXPECT_EQ(game_state, 1);
  Frame({});
  Frame({"select"});
  EXPECT_EQ(game_state, 0);
}

TEST_F(GameStates, ButtonAndStickInOneFrameDoBothButtonFirst) {
  SetColumn(1, {"KS", "9H"});
  SetColumn(2, {"TS"});
  PointAtColumn(1);
  Frame({"a", "right"});
  EXPECT_EQ(selected_column, 1);  // selected where the cursor was ...
  EXPECT_EQ(cursor_column, 2);    // ... then the cursor moved
}

TEST_F(GameStates, HeldDirectionRepeatsAfterEightFramesThenEveryFour) {
  std::vector<int> moves;
  Number last = cursor_column;
  for (int frame = 1; frame <= 21; ++frame) {
    Frame({"right"});
    if (cursor_column != last) moves.push_back(frame);
    last = cursor_column;
  }
  EXPECT_EQ(moves, (std::vector<int>{1, 9, 13, 17, 21}));
  Frame({});
  EXPECT_EQ(repeat_counter, 0);
}

TEST_F(GameStates, CursorMovesOverColumnsAndTheTopLine) {
  struct Case {
    const char* name;
    bool top_line;
    Number start;          // column or free cell
    void (*key)();
    Number column, row, x, y;
  } cases[] = {
      {"right from column 8 wraps to 1", false, 8, HandleKeyRight, 1, 3, 20, 110},
      {"left from column 1 wraps to 8", false, 1, HandleKeyLeft, 8, 2, 300, 100},
      {"left on a column snaps to its last card", false, 3, HandleKeyLeft, 2, 4, 60, 120},
      {"up goes to the remembered free cell", false, 1, HandleKeyUp, 3, 1, 94, 46},
      {"down from a column does nothing", false, 2, HandleKeyDown, 2, 4, 60, 120},
      {"down from the top line returns to the remembered column", true, 3, HandleKeyDown, 6, 2, 220, 100},
      {"up in the top line does nothing", true, 2, HandleKeyUp, 2, 1, 57, 46},
      {"left from free cell 1 goes to column 8", true, 1, HandleKeyLeft, 8, 2, 300, 100},
      {"right from free cell 4 goes to column 5", true, 4, HandleKeyRight, 5, 2, 180, 100},
      {"right in the top line", true, 2, HandleKeyRight, 3, 1, 94, 46},
  };
  for (const Case& c : cases) {
    StartEmptyGame();
    SetColumn(1, {"KS", "9H"});
    SetColumn(2, {"KD", "QS", "JH"});
    remembered_cell = 3;
    remembered_column = 6;
    if (c.top_line) {
      PointAtFreeCell(c.start);
    } else {
      PointAtColumn(c.start);
    }
    c.key();
    EXPECT_EQ(cursor_column, c.column) << c.name;
    EXPECT_EQ(cursor_row, c.row) << c.name;
    EXPECT_EQ(cursor_x, c.x) << c.name;
    EXPECT_EQ(cursor_y, c.y) << c.name;
  }
  // Going up remembers the column, going down remembers the cell.
  StartEmptyGame();
  remembered_cell = 2;
  PointAtColumn(7);
  HandleKeyUp();
  HandleKeyRight();
  HandleKeyDown();
  EXPECT_EQ(cursor_column, 7);
  EXPECT_EQ(remembered_cell, 3);
}

TEST_F(GameStates, MenuSelectionWrapsBothWays) {
  game_state = 1;
  menu_selection = 0;
  HandleKeyUp();
  EXPECT_EQ(menu_selection, 5);
  HandleKeyDown();
  EXPECT_EQ(menu_selection, 0);
  HandleKeyLeft();
  HandleKeyRight();
  EXPECT_EQ(menu_selection, 0);
}

TEST_F(GameStates, GameNumberEntryEditsTheDigits) {
  struct Case {
    const char* before;
    void (*key)();
    const char* after;
  } cases[] = {
      {"1", HandleKeyRight, "10"},   {"12345", HandleKeyRight, "12345"}, {"41", HandleKeyUp, "42"},
      {"99999", HandleKeyUp, "99999"}, {"1", HandleKeyDown, "1"},        {"300", HandleKeyDown, "299"},
      {"7", HandleKeyLeft, "7"},     {"123", HandleKeyLeft, "12"},
  };
  for (const Case& c : cases) {
    game_state = 2;
    id_entry.assign_cstr(c.before);
    c.key();
    EXPECT_STREQ(id_entry.c_str(), c.after) << c.before;
  }
}

TEST_F(GameStates, PlayingSelectsClearsAndMoves) {
  SetColumn(1, {"KS", "9H"});
  SetColumn(2, {"TS"});
  FillFreeCells({"", "8C", "", ""});

  PointAtColumn(1);
  action_mode = 0;  // X or Y never selects
  HandleActionKey();
  EXPECT_EQ(selected_column, 0);

  action_mode = 1;
  HandleActionKey();
  EXPECT_EQ(selected_column, 1);
  EXPECT_EQ(selected_row, 3);
  EXPECT_EQ(batch_length, 1);
  HandleActionKey();  // again on the selected card: cleared
  EXPECT_EQ(selected_column, 0);

  HandleActionKey();
  action_mode = 0;
  PointAtColumn(2);
  HandleActionKey();  // X with a selection: cleared
  EXPECT_EQ(selected_column, 0);

  // A free-cell card: selected, and the cursor goes down to the remembered column.
  remembered_column = 2;
  PointAtFreeCell(2);
  action_mode = 1;
  HandleActionKey();
  EXPECT_EQ(selected_column, 2);
  EXPECT_EQ(selected_row, 1);
  EXPECT_EQ(cursor_column, 2);
  EXPECT_EQ(cursor_row, 2);
  EXPECT_EQ(remembered_cell, 2);

  // A second press elsewhere tries the move (8C does not fit on TS).
  HandleActionKey();
  EXPECT_EQ(game_state, 4);
  HandleActionKey();
  EXPECT_EQ(game_state, 0);
  EXPECT_EQ(selected_column, 2);  // the selection stays after the message

  // An empty place selects nothing; no game running: nothing at all.
  ClearSelection();
  PointAtColumn(5);
  HandleActionKey();
  EXPECT_EQ(selected_column, 0);
  lost_flag = 1;
  PointAtColumn(1);
  HandleActionKey();
  EXPECT_EQ(selected_column, 0);
}

TEST_F(GameStates, MenuItemsWithAndWithoutARunningGame) {
  struct Case {
    Number item;
    bool running;
    Number game;         // game_id before
    Number state;        // after A
    bool dealt;
  } cases[] = {
      {0, false, 5, 0, true},  {0, true, 5, 9, false},  {1, false, 5, 2, false}, {1, true, 5, 9, false},
      {2, false, 5, 0, true},  {2, false, 0, 1, false}, {2, true, 5, 9, false},  {3, false, 5, 1, false},
      {4, false, 5, 3, false}, {4, true, 5, 3, false},  {5, false, 5, -1, false}, {5, true, 5, 9, false},
  };
  for (const Case& c : cases) {
    StartEmptyGame();
    lost_flag = c.running ? 0 : 1;
    game_id = c.game;
    game_state = 1;
    menu_selection = c.item;
    action_mode = 0;
    HandleActionKey();  // X and Y do nothing in the menu
    EXPECT_EQ(game_state, 1);
    action_mode = 1;
    HandleActionKey();
    EXPECT_EQ(game_state, c.state) << "item " << c.item << (c.running ? " running" : "");
    EXPECT_EQ(ColumnCards(1).size(), c.dealt ? 7u : 0u) << "item " << c.item;
    if (c.dealt) {
      EXPECT_EQ(lost_flag, 0);
    }
  }
  // "Restart Game" deals the same game again.
  StartEmptyGame();
  DealGame(617);
  const auto first = ColumnCards(3);
  lost_flag = 1;
  game_state = 1;
  menu_selection = 2;
  action_mode = 1;
  HandleActionKey();
  EXPECT_EQ(game_id, 617);
  EXPECT_EQ(ColumnCards(3), first);
}

TEST_F(GameStates, UndoTakesBackTheLastMoveAndTheAutomaticMovesAfterIt) {
  SetColumns({{"KS", "9H"}, {"TS"}, {"AH"}});
  undo_board.assign(board);
  SelectColumn(1);
  PointAtColumn(2);
  MoveSelection();
  ASSERT_EQ(game_state, 7);
  for (int step = 0; step < 12; ++step) AutoMoveStep();  // the ace goes home
  ASSERT_EQ(BoardAt(5, 1), CardNumber("AH"));
  PointAtColumn(2);
  game_state = 1;
  menu_selection = 3;
  action_mode = 1;
  HandleActionKey();
  EXPECT_EQ(game_state, 0);
  EXPECT_EQ(ColumnCards(1), (std::vector<std::string>{"KS", "9H"}));
  EXPECT_EQ(ColumnCards(2), std::vector<std::string>{"TS"});
  EXPECT_EQ(ColumnCards(3), std::vector<std::string>{"AH"});
  EXPECT_EQ(BoardAt(5, 1), 0);
  EXPECT_EQ(cursor_row, 2);  // re-snapped on the shorter column
  EXPECT_EQ(cursor_y, 100);
  // It never goes further back.
  game_state = 1;
  HandleActionKey();
  EXPECT_EQ(ColumnCards(1), (std::vector<std::string>{"KS", "9H"}));
}

TEST_F(GameStates, GameNumberDialogDealsTheNumber) {
  lost_flag = 1;
  game_state = 2;
  id_entry.assign_cstr("617");
  action_mode = 1;
  HandleActionKey();
  EXPECT_EQ(game_state, 0);
  EXPECT_EQ(game_id, 617);
  EXPECT_EQ(lost_flag, 0);
  EXPECT_EQ(ColumnCards(1).size(), 7u);

  StartEmptyGame();
  lost_flag = 1;
  game_state = 2;
  action_mode = 0;
  HandleActionKey();
  EXPECT_EQ(game_state, 0);
  EXPECT_EQ(ColumnCards(1).size(), 0u);
}

TEST_F(GameStates, GivingUpCountsALoss) {
  struct Case {
    Number item;
    Number state;
    Number overall_losses;
    bool dealt;
  } cases[] = {{0, 0, 1, true}, {1, 2, 1, false}, {2, 0, 1, true}, {5, -1, 0, false}};
  for (const Case& c : cases) {
    StartEmptyGame();
    game_id = 617;
    SetColumn(1, {"KS", "AH"});
    SelectColumn(1);
    game_state = 9;
    menu_selection = c.item;
    action_mode = 1;
    HandleActionKey();
    EXPECT_EQ(game_state, c.state) << "item " << c.item;
    EXPECT_EQ(session_losses, 1) << "item " << c.item;
    EXPECT_EQ(overall_losses, c.overall_losses) << "item " << c.item;
    EXPECT_EQ(selected_column, 0) << "item " << c.item;
    EXPECT_EQ(lost_flag, c.dealt ? 0 : 1) << "item " << c.item;
  }
  StartEmptyGame();
  game_state = 9;
  action_mode = 0;
  HandleActionKey();
  EXPECT_EQ(game_state, 0);
  EXPECT_EQ(session_losses, 0);
  EXPECT_EQ(lost_flag, 0);
}

TEST_F(GameStates, AGivenUpGameIsNeverCountedAsAWin) {
  SetColumn(1, {"KS", "AH"});
  SelectColumn(1);
  game_state = 1;
  menu_selection = 1;  // "Select Game" with a game running: the question
  action_mode = 1;
  HandleActionKey();
  ASSERT_EQ(game_state, 9);
  HandleActionKey();  // give up: the dialog
  ASSERT_EQ(game_state, 2);
  action_mode = 0;
  HandleActionKey();  // cancel the dialog: no game runs
  ASSERT_EQ(game_state, 0);
  Frame({"start"});
  ASSERT_EQ(game_state, 1);
  Frame({});
  Frame({"r"});  // the ace was selected: nothing may move now
  EXPECT_EQ(game_state, 1);
  EXPECT_EQ(BoardAt(5, 1), 0);
  // Even a settling state reached with cards left does not count a win.
  game_state = 0;
  LeaveSettlingState();
  EXPECT_EQ(session_wins + overall_wins, 0);
}

TEST_F(GameStates, RInTheMenuMovesTheSelectionHomeAndClosesTheMenu) {
  SetColumn(1, {"KS", "AH"});
  SelectColumn(1);
  game_state = 1;
  Frame({"r"});
  EXPECT_EQ(game_state, 7);
  EXPECT_EQ(BoardAt(5, 1), CardNumber("AH"));
}

TEST_F(GameStates, LeavingTheSettlingState) {
  // All kings home: a win.
  for (int f = 5; f <= 8; ++f) SetFoundation(f, std::string("K") + "SHDC"[f - 5]);
  game_state = 0;
  LeaveSettlingState();
  EXPECT_EQ(game_state, 8);
  EXPECT_EQ(session_wins, 1);
  EXPECT_EQ(overall_wins, 1);

  // No move left: a loss.
  StartEmptyGame();
  FillFreeCells({"2S", "3S", "4S", "5S"});
  SetColumns({{"6S"}, {"7S"}, {"8S"}, {"9S"}, {"TS"}, {"JS"}, {"QS"}, {"KS"}});
  game_state = 0;
  LeaveSettlingState();
  EXPECT_EQ(game_state, 10);
  EXPECT_EQ(session_losses, 1);
  EXPECT_EQ(overall_losses, 1);
  action_mode = 0;
  HandleActionKey();
  EXPECT_EQ(game_state, 1);
  EXPECT_EQ(menu_selection, 2);

  // Otherwise play goes on.
  StartEmptyGame();
  SetColumn(1, {"KS"});
  game_state = 0;
  LeaveSettlingState();
  EXPECT_EQ(game_state, 0);
}

TEST_F(GameStates, LeavingTheWinUpdatesTheBestTime) {
  struct Case {
    Number best_m, best_s, clock_m, clock_s, new_m, new_s;
  } cases[] = {
      {0, 0, 4, 7, 4, 7},   // no best time yet
      {5, 0, 4, 59, 4, 59}, // faster
      {4, 7, 4, 7, 4, 7},   // equal: unchanged
      {3, 0, 4, 7, 3, 0},   // slower: unchanged
  };
  for (const Case& c : cases) {
    game_state = 8;
    best_minutes = c.best_m;
    best_seconds = c.best_s;
    clock_minutes = c.clock_m;
    clock_seconds = c.clock_s;
    action_mode = 0;
    HandleActionKey();
    EXPECT_EQ(best_minutes, c.new_m);
    EXPECT_EQ(best_seconds, c.new_s);
    EXPECT_EQ(game_state, 1);
    EXPECT_EQ(menu_selection, 0);
  }
}

TEST_F(GameStates, MessageStatesReturnToPlay) {
  SetColumn(1, {"KS", "9H"});
  SelectColumn(1);
  for (Number state : {3.0, 4.0, 5.0}) {
    game_state = state;
    action_mode = 0;
    HandleActionKey();
    EXPECT_EQ(game_state, 0);
    EXPECT_EQ(selected_column, state == 5 ? 0 : 1) << "state " << state;
  }
  // Select and Start only switch between play and the menu.
  for (Number state : {2.0, 3.0, 7.0, 8.0}) {
    game_state = state;
    ToggleMenu();
    EXPECT_EQ(game_state, state);
  }
}

}  // namespace
