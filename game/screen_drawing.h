// Drawing the whole screen from the globals, once per frame.
#pragma once

#include "runtime/basic_string.h"
#include "runtime/number.h"

// Draws the frame for game_state; in the settling state (7) it also runs the
// automatic moves and decides between a win, a loss and going on.
void DrawFrame();
void DrawTable();
void DrawCards();
// A raised grey box.
void DrawBox(Number x, Number y, Number w, Number h);
void DrawStatusBar();
void DrawMenu();
void DrawGameNumberDialog();
void DrawStatistics();
// The integer part of wins * 100 / (wins + losses); 0 when no game was played.
Number StatisticsPercent(Number wins, Number losses);
// Minutes, a colon and two-digit seconds (0:05, 12:45, 100:00).
BasicString FormatTime(Number minutes, Number seconds);
Number DoNothing();
