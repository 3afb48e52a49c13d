// Whole-program runs of the built game, headless on the virtual clock with
// input scripts planned on the game's own rules: what the player sees in
// the frames, what "stat.dat" keeps, and how the program ends.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "game/board_rules.h"
#include "game/game_globals.h"
#include "game/screen_drawing.h"
#include "game/statistics.h"
#include "e2e/support/frame_checks.h"
#include "e2e/support/game_run.h"
#include "e2e/support/script_planner.h"
#include "e2e/support/solver.h"

namespace {

// The program shows a few frames while it starts; planned input begins here.
constexpr int kFirstFrame = 40;

// Frames to keep, with what the planner's globals were at each.
struct Checkpoint {
  int frame;
  std::string what;
  std::vector<Number> board;  // the 8 x 17 places
  Number state, id, minutes, seconds, cursor_x, cursor_y, selected_column, selected_row;
};

Checkpoint Snapshot(int frame, const std::string& what) {
  Checkpoint c{frame, what, {}, game_state, game_id, clock_minutes, clock_seconds,
               cursor_x, cursor_y, selected_column, selected_row};
  for (int col = 1; col <= 8; ++col)
    for (int r = 1; r <= 17; ++r) c.board.push_back(BoardAt(col, r));
  return c;
}

// Puts a checkpoint's globals back so the frame checks can read them.
void Restore(const Checkpoint& c) {
  size_t i = 0;
  for (int col = 1; col <= 8; ++col)
    for (int r = 1; r <= 17; ++r) BoardAt(col, r) = c.board[i++];
  game_state = c.state;
  game_id = c.id;
  clock_minutes = c.minutes;
  clock_seconds = c.seconds;
  cursor_x = c.cursor_x;
  cursor_y = c.cursor_y;
  selected_column = c.selected_column;
  selected_row = c.selected_row;
}

// The card the deal of game id puts at row 2 of column 1 (the last dealt),
// by the deal's own steps on a plain list.
int FirstDealtCard(int id) {
  std::vector<int> deck(53);
  for (int i = 0; i < 53; ++i) deck[i] = i;
  long long seed = id;
  int card = 0;
  for (int dealt = 0; dealt < 52; ++dealt) {
    const int n = static_cast<int>(deck.size());
    const int k = static_cast<int>(seed % (n - 1)) + 1;
    card = deck[k];
    deck.erase(deck.begin() + k);
    seed += k;
  }
  return card;
}

std::string FrameList(const std::vector<Checkpoint>& points) {
  std::string list;
  for (const Checkpoint& p : points) list += (list.empty() ? "" : ",") + std::to_string(p.frame);
  return list;
}

// The four numbers "stat.dat" holds, or -1s when it does not read.
std::vector<Number> StatFile(const std::string& dir) {
  const std::string bytes = ReadFileBytes(dir + "/stat.dat");
  overall_wins = overall_losses = best_minutes = best_seconds = -1;
  ReadStatisticsBytes(BasicString(bytes.c_str()));
  return {overall_wins, overall_losses, best_minutes, best_seconds};
}

std::string StatBytes(Number wins, Number losses, Number minutes, Number seconds) {
  overall_wins = wins;
  overall_losses = losses;
  best_minutes = minutes;
  best_seconds = seconds;
  const BasicString b = StatisticsBytes();
  return std::string(b.c_str(), b.length_of());
}

class Play : public ::testing::Test {
 protected:
  void TearDown() override {
    if (!HasFailure()) RemoveFolder(dir_);
  }
  GameRun Run(const ScriptPlanner& plan, const std::vector<Checkpoint>& points, const std::string& stat = "") {
    dir_ = MakeGameFolder(stat);
    GameRun run = RunGame(dir_, plan.Script(), FrameList(points));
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
        EXPECT_EQ(StatusBarMismatches(frame, run.dir), 0) << p.what;
      }
    }
  }
  std::string dir_;
};

TEST_F(Play, TheMenuAndANewGameAreDrawn) {
  ScriptPlanner plan(kFirstFrame);
  std::vector<Checkpoint> points;
  plan.Idle(1);
  points.push_back(Snapshot(plan.NextFrame() - 1, "the menu over an empty table"));
  plan.Press("a");  // "New Game": a random deal
  plan.Idle(31);
  points.push_back(Snapshot(plan.NextFrame() - 1, "one second into the new game"));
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

  // The deal the program chose: find the game number whose layout it shows.
  const auto game = LoadFrame(run.dir, points[1].frame);
  ASSERT_FALSE(game.empty());
  Restore(points[1]);
  int first_card = 0;  // the deepest card of column 1, as drawn
  for (int n = 1; n <= 52 && first_card == 0; ++n)
    if (SpriteMismatches(game, LoadSprite(run.dir, n), 2, 56, 0, 10) == 0) first_card = n;
  ASSERT_NE(first_card, 0) << "no card at the start of column 1";
  int found = -1;
  for (int id = 0; id <= 32000 && found < 0; ++id) {
    if (FirstDealtCard(id) != first_card) continue;
    DealGame(id);
    game_state = 0;
    if (BoardMismatches(game, run.dir) == 0) found = id;
  }
  ASSERT_GE(found, 0) << "the frame shows no deal";
  clock_minutes = 0;
  clock_seconds = 1;
  EXPECT_EQ(StatusBarMismatches(game, run.dir), 0) << "game " << found << " at 0:01";
  EXPECT_EQ(SpriteMismatches(game, LoadSprite(run.dir, 54), 20, 160, 0, 17), 0) << "the pointer";
  // Giving up through "Exit" counts for this session only.
  EXPECT_EQ(StatFile(run.dir), (std::vector<Number>{0, 0, 0, 0}));
}

TEST_F(Play, MovesUndoAndAGiveUpAreShownAndCounted) {
  ScriptPlanner plan(kFirstFrame);
  std::vector<Checkpoint> points;
  plan.Idle(1);
  plan.ChooseMenuItem(1);  // "Select Game"
  plan.Press("up");
  plan.Press("up");        // "3"
  points.push_back(Snapshot(plan.NextFrame() - 1, "the game-number dialog"));
  plan.Press("a");
  points.push_back(Snapshot(plan.NextFrame() - 1, "game 3 dealt"));
  ASSERT_EQ(game_id, 3);

  const auto solution = Solve(BoardFromGame());
  ASSERT_TRUE(solution.has_value());
  ASSERT_GE(solution->size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    plan.Play((*solution)[i]);
    points.push_back(Snapshot(plan.NextFrame() - 1, "move " + std::to_string(i + 1)));
  }
  // A selection shows its frame.
  plan.GoToColumn(1);
  plan.Press("a");
  points.push_back(Snapshot(plan.NextFrame() - 1, "a card selected"));
  plan.Press("x");

  plan.Press("start");
  plan.ChooseMenuItem(3);  // "Undo Move"
  points.push_back(Snapshot(plan.NextFrame() - 1, "the last move undone"));
  EXPECT_EQ(points.back().board, points[points.size() - 4].board);

  plan.Press("start");
  plan.ChooseMenuItem(2);  // "Restart Game": give up first
  points.push_back(Snapshot(plan.NextFrame() - 1, "the give-up question"));
  plan.Press("a");
  points.push_back(Snapshot(plan.NextFrame() - 1, "game 3 dealt again"));
  plan.Press("start");
  plan.ChooseMenuItem(5);
  plan.Press("a");  // give up again, through "Exit": the program ends

  const GameRun run = Run(plan, points, StatBytes(2, 5, 3, 30));
  CheckFrames(run, points);

  const Sprite font = LoadSprite(run.dir, 55);
  const uint16_t box = Rgb565(12434877);
  EXPECT_EQ(TextMismatches(LoadFrame(run.dir, points[0].frame), font, "Please enter a number", 88, 99, box), 0);
  EXPECT_EQ(TextMismatches(LoadFrame(run.dir, points[0].frame), font, "ID:", 130, 132, box), 0);
  EXPECT_EQ(TextMismatches(LoadFrame(run.dir, points[0].frame), font, "3", 158, 132, Rgb565(11579568)), 0)
      << "the digit in the input field";
  const auto selected = LoadFrame(run.dir, points[5].frame);
  Restore(points[5]);
  ASSERT_NE(selected_column, 0);
  EXPECT_EQ(SpriteMismatches(selected, LoadSprite(run.dir, 53), 40 * static_cast<int>(selected_column) - 39,
                             10 * static_cast<int>(selected_row) + 35, 0, 50,
                             Rect{static_cast<int>(cursor_x), static_cast<int>(cursor_y), 11, 17}),
            0)
      << "the selection frame";
  const Checkpoint& question = points[points.size() - 2];
  EXPECT_EQ(TextMismatches(LoadFrame(run.dir, question.frame), font, "Do you want to give up?", 81, 115, box), 0);
  // One loss counted overall by the restart, none by giving up through "Exit".
  EXPECT_EQ(StatFile(run.dir), (std::vector<Number>{2, 6, 3, 30}));
}

TEST_F(Play, AScriptedSolutionWinsAndTheWinIsSaved) {
  ScriptPlanner plan(kFirstFrame);
  plan.Idle(1);
  plan.SelectGame(5);
  ASSERT_EQ(game_id, 5);
  const auto solution = Solve(BoardFromGame());
  ASSERT_TRUE(solution.has_value()) << "game 5 not solved";
  for (const SolverMove& m : *solution) {
    plan.Play(m);
    if (HasFatalFailure()) return;
  }
  ASSERT_EQ(game_state, 8) << "the planned game is not won";
  plan.Idle(1);  // the win box follows the frame that settled the last card
  std::vector<Checkpoint> points = {Snapshot(plan.NextFrame() - 1, "the win")};
  const Number minutes = clock_minutes, seconds = clock_seconds;
  plan.Press("a");
  plan.ChooseMenuItem(5);  // "Exit": no game runs, the program ends
  const GameRun run = Run(plan, points, StatBytes(1, 1, 0, 0));
  CheckFrames(run, points);

  const auto win = LoadFrame(run.dir, points[0].frame);
  const Sprite font = LoadSprite(run.dir, 55);
  const uint16_t box = Rgb565(12434877);
  EXPECT_EQ(TextMismatches(win, font, "Congratulations, you win!", 74, 102, box), 0);
  const std::string time = FormatTime(minutes, seconds).c_str();
  EXPECT_EQ(TextMismatches(win, font, "Your Time  " + time, 102, 115, box), 0);
  EXPECT_EQ(TextMismatches(win, font, "Best Time  -:--", 102, 128, box), 0);
  EXPECT_EQ(StatFile(run.dir), (std::vector<Number>{2, 1, minutes, seconds}));
}

TEST_F(Play, TheExitCombinationEndsWithoutSavingTheStatistics) {
  ScriptPlanner plan(kFirstFrame);
  plan.Idle(1);
  plan.SelectGame(3);
  plan.Press("start");
  plan.ChooseMenuItem(2);
  plan.Press("a");  // a loss counted (in memory only)
  plan.Frame({"vol-up", "vol-down"});
  plan.Idle(2);
  const std::string before = StatBytes(4, 2, 1, 5);
  const GameRun run = Run(plan, {}, before);
  EXPECT_EQ(ReadFileBytes(run.dir + "/stat.dat"), before);
}

}  // namespace
