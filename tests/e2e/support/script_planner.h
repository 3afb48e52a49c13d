// Plans input scripts for the real program by playing the same frames in
// this process on the game's own subs: every frame does what the program's
// frame loop does (clock, buttons, the settling state's automatic moves), so
// the script's presses land in the states the program will be in.
#pragma once

#include <cstdint>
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
  void ChooseMenuItem(int item);
  // From the menu with no game running: "Select Game", the number, A.
  void SelectGame(int id);
  // Plays one solver move with the cursor and the buttons.
  void Play(const SolverMove& move);
  void GoToColumn(int column);   // 1-8
  void GoToFreeCell(int cell);   // 1-4

  // The script so far, and the script frame of the next planned frame.
  std::string Script() const;
  int NextFrame() const { return frame_; }

 private:
  int frame_;
  uint32_t last_word_ = 0xFFFFFFFFu;
  std::string script_;
};

// The board of the game's globals in the solver's form.
SolverBoard BoardFromGame();
