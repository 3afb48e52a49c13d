#include "game/program_flow.h"

#include "game/game_globals.h"

// So a clock second lasts 31 frames (clock_frames runs 0 to 30).
void TickClock() {
  if (clock_frames <= 29) {
    clock_frames = clock_frames + 1;
    return;
  }
  clock_frames = 0;
  if (clock_seconds <= 58) {
    clock_seconds = clock_seconds + 1;
    return;
  }
  clock_seconds = 0;
  if (clock_minutes <= 98) {
    clock_minutes = clock_minutes + 1;
  } else {
    clock_seconds = 59;
  }
}
