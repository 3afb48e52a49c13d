// The frame step: show_screen ends every frame (frame times, one poll of the
// buttons, the exit combination, presenting and pacing the frame, and the
// drawing state put back to its defaults); sleep_ms is the plain wait.
#pragma once

#include "runtime/number.h"

// Milliseconds of the engine's clock (since the graphics object's start time).
extern Number theFrameTimeMs;      // time of the latest show_screen
extern Number thePrevFrameTimeMs;  // theFrameTimeMs before the latest show_screen
extern Number theTimerBaseMs;      // end of engine_init; base of the elapsed time

// Ends the program (code 0) when the exit combination is held and enabled, or
// when the graphics object refuses the frame.
void show_screen();

// One nanosleep of ms milliseconds; an interrupted sleep is not resumed.
void sleep_ms(unsigned int ms);
