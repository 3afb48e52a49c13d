// Plans input scripts for the real program. The presses are found by playing
// the same frames in this process on the game's own subs (so they land in
// the states the program will be in), while the planner keeps a model of its
// own beside them, on the rules of the test's solver: the board (deal, player
// moves, undo, one automatic move every sixth frame of settling) and the
// clock (31 frames a second while a game runs). Each frame the game's board
// is compared with the model, and the checkpoints give the model's board and
// times, so a wrong rule in the game shows instead of cancelling out.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "e2e/support/solver.h"

class ScriptPlanner {
 public:
  // The game as at start-up: the menu, no game running. `first_frame` is the
  // frame of the script at which the planned frames begin (the program shows
  // a few frames while it starts).
  explicit ScriptPlanner(int first_frame);

  // One frame with these buttons held (names of the input script).
  void Frame(const std::vector<std::string>& held);
  void Idle(int frames);
  // Holds the button one frame, then releases it one frame.
  void Press(const std::string& button);
  // Frames until the settling state has ended.
  void Settle();

  // Menu item i (from the menu): moves the highlight there and presses A.
  // For items that change no board (the model is not told).
  void ChooseMenuItem(int item);
  // From the menu with no game running: "New Game" (a random deal the model
  // does not know; only the clock is modelled).
  void NewGame();
  // From the menu with no game running: "Select Game", the number, A.
  void SelectGame(int id);
  // Presses A where it deals game `id`: in the game-number dialog showing
  // it, or on the give-up question of "Restart Game" (the same game again).
  void PressADealing(int id);
  // Start, then "Undo Move".
  void Undo();
  // Plays one solver move with the cursor and the buttons.
  void Play(const SolverMove& move);
  // Selects the exposed card of column `from` and tries to put it on column
  // `to`; the rules refuse it, so the model stays and the illegal-move box
  // shows (the selection stays: X twice clears both).
  void TryIllegalMove(int from, int to);
  void GoToColumn(int column);   // 1-8
  void GoToFreeCell(int cell);   // 1-4

  // The script so far, and the script frame of the next planned frame.
  std::string Script() const;
  int NextFrame() const { return frame_; }

  // The model: its board (when it knows the deal), the game it dealt, and
  // the clock's text after the frames so far ("m:ss").
  const SolverBoard& Model() const { return model_; }
  bool ModelKnown() const { return model_known_; }
  int ModelGame() const { return model_id_; }
  std::string TimeText() const;
  int ClockFrames() const { return ticks_; }

 private:
  // Presses the button; `change` is applied to the model in the frame the
  // button goes down, as the game acts on it.
  void PressChanging(const std::string& button, std::function<void()> change);
  void StartGame(int id);
  void ModelSettleStep();
  void CompareWithGame();

  int frame_;
  uint32_t last_word_ = 0xFFFFFFFFu;
  std::string script_;

  std::function<void()> pending_;
  SolverBoard model_, model_undo_;
  bool model_known_ = false;
  int model_id_ = 0;
  bool running_ = false;   // a game runs: the clock counts
  int ticks_ = 0;          // clock frames since the deal
  bool settling_ = false;  // automatic moves are being made
  int delay_ = 0;          // frames since the last automatic step (0 to 5)
  bool reported_ = false;
};

// The board of the game's globals in the solver's form.
SolverBoard BoardFromGame();
// Puts a board into the game's globals (for the frame checks).
void PutBoard(const SolverBoard& board);
// "m:ss" for a clock that has counted `frames` frames of 31 to a second.
std::string ClockText(int frames);
