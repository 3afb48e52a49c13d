// The rules on boards set up by the tests: deals, runs, free spaces, the
// player moves, the automatic moves with the blocking rule and the end tests.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "game/board_rules.h"
#include "game/game_globals.h"
#include "game/support/board_fixture.h"

namespace {

using Columns = std::vector<std::vector<std::string>>;

// Index 0 holds column 1. There are always eight entries, an empty column giving an empty list, so
// a literal to compare with needs eight entries too.
Columns AllColumns() {
  Columns out;
  for (int c = 1; c <= 8; ++c) out.push_back(ColumnCards(c));
  return out;
}

// The board, selection, cursor and state are globals, so each test starts from an empty game; the
// table tests call StartEmptyGame again for each case that could see leftovers.
class BoardRules : public ::testing::Test {
 protected:
  void SetUp() override { StartEmptyGame(); }
};

// ---------------------------------------------------------------- deals

struct DealCase {
  Number id;
  Columns columns;
};

// Each game is dealt twice in a row: the second deal starts from the board and any generator state
// the first one left, and must still give the same layout.
TEST_F(BoardRules, DealsGiveTheirFixedLayouts) {
  const DealCase cases[] = {
      {0,
       {{"TD", "4D", "3H", "2S", "3D", "2H", "JS"},
        {"8H", "QH", "9D", "8D", "8S", "5S", "6S"},
        {"8C", "9C", "4S", "KC", "TC", "AD", "3S"},
        {"7S", "TS", "AC", "QS", "7C", "QD", "AS"},
        {"KH", "9S", "KD", "5H", "4C", "5C"},
        {"2D", "9H", "4H", "JC", "6C", "TH"},
        {"KS", "2C", "6D", "AH", "6H", "JD"},
        {"QC", "5D", "3C", "JH", "7D", "7H"}}},
      {1,
       {{"JC", "9C", "JD", "6C", "KH", "QH", "6H"},
        {"4C", "AS", "QC", "3S", "9D", "9S", "TS"},
        {"AH", "7C", "KD", "3C", "QS", "3D", "5S"},
        {"6S", "8D", "QD", "4S", "2D", "KS", "2S"},
        {"4D", "4H", "AC", "5H", "7S", "5D"},
        {"TH", "7D", "8C", "TC", "AD", "2C"},
        {"3H", "7H", "6D", "5C", "8S", "8H"},
        {"JS", "JH", "9H", "2H", "KC", "TD"}}},
      {32000,
       {{"KH", "9C", "6C", "6D", "3S", "7D", "AC"},
        {"AH", "QC", "QD", "KS", "4D", "QH", "4H"},
        {"8S", "TH", "7S", "JH", "JD", "3H", "7C"},
        {"9H", "AS", "3C", "2C", "AD", "6S", "8H"},
        {"5C", "QS", "9D", "7H", "5S", "TC"},
        {"4S", "KC", "3D", "2D", "2S", "9S"},
        {"JS", "8C", "TD", "5H", "5D", "8D"},
        {"KD", "6H", "2H", "4C", "JC", "TS"}}},
  };
  for (const DealCase& c : cases) {
    DealGame(c.id);
    EXPECT_EQ(AllColumns(), c.columns) << "game " << c.id;
    DealGame(c.id);
    EXPECT_EQ(AllColumns(), c.columns) << "game " << c.id << " dealt again";
  }
}

TEST_F(BoardRules, EveryDealHoldsEachCardOnceAndStartsAGame) {
  // Leftovers of a game in progress must not survive a new deal.
  BoardAt(1, 1) = 5;
  // Row 1 is the top line: columns 1 to 4 are the free cells and 5 to 8 the foundations, so this
  // leaves a card on a foundation. Column cards start in row 2.
  BoardAt(6, 1) = 14;
  selected_column = 3;
  selected_row = 4;
  clock_minutes = 7;
  for (Number id : {0.0, 2.0, 99.0, 1234.0, 31999.0, 99999.0}) {
    DealGame(id);
    std::set<Number> seen;
    for (int c = 1; c <= 8; ++c) {
      EXPECT_EQ(BoardAt(c, 1), 0) << "top line, game " << id;
      // Four columns of seven and four of six make 28 + 24 = 52 cards.
      const size_t expected = c <= 4 ? 7 : 6;
      EXPECT_EQ(ColumnCards(c).size(), expected) << "column " << c << ", game " << id;
      for (int r = 2; r <= 17; ++r)
        if (BoardAt(c, r) > 0) seen.insert(BoardAt(c, r));
    }
    // The set drops duplicates, so 52 distinct values in columns whose sizes add up to 52 mean
    // that no card is missing or doubled.
    EXPECT_EQ(seen.size(), 52u) << "game " << id;
    EXPECT_EQ(game_id, id);
    EXPECT_EQ(lost_flag, 0);
    EXPECT_EQ(menu_selection, 3);
    EXPECT_EQ(clock_minutes + clock_seconds + clock_frames, 0);
    EXPECT_EQ(selected_column + selected_row, 0);
    EXPECT_EQ(cursor_column, 1);
    // Column 1 has seven cards in rows 2 to 8, so the cursor starts on its exposed card. Its y
    // fits 80 + 10 * row: 160 here, and 110 for row 3 in the automatic move test.
    EXPECT_EQ(cursor_row, 8);
    EXPECT_EQ(cursor_x, 20);
    EXPECT_EQ(cursor_y, 160);
    // The undo copy must equal the fresh deal, so that an undo before the first move cannot bring
    // back the previous game.
    for (int c = 1; c <= 8; ++c)
      for (int r = 1; r <= 17; ++r) EXPECT_EQ(UndoBoardAt(c, r), BoardAt(c, r));
  }
}

// ---------------------------------------------------------------- runs and spaces

TEST_F(BoardRules, BatchLengthCountsTheOrderedRunEndingAtTheSelection) {
  // Columns are listed from the top down to the exposed card, and the run is counted upwards from
  // there. In 2C 9H 8S 7H 6S the count passes 7H, 8S and 9H and stops at 2C, which gives 4.
  struct Case {
    std::vector<std::string> column;
    Number expected;
  } cases[] = {
      {{"KS"}, 1},
      {{"9H", "8S", "7H", "6S"}, 4},
      {{"2C", "9H", "8S", "7H", "6S"}, 4},     // stops at a card that does not fit
      {{"9H", "8S", "7D", "6S"}, 4},           // red is red: hearts and diamonds alternate with black
      {{"9H", "8H", "7S"}, 2},                 // same colour breaks the run
      {{"9H", "7S"}, 1},                       // a gap in value breaks it
      {{"KH", "QS", "JH", "TS", "9H", "8S", "7H", "6S", "5H", "4S", "3H", "2S", "AH"}, 13},
  };
  for (const Case& c : cases) {
    SetColumn(1, c.column);
    SelectColumn(1);
    EXPECT_EQ(batch_length, c.expected) << c.column.back();
  }
  // For a card in a free cell, selected_row is 1 and selected_column is the cell's number. Nothing
  // lies above it, so the run is that one card.
  SetFreeCell(2, "5H");
  selected_column = 2;
  selected_row = 1;
  ComputeBatchLength();
  EXPECT_EQ(batch_length, 1);
}

TEST_F(BoardRules, FreeSpacesCountEmptyCellsAndOtherEmptyColumns) {
  SetColumns({{"KS"}, {}, {"QH"}, {}, {"JS"}, {"TH"}, {"9S"}, {"8H"}});
  FillFreeCells({"2S", "", "", "3S"});
  // Cells 2 and 3 and columns 2 and 4 are empty, which makes 4. With column 2 as the target only
  // column 4 still counts, so the second figure is 3.
  target_column = 3;
  EXPECT_EQ(CountFreeSpaces(), 4);
  target_column = 2;  // the target itself is not a free space
  EXPECT_EQ(CountFreeSpaces(), 3);
}

// ---------------------------------------------------------------- player moves

struct MoveCase {
  const char* name;
  Columns before;
  std::vector<std::string> free_cells;
  int from_column;          // 0: the free cell from_cell
  int from_cell;
  int to_column;            // 0: the free cell to_cell
  int to_cell;
  // 7: the move was made and the board is settling; 4: illegal; 5: the run is too long for the
  // free spaces; 6: the player is asked whether to move the whole run or one card.
  Number state;             // after MoveSelection
  // Columns only. A move between two free cells therefore leaves this empty although its state is
  // 7; MovesBetweenTheTopLineCells checks the cells themselves.
  Columns after;            // empty: unchanged
};

// Each case sets up a board, selects a source, points at a target and calls MoveSelection once,
// then checks the state, the selection, the undo copy and the columns.
TEST_F(BoardRules, MoveSelectionTable) {
  // A run of n cards moves when n < free spaces + 2, the target not counted. Three empty cells and
  // one empty column give 4, and 5 < 6 moves; two cells and one column give 3, and 5 < 5 does not.
  // Columns a case leaves out are empty and count as spaces, so the cases on the limit fill the
  // others with single cards.
  const MoveCase cases[] = {
      {"single card onto the next higher of the other colour",
       {{"KS", "9H"}, {"TS"}}, {"", "", "", ""}, 1, 0, 2, 0, 7, {{"KS"}, {"TS", "9H"}}},
      {"same colour is illegal", {{"KS", "9S"}, {"TC"}}, {"", "", "", ""}, 1, 0, 2, 0, 4, {}},
      {"wrong value is illegal", {{"KS", "8H"}, {"TS"}}, {"", "", "", ""}, 1, 0, 2, 0, 4, {}},
      {"of a run of three whose second card fits, the last two move",
       {{"KS", "9H", "8S", "7H"}, {"9D"}}, {"", "", "", ""}, 1, 0, 2, 0, 7, {{"KS", "9H"}, {"9D", "8S", "7H"}}},
      {"a run of five with three free cells and one empty column moves (5 < 4 + 2)",
       {{"AS", "9H", "8S", "7H", "6S", "5H"}, {"TS"}, {}, {"2S"}, {"2C"}, {"3S"}, {"3C"}, {"4S"}},
       {"KH", "", "", ""}, 1, 0, 2, 0, 7,
       {{"AS"}, {"TS", "9H", "8S", "7H", "6S", "5H"}, {}, {"2S"}, {"2C"}, {"3S"}, {"3C"}, {"4S"}}},
      {"a run of five with two free cells and one empty column is too long (5 < 3 + 2 fails)",
       {{"AS", "9H", "8S", "7H", "6S", "5H"}, {"TS"}, {}, {"2S"}, {"2C"}, {"3S"}, {"3C"}, {"4S"}},
       {"KH", "KD", "", ""}, 1, 0, 2, 0, 5, {}},
      {"a run of five with two free cells and no empty column is too long",
       {{"AS", "9H", "8S", "7H", "6S", "5H"}, {"TS"}, {"5C"}, {"2S"}, {"2C"}, {"3S"}, {"3C"}, {"4S"}},
       {"KH", "KD", "", ""}, 1, 0, 2, 0, 5, {}},
      {"a run of four with three free spaces moves (4 < 3 + 2)",
       {{"AS", "9H", "8S", "7H", "6S"}, {"TS"}, {"5C"}, {"2S"}, {"2C"}, {"3S"}, {"3C"}, {"4S"}},
       {"KH", "", "", ""}, 1, 0, 2, 0, 7,
       {{"AS"}, {"TS", "9H", "8S", "7H", "6S"}, {"5C"}, {"2S"}, {"2C"}, {"3S"}, {"3C"}, {"4S"}}},
      {"a column card into an empty free cell", {{"KS", "9H"}}, {"", "", "", ""}, 1, 0, 0, 3, 7, {{"KS"}}},
      {"into a taken free cell is illegal", {{"KS", "9H"}}, {"", "", "2C", ""}, 1, 0, 0, 3, 4, {}},
      {"a run selected into a free cell moves only its last card",
       {{"KS", "9H", "8S"}}, {"", "", "", ""}, 1, 0, 0, 1, 7, {{"KS", "9H"}}},
      {"a free-cell card onto a fitting column", {{"TS"}}, {"9D", "", "", ""}, 0, 1, 1, 0, 7, {{"TS", "9D"}}},
      {"a free-cell card onto a column it does not fit", {{"TS"}}, {"9C", "", "", ""}, 0, 1, 1, 0, 4, {}},
      {"a free-cell card to another free cell", {}, {"9C", "", "", ""}, 0, 1, 0, 4, 7, {}},
      {"a single card onto an empty column", {{"KS", "9H"}}, {"", "", "", ""}, 1, 0, 3, 0, 7, {{"KS"}, {}, {"9H"}}},
      {"a run onto an empty column asks first", {{"KS", "9H", "8S"}}, {"", "", "", ""}, 1, 0, 3, 0, 6, {}},
  };
  for (const MoveCase& c : cases) {
    StartEmptyGame();
    SetColumns(c.before);
    FillFreeCells(c.free_cells);
    if (c.from_column > 0) {
      SelectColumn(c.from_column);
    } else {
      // SelectColumn leaves batch_length computed; a selection set by hand has to do so itself, or
      // the length of the previous case would remain.
      selected_column = c.from_cell;
      selected_row = 1;
      ComputeBatchLength();
    }
    if (c.to_column > 0) {
      PointAtColumn(c.to_column);
    } else {
      PointAtFreeCell(c.to_cell);
    }
    // Taken before the move, as it serves twice: as the expected undo copy after a move and as the
    // expected board after a refusal.
    const Columns before = AllColumns();
    std::vector<Number> cells_before;
    for (int f = 1; f <= 4; ++f) cells_before.push_back(BoardAt(f, 1));

    MoveSelection();

    EXPECT_EQ(game_state, c.state) << c.name;
    if (c.state == 7) {
      EXPECT_EQ(selected_column + selected_row, 0) << c.name;
      // The undo copy holds the board from before the move.
      std::vector<Number> undo_cells;
      for (int f = 1; f <= 4; ++f) undo_cells.push_back(UndoBoardAt(f, 1));
      EXPECT_EQ(undo_cells, cells_before) << c.name;
      for (int col = 1; col <= 8; ++col) {
        std::vector<std::string> undo_column;
        // The column ends at its first empty row; row 17 is the last one, which bounds the loop
        // for a full column.
        for (int r = 2; r <= 17 && UndoBoardAt(col, r) > 0; ++r) undo_column.push_back(CardName(UndoBoardAt(col, r)));
        EXPECT_EQ(undo_column, before[col - 1]) << c.name << ", column " << col;
      }
    } else {
      // A refusal or an open question must keep the selection, since MoveFullBatch and
      // MoveSingleCard still work from it.
      EXPECT_NE(selected_column, 0) << c.name << ": the selection stays";
    }
    if (!c.after.empty()) {
      Columns expected = c.after;
      // The table leaves out empty columns at the end, while AllColumns gives eight entries.
      expected.resize(8);
      EXPECT_EQ(AllColumns(), expected) << c.name;
    } else {
      EXPECT_EQ(AllColumns(), before) << c.name;
    }
  }
}

TEST_F(BoardRules, MovesBetweenTheTopLineCells) {
  FillFreeCells({"9C", "", "", ""});
  selected_column = 1;
  selected_row = 1;
  ComputeBatchLength();
  PointAtFreeCell(4);
  MoveSelection();
  EXPECT_EQ(BoardAt(1, 1), 0);
  EXPECT_EQ(BoardAt(4, 1), CardNumber("9C"));

  // Goes on from the board the first move left, so cell 4 is still taken while the column card
  // goes to cell 2.
  SetColumn(1, {"KS", "9H"});
  SelectColumn(1);
  PointAtFreeCell(2);
  MoveSelection();
  EXPECT_EQ(BoardAt(2, 1), CardNumber("9H"));
  EXPECT_EQ(ColumnCards(1), std::vector<std::string>{"KS"});
}

// A run pointed at an empty column first gives state 6. The answer is then a call of its own:
// MoveFullBatch for yes, MoveSingleCard for no, which takes just the exposed card.
TEST_F(BoardRules, FullBatchQuestionAnswers) {
  struct Case {
    bool yes;
    std::vector<std::string> free_cells;
    Number state;
    std::vector<std::string> source, target;
  } cases[] = {
      {true, {"", "", "", ""}, 7, {"KS"}, {"9H", "8S"}},
      {false, {"", "", "", ""}, 7, {"KS", "9H"}, {"8S"}},
      // Three cards need two free spaces besides the target column.
      {true, {"2C", "3C", "4C", "5C"}, 5, {"KS", "9H", "8S", "7H"}, {}},
  };
  for (const Case& c : cases) {
    StartEmptyGame();
    // Column 3 is the only empty one, and as the target it does not count, so the free cells alone
    // decide how long a run may be.
    SetColumns({{"KS", "9H", "8S"}, {"2S"}, {}, {"3S"}, {"4S"}, {"5S"}, {"6S"}, {"7S"}});
    // With all four cells taken there are 0 free spaces, and the run of three fails 3 < 0 + 2.
    if (c.state == 5) SetColumn(1, {"KS", "9H", "8S", "7H"});
    FillFreeCells(c.free_cells);
    SelectColumn(1);
    PointAtColumn(3);
    MoveSelection();
    // The question comes even in the case that cannot move: the length is refused only after the
    // answer.
    ASSERT_EQ(game_state, 6);
    if (c.yes) {
      MoveFullBatch();
    } else {
      MoveSingleCard();
    }
    EXPECT_EQ(game_state, c.state);
    EXPECT_EQ(ColumnCards(1), c.source);
    EXPECT_EQ(ColumnCards(3), c.target);
  }
}

TEST_F(BoardRules, AMoveIntoRowEighteenIsRefusedAsIllegal) {
  // Sixteen cards: the exposed red queen stands in row 17, the last row.
  SetColumn(1, {"2S", "3S", "4S", "5S", "6S", "7S", "8S", "9S", "TS", "2C", "3C", "4C", "5C", "6C", "7C", "QH"});
  // The black jack fits the red queen in colour and value, so the refusal can only come from the
  // missing row. The king above it does not continue the run, which keeps the batch at one card.
  SetColumn(2, {"KD", "JS"});
  SelectColumn(2);
  PointAtColumn(1);
  ASSERT_EQ(cursor_row, 17);
  MoveSelection();
  EXPECT_EQ(game_state, 4);
  EXPECT_EQ(batch_length, 1);
  EXPECT_EQ(ColumnCards(1).size(), 16u);
  EXPECT_EQ(ColumnCards(2), (std::vector<std::string>{"KD", "JS"}));
}

// Neither shortcut needs a target: each looks for the place itself, the first empty free cell or a
// foundation that takes the card. When there is none, the state stays 0, unlike the illegal state
// 4 that MoveSelection gives.
TEST_F(BoardRules, ShortcutMovesToAFreeCellAndToTheFoundations) {
  struct Case {
    const char* name;
    bool to_foundation;
    std::vector<std::string> column;
    std::vector<std::string> free_cells;
    // In order for columns 5 to 8 of the top line. In the case with AS, 2H and 2D, the three of
    // diamonds passes the first two and lands on the third, which is column 7.
    std::vector<std::string> foundations;
    bool select;
    int lands_in;   // 0: nothing moves; 1-4 free cell, 5-8 foundation
  } cases[] = {
      {"L: the first empty free cell", false, {"KS", "9H"}, {"2C", "", "", ""}, {"", "", "", ""}, true, 2},
      {"L: all free cells taken", false, {"KS", "9H"}, {"2C", "3C", "4C", "5C"}, {"", "", "", ""}, true, 0},
      {"L: without a selection", false, {"KS", "9H"}, {"", "", "", ""}, {"", "", "", ""}, false, 0},
      {"R: an ace to the first empty foundation", true, {"KS", "AH"}, {"", "", "", ""}, {"AS", "", "", ""}, true, 6},
      {"R: onto its suit's next lower card", true, {"KS", "3D"}, {"", "", "", ""}, {"AS", "2H", "2D", ""}, true, 7},
      {"R: no foundation takes it", true, {"KS", "3D"}, {"", "", "", ""}, {"AS", "2H", "AD", ""}, true, 0},
      {"R: without a selection", true, {"KS", "AH"}, {"", "", "", ""}, {"", "", "", ""}, false, 0},
  };
  for (const Case& c : cases) {
    StartEmptyGame();
    SetColumn(1, c.column);
    FillFreeCells(c.free_cells);
    for (int f = 5; f <= 8; ++f) SetFoundation(f, c.foundations[f - 5]);
    if (c.select) SelectColumn(1);
    if (c.to_foundation) {
      MoveToFoundation();
    } else {
      MoveToEmptyCell();
    }
    // Read from the case's own list, since the card has left the board column by now if the move
    // was made.
    const Number card = CardNumber(c.column.back());
    if (c.lands_in == 0) {
      EXPECT_EQ(ColumnCards(1), c.column) << c.name;
      EXPECT_EQ(game_state, 0) << c.name;
    } else {
      EXPECT_EQ(BoardAt(c.lands_in, 1), card) << c.name;
      EXPECT_EQ(ColumnCards(1).size(), c.column.size() - 1) << c.name;
      EXPECT_EQ(game_state, 7) << c.name;
      EXPECT_EQ(selected_column, 0) << c.name;
    }
  }
}

TEST_F(BoardRules, ShortcutsDoNothingWhileNoGameRuns) {
  SetColumn(1, {"KS", "AH"});
  SelectColumn(1);
  // The free cells and foundations are empty, so either shortcut could move the ace; only the flag
  // holds them back.
  lost_flag = 1;  // given up or lost, the selection left over
  MoveToFoundation();
  MoveToEmptyCell();
  EXPECT_EQ(ColumnCards(1), (std::vector<std::string>{"KS", "AH"}));
  EXPECT_EQ(game_state, 0);
}

// ---------------------------------------------------------------- automatic moves

TEST_F(BoardRules, AutomaticMovesActOnEverySixthStep) {
  // The two can go home only after the ace, so the cards must leave in separate turns: the ace on
  // step 6 and the two on step 12. Step 18 finds nothing to move.
  SetColumns({{"KS", "9H"}, {"2H"}});
  FillFreeCells({"AH", "", "", ""});
  PointAtColumn(1);
  cursor_row = 9;  // left pointing past the column's end by the last move
  game_state = 7;
  for (int step = 1; step <= 5; ++step) {
    AutoMoveStep();
    EXPECT_EQ(BoardAt(1, 1), CardNumber("AH")) << "step " << step;
  }
  AutoMoveStep();
  EXPECT_EQ(BoardAt(1, 1), 0);
  EXPECT_EQ(BoardAt(5, 1), CardNumber("AH"));
  // A move keeps the state at 7, because the card it uncovers or the new foundation top may allow
  // another.
  EXPECT_EQ(game_state, 7);
  for (int step = 1; step <= 6; ++step) AutoMoveStep();
  // A foundation keeps only its top card on the board, so the two replaces the ace in the same
  // place.
  EXPECT_EQ(BoardAt(5, 1), CardNumber("2H"));
  EXPECT_EQ(ColumnCards(2).size(), 0u);
  // Nothing more to move: the settling ends and the cursor is re-snapped.
  for (int step = 1; step <= 6; ++step) AutoMoveStep();
  EXPECT_EQ(game_state, 0);
  // Column 1 holds KS in row 2 and 9H in row 3, so the cursor comes back from row 9 to row 3.
  EXPECT_EQ(cursor_row, 3);
  EXPECT_EQ(cursor_y, 110);
}

// A card is held back while a card of the other colour and one lower in value is exposed in a free
// cell or at a column's end, as that card might still be placed on it.
TEST_F(BoardRules, BlockingRuleHoldsBackCardsThatCouldStillTakeOthers) {
  struct Case {
    const char* name;
    std::vector<std::string> free_cells;
    Columns columns;
    Number blocked;  // of the card at the end of column 1
  } cases[] = {
      {"an exposed black two in a free cell blocks the red three", {"2S", "", "", ""}, {{"3H"}}, 1},
      {"an exposed black two at a column's end blocks", {"", "", "", ""}, {{"3H"}, {"KD", "2C"}}, 1},
      {"a covered black two does not block", {"", "", "", ""}, {{"3H"}, {"2C", "KD"}}, 0},
      {"a red two does not block a red three", {"2D", "", "", ""}, {{"3H"}}, 0},
      {"an ace is never blocked", {"", "", "", ""}, {{"AH"}, {"KS"}}, 0},
  };
  for (const Case& c : cases) {
    StartEmptyGame();
    // With the two of hearts home, the three would be free to go, so a result of 1 comes from the
    // blocking rule and not from the foundation.
    SetFoundation(5, "2H");
    FillFreeCells(c.free_cells);
    SetColumns(c.columns);
    EXPECT_EQ(IsAutoMoveBlocked(1, ExposedRow(1)), c.blocked) << c.name;
  }

  // Held back by the automatic moves, the three stays in its column.
  StartEmptyGame();
  SetFoundation(5, "2H");
  FillFreeCells({"2S", "", "", ""});
  SetColumn(1, {"3H"});
  game_state = 7;
  // Puts the counter one short of the sixth step, so a single call acts. The black two cannot go
  // home without its ace, so nothing moves and the settling ends.
  auto_move_delay = 5;
  AutoMoveStep();
  EXPECT_EQ(ColumnCards(1), std::vector<std::string>{"3H"});
  EXPECT_EQ(game_state, 0);
}

TEST_F(BoardRules, MovesLeftTest) {
  // Black cards only: nothing fits anywhere and no ace can go home.
  const std::vector<std::string> blocked_cells = {"2S", "3S", "4S", "5S"};
  const Columns blocked = {{"6S"}, {"7S"}, {"8S"}, {"9S"}, {"TS"}, {"JS"}, {"QS"}, {"KS"}};
  FillFreeCells(blocked_cells);
  SetColumns(blocked);
  // The check also records the loss: it sets lost_flag, and IsGameOver reports the end through
  // that flag.
  EXPECT_EQ(CheckMovesLeft(), 1);
  EXPECT_EQ(lost_flag, 1);
  EXPECT_EQ(IsGameOver(), 1);

  // Exactly one move (the black queen onto the red king): the warning.
  StartEmptyGame();
  FillFreeCells(blocked_cells);
  Columns one = blocked;
  // The red king takes the place of the black one in column 8, which gives the queen in column 7
  // its single target.
  one[7] = {"KH"};
  SetColumns(one);
  EXPECT_EQ(CheckMovesLeft(), 0);
  EXPECT_EQ(warning_active, 1);
  EXPECT_EQ(lost_flag, 0);

  // Several moves (the ace to each empty foundation, the queen): neither lost nor warned.
  StartEmptyGame();
  FillFreeCells({"2S", "3S", "4S", "AH"});
  SetColumns(one);
  EXPECT_EQ(CheckMovesLeft(), 0);
  EXPECT_EQ(warning_active, 0);

  // Any empty free cell or column: moves are left, whatever the cards.
  StartEmptyGame();
  FillFreeCells({"2S", "3S", "4S", ""});
  SetColumns(blocked);
  EXPECT_EQ(CheckMovesLeft(), 0);
  StartEmptyGame();
  FillFreeCells(blocked_cells);
  Columns gap = blocked;
  // Index 3 is column 4. All four cells are taken here, so the empty column alone keeps the game
  // going.
  gap[3] = {};
  SetColumns(gap);
  EXPECT_EQ(CheckMovesLeft(), 0);
  EXPECT_EQ(lost_flag, 0);
}

TEST_F(BoardRules, GameOverWhenAllKingsAreHomeOrNoGameRuns) {
  EXPECT_EQ(IsGameOver(), 0);
  // The index gives the suits S, H, D, C for columns 5 to 8. Just the four tops are set, with no
  // lower cards anywhere, so the end test must go by the kings.
  for (int f = 5; f <= 8; ++f) SetFoundation(f, std::string("K") + "SHDC"[f - 5]);
  EXPECT_EQ(IsGameOver(), 1);
  EXPECT_EQ(AllCardsHome(), 1);
  SetFoundation(8, "QC");
  EXPECT_EQ(IsGameOver(), 0);
  EXPECT_EQ(AllCardsHome(), 0);
  // IsGameOver covers both a win and a loss; AllCardsHome stays 0 here and so tells the two apart.
  lost_flag = 1;
  EXPECT_EQ(IsGameOver(), 1);
  EXPECT_EQ(AllCardsHome(), 0);
}

}  // namespace
