// Checks of a presented frame against the game's globals (as the planner
// has them at the same frame).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/support/game_run.h"

// Mismatching pixels between the frame and every card of the board as the
// game draws it: the visible top of covered cards, the whole of exposed ones
// (the pointer's box and the status bar left out).
int BoardMismatches(const std::vector<uint16_t>& frame, const std::string& dir);
// The status bar: the texts given (the test's own: "Game ID: n" or "Game ID:
// -", and the clock), in the normal font, the clock ending at x 317.
int StatusBarMismatches(const std::vector<uint16_t>& frame, const std::string& dir, const std::string& id,
                        const std::string& time);
