// The buttons and the state machine of the game (game_state):
//   -1 leave the frame loop      0 playing           1 menu
//    2 game-number entry         3 statistics        4 illegal move
//    5 run too long              6 full-batch question
//    7 settling (automatic moves)                    8 won
//    9 give-up question         10 lost
#pragma once

// Reads the buttons once and acts on them (once per frame).
void PollInput();
// A, B (action_mode 1) or X, Y (action_mode 0) in the current state.
void HandleActionKey();
void HandleKeyUp();
void HandleKeyDown();
void HandleKeyLeft();
void HandleKeyRight();
// After the automatic moves have stopped (game_state back to 0): the win
// (state 8), the loss (state 10) or play going on.
void LeaveSettlingState();
// Select / Start: switches between playing and the menu.
void ToggleMenu();
// One frame of the direction auto-repeat: returns 1 when the held direction
// acts in this frame.
double StepRepeatCounter();
