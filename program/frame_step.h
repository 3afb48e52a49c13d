// The frame step: show_screen ends every frame (frame times, one poll of the
// buttons, the exit combination, presenting and pacing the frame, and the
// drawing state put back to its defaults, the 3D engine's included); sleep_ms
// is the plain wait. The frame times are the media layer's (frame_clock.h).
#pragma once

#include "media/frame_clock.h"
#include "runtime/number.h"

// Ends the program (code 0) when the exit combination is held and enabled, or
// when the graphics object refuses the frame.
void show_screen();

// One nanosleep of ms milliseconds; an interrupted sleep is not resumed.
void sleep_ms(unsigned int ms);
