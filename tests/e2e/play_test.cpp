// Whole-program runs of the built game, headless on the virtual clock, with
// input scripts from the planner: what the player sees in the frames, what
// "stat.dat" keeps, and how the program ends. The expected boards, times and
// statistics are the test's own (the planner's model, the solver's rules,
// the file's layout), not the game's routines, so a wrong rule in the game
// shows here.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/support/frame_checks.h"
#include "e2e/support/game_run.h"
#include "e2e/support/script_planner.h"
#include "e2e/support/solver.h"
#include "game/game_globals.h"

namespace {

// The program shows a few frames while it starts; planned input begins here.
constexpr int kFirstFrame = 40;

// Frames to keep: the board and texts the test expects there, and where the
// game's cursor, selection and state were (what the pointer and the boxes
// cover).
struct Checkpoint {
  int frame;
  std::string what;
  SolverBoard board;
  std::string id_text, time_text;
  Number state, cursor_x, cursor_y, selected_column, selected_row;
};

Checkpoint Snapshot(const ScriptPlanner& plan, const std::string& what) {
  const int id = plan.ModelGame();
  return Checkpoint{plan.NextFrame() - 1,
                    what,
                    plan.ModelKnown() ? plan.Model() : BoardFromGame(),
                    id > 0 ? "Game ID: " + std::to_string(id) : "Game ID: -",
                    plan.TimeText(),
                    game_state,
                    cursor_x,
                    cursor_y,
                    selected_column,
                    selected_row};
}

// Puts a checkpoint's board, cursor and selection into the globals the
// frame checks read.
void Restore(const Checkpoint& c) {
  PutBoard(c.board);
  game_state = c.state;
  cursor_x = c.cursor_x;
  cursor_y = c.cursor_y;
  selected_column = c.selected_column;
  selected_row = c.selected_row;
}

std::string FrameList(const std::vector<Checkpoint>& points) {
  std::string list;
  for (const Checkpoint& p : points) list += (list.empty() ? "" : ",") + std::to_string(p.frame);
  return list;
}

// "stat.dat" for these numbers, by the file's layout: the digits (5, 5, 2
// and 2 of them) each shifted by 59, then each shifted byte again by 81.
std::string StatBytes(int wins, int losses, int minutes, int seconds) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%05d%05d%02d%02d", wins, losses, minutes, seconds);
  std::string bytes;
  for (int i = 0; i < 14; ++i) bytes += static_cast<char>(digits[i] + 59);
  for (int i = 0; i < 14; ++i) bytes += static_cast<char>(static_cast<unsigned char>(bytes[i]) + 81);
  return bytes;
}

// Two exposed column cards where the first is one value below the second but
// of its colour: a move the colour rule alone refuses.
std::optional<std::pair<int, int>> ColourOnlyRefusal(const SolverBoard& b) {
  for (int from = 0; from < 8; ++from)
    for (int to = 0; to < 8; ++to) {
      if (from == to || b.columns[from].empty() || b.columns[to].empty()) continue;
      const int card = b.columns[from].back(), target = b.columns[to].back();
      if (CardValue(card) == CardValue(target) - 1 && CardColour(card) == CardColour(target))
        return std::make_pair(from + 1, to + 1);
    }
  return std::nullopt;
}

class Play : public ::testing::Test {
 protected:
  void TearDown() override {
    if (!HasFailure())
      for (const std::string& dir : dirs_) RemoveFolder(dir);
  }
  // Runs the planned script; "stat.dat" holds `stat` (with `stat_mode` when
  // not 0) when `stat` is not empty.
  GameRun Run(const ScriptPlanner& plan, const std::vector<Checkpoint>& points, const std::string& stat = "",
              mode_t stat_mode = 0) {
    const std::string dir = MakeGameFolder(stat);
    dirs_.push_back(dir);
    if (stat_mode != 0) {
      EXPECT_EQ(chmod((dir + "/stat.dat").c_str(), stat_mode), 0);
    }
    GameRun run = RunGame(dir, plan.Script(), FrameList(points));
    EXPECT_EQ(run.exit_status, 0) << run.output;
    return run;
  }
  void CheckFrames(const GameRun& run, const std::vector<Checkpoint>& points) {
    for (const Checkpoint& p : points) {
      Restore(p);
      const auto frame = LoadFrame(run.dir, p.frame);
      ASSERT_FALSE(frame.empty()) << "frame " << p.frame << " (" << p.what << ") missing";
      EXPECT_EQ(BoardMismatches(frame, run.dir), 0) << p.what << ", frame " << p.frame;
      if (p.state == 0 || p.state == 7) {
        EXPECT_EQ(StatusBarMismatches(frame, run.dir, p.id_text, p.time_text), 0)
            << p.what << ": " << p.id_text << ", " << p.time_text;
      }
    }
  }
  std::vector<std::string> dirs_;
};

TEST_F(Play, TheMenuAndANewGameAreDrawn) {
  ScriptPlanner plan(kFirstFrame);
  std::vector<Checkpoint> points;
  plan.Idle(1);
  points.push_back(Snapshot(plan, "the menu over an empty table"));
  plan.NewGame();  // a random deal
  plan.Idle(31);
  points.push_back(Snapshot(plan, "one second into the new game"));
  EXPECT_EQ(points[1].time_text, "0:01") << "32 frames of a clock with 31 to a second";
  plan.Press("start");
  plan.ChooseMenuItem(5);  // "Exit" with a game running asks first
  plan.Press("a");
  const GameRun run = Run(plan, points);

  const Sprite font = LoadSprite(run.dir, 55);
  const Sprite bold = LoadSprite(run.dir, 56);
  const auto menu = LoadFrame(run.dir, points[0].frame);
  ASSERT_FALSE(menu.empty());
  EXPECT_EQ(TextMismatches(menu, bold, "New Game", 5, 163, Rgb565(1052688)), 0);
  EXPECT_EQ(TextMismatches(menu, font, "Select Game", 5, 176, Rgb565(12434877)), 0);
  EXPECT_EQ(TextMismatches(menu, font, "Exit", 5, 228, Rgb565(12434877)), 0);
  EXPECT_EQ(PixelAt(menu, 200, 120), Rgb565(32768)) << "the table";
  EXPECT_EQ(PixelAt(menu, 20, 20), Rgb565(29952)) << "an empty free cell";
  EXPECT_EQ(PixelAt(menu, 20, 2), Rgb565(21760)) << "a free cell's upper edge";
  EXPECT_EQ(PixelAt(menu, 2, 30), Rgb565(21760)) << "a free cell's left edge";
  EXPECT_EQ(PixelAt(menu, 220, 49), Rgb565(44800)) << "a foundation's lower edge";
  EXPECT_EQ(PixelAt(menu, 317, 30), Rgb565(44800)) << "a foundation's right edge";
  EXPECT_EQ(PixelAt(menu, 38, 30), Rgb565(32768)) << "between two slots";

  // The deal the program chose: find the game number whose deal (by the
  // test's own deal) the frame shows.
  const auto game = LoadFrame(run.dir, points[1].frame);
  ASSERT_FALSE(game.empty());
  Restore(points[1]);
  int first_card = 0;  // the deepest card of column 1, as drawn
  for (int n = 1; n <= 52 && first_card == 0; ++n)
    if (SpriteMismatches(game, LoadSprite(run.dir, n), 2, 56, 0, 10) == 0) first_card = n;
  ASSERT_NE(first_card, 0) << "no card at the start of column 1";
  int found = -1;
  for (int id = 0; id <= 32000 && found < 0; ++id) {
    const SolverBoard deal = DealBoard(id);
    if (deal.columns[0].front() != first_card) continue;
    PutBoard(deal);
    if (BoardMismatches(game, run.dir) == 0) found = id;
  }
  ASSERT_GE(found, 0) << "the frame shows no deal";
  const std::string id_text = found > 0 ? "Game ID: " + std::to_string(found) : "Game ID: -";
  EXPECT_EQ(StatusBarMismatches(game, run.dir, id_text, "0:01"), 0) << id_text << " at 0:01";
  EXPECT_EQ(SpriteMismatches(game, LoadSprite(run.dir, 54), 20, 160, 0, 17), 0) << "the pointer";
  // Giving up through "Exit" counts for this session only.
  EXPECT_EQ(ReadFileBytes(run.dir + "/stat.dat"), StatBytes(0, 0, 0, 0));
}

TEST_F(Play, MovesUndoAndAGiveUpAreShownAndCounted) {
  ScriptPlanner plan(kFirstFrame);
  std::vector<Checkpoint> points;
  plan.Idle(1);
  plan.ChooseMenuItem(1);  // "Select Game"
  plan.Press("up");
  plan.Press("up");        // "3"
  points.push_back(Snapshot(plan, "the game-number dialog"));
  plan.PressADealing(3);
  points.push_back(Snapshot(plan, "game 3 dealt"));
  ASSERT_EQ(game_id, 3);

  const auto solution = Solve(plan.Model());
  ASSERT_TRUE(solution.has_value());
  ASSERT_GE(solution->size(), 4u);
  size_t after_second_move = 0;
  for (size_t i = 0; i < 3; ++i) {
    plan.Play((*solution)[i]);
    if (HasFatalFailure()) return;
    points.push_back(Snapshot(plan, "move " + std::to_string(i + 1)));
    if (i == 1) after_second_move = points.size() - 1;
  }
  // A move the colour rule refuses: nothing moves, the box says so.
  const auto refusal = ColourOnlyRefusal(plan.Model());
  ASSERT_TRUE(refusal.has_value()) << "no same-colour pair to try on this board";
  plan.TryIllegalMove(refusal->first, refusal->second);
  const size_t illegal = points.size();
  points.push_back(Snapshot(plan, "an illegal move refused"));
  plan.Press("x");  // closes the box
  plan.Press("x");  // drops the selection
  // A selection shows its frame.
  plan.GoToColumn(1);
  plan.Press("a");
  const size_t selection = points.size();
  points.push_back(Snapshot(plan, "a card selected"));
  plan.Press("x");

  plan.Undo();
  points.push_back(Snapshot(plan, "the last move undone"));
  EXPECT_EQ(points.back().board, points[after_second_move].board);

  plan.Press("start");
  plan.ChooseMenuItem(2);  // "Restart Game": give up first
  const size_t question = points.size();
  points.push_back(Snapshot(plan, "the give-up question"));
  plan.PressADealing(3);
  points.push_back(Snapshot(plan, "game 3 dealt again"));
  EXPECT_EQ(points.back().board, points[1].board);
  plan.Press("start");
  plan.ChooseMenuItem(4);  // "Statistic"
  const size_t statistics = points.size();
  points.push_back(Snapshot(plan, "the statistics"));
  plan.Press("a");
  plan.Press("start");
  plan.ChooseMenuItem(5);
  plan.Press("a");  // give up again, through "Exit": the program ends

  const GameRun run = Run(plan, points, StatBytes(2, 5, 3, 30));
  CheckFrames(run, points);

  const Sprite font = LoadSprite(run.dir, 55);
  const uint16_t box = Rgb565(12434877);
  const auto dialog = LoadFrame(run.dir, points[0].frame);
  EXPECT_EQ(TextMismatches(dialog, font, "Please enter a number", 88, 99, box), 0);
  EXPECT_EQ(TextMismatches(dialog, font, "ID:", 130, 132, box), 0);
  EXPECT_EQ(TextMismatches(dialog, font, "3", 158, 132, Rgb565(11579568)), 0) << "the digit in the input field";
  EXPECT_EQ(TextMismatches(LoadFrame(run.dir, points[illegal].frame), font, "This move is illegal.", 88, 115, box), 0);
  const auto selected = LoadFrame(run.dir, points[selection].frame);
  Restore(points[selection]);
  ASSERT_NE(selected_column, 0);
  EXPECT_EQ(SpriteMismatches(selected, LoadSprite(run.dir, 53), 40 * static_cast<int>(selected_column) - 39,
                             10 * static_cast<int>(selected_row) + 35, 0, 50,
                             Rect{static_cast<int>(cursor_x), static_cast<int>(cursor_y), 11, 17}),
            0)
      << "the selection frame";
  EXPECT_EQ(TextMismatches(LoadFrame(run.dir, points[question].frame), font, "Do you want to give up?", 81, 115, box),
            0);
  // This session: no win, the restart's loss; overall 2 wins and 5 + 1
  // losses, 2 * 100 / 8 = 25 %.
  const auto stats = LoadFrame(run.dir, points[statistics].frame);
  const std::pair<const char*, int> lines[] = {
      {"Actual             0%", 76},   {"   Winnings:  0", 89}, {"   Losses:    1", 102},
      {"Overall            25%", 128}, {"   Winnings:  2", 141}, {"   Losses:    6", 154},
  };
  for (const auto& [text, y] : lines) EXPECT_EQ(TextMismatches(stats, font, text, 81, y, box), 0) << text;
  // One loss counted overall by the restart, none by giving up through "Exit".
  EXPECT_EQ(ReadFileBytes(run.dir + "/stat.dat"), StatBytes(2, 6, 3, 30));
}

TEST_F(Play, AScriptedSolutionWinsAndTheWinIsSaved) {
  ScriptPlanner plan(kFirstFrame);
  plan.Idle(1);
  plan.SelectGame(5);
  ASSERT_EQ(game_id, 5);
  const auto solution = Solve(plan.Model());
  ASSERT_TRUE(solution.has_value()) << "game 5 not solved";
  for (const SolverMove& m : *solution) {
    plan.Play(m);
    if (HasFatalFailure()) return;
  }
  ASSERT_TRUE(IsWon(plan.Model())) << "the planned game is not won";
  ASSERT_EQ(game_state, 8) << "the game does not show the win";
  plan.Idle(1);  // the win box follows the frame that settled the last card
  std::vector<Checkpoint> points = {Snapshot(plan, "the win")};
  // The clock stopped with the last card: its frames, by the model.
  const int seconds = plan.ClockFrames() / 31;
  plan.Press("a");
  plan.ChooseMenuItem(5);  // "Exit": no game runs, the program ends
  const GameRun run = Run(plan, points, StatBytes(1, 1, 0, 0));
  CheckFrames(run, points);

  const auto win = LoadFrame(run.dir, points[0].frame);
  const Sprite font = LoadSprite(run.dir, 55);
  const uint16_t box = Rgb565(12434877);
  EXPECT_EQ(TextMismatches(win, font, "Congratulations, you win!", 74, 102, box), 0);
  EXPECT_EQ(TextMismatches(win, font, "Your Time  " + points[0].time_text, 102, 115, box), 0) << points[0].time_text;
  EXPECT_EQ(TextMismatches(win, font, "Best Time  -:--", 102, 128, box), 0);
  EXPECT_EQ(ReadFileBytes(run.dir + "/stat.dat"), StatBytes(2, 1, seconds / 60, seconds % 60));
}

TEST_F(Play, TheExitCombinationEndsWithoutSavingTheStatistics) {
  ScriptPlanner plan(kFirstFrame);
  plan.Idle(1);
  plan.SelectGame(3);
  plan.Press("start");
  plan.ChooseMenuItem(2);
  plan.PressADealing(3);  // a loss counted (in memory only)
  plan.Frame({"vol-up", "vol-down"});
  plan.Idle(2);
  const std::string before = StatBytes(4, 2, 1, 5);
  const GameRun run = Run(plan, {}, before);
  EXPECT_EQ(ReadFileBytes(run.dir + "/stat.dat"), before);
}

// A "stat.dat" the program could not open for writing: a game given up
// (counted overall) and "Exit" leave it byte for byte, with its mode, and the
// program says it could not write it.
TEST_F(Play, AReadOnlyStatFileIsKeptAfterAGameIsGivenUp) {
  ScriptPlanner plan(kFirstFrame);
  plan.Idle(1);
  plan.SelectGame(3);
  plan.Press("start");
  plan.ChooseMenuItem(2);
  plan.PressADealing(3);  // given up: one more loss overall
  plan.Press("start");
  plan.ChooseMenuItem(5);
  plan.Press("a");  // given up again, and "Exit" saves
  const std::string before = StatBytes(4, 2, 1, 5);
  const GameRun run = Run(plan, {}, before, 0444);
  EXPECT_EQ(ReadFileBytes(run.dir + "/stat.dat"), before);
  struct stat st {};
  ASSERT_EQ(stat((run.dir + "/stat.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_NE(run.output.find("can't write to file: stat.dat\n"), std::string::npos) << run.output;
  // The same run with the file writable saves the loss.
  const GameRun saved = Run(plan, {}, before);
  EXPECT_EQ(ReadFileBytes(saved.dir + "/stat.dat"), StatBytes(4, 3, 1, 5));
}

}  // namespace
