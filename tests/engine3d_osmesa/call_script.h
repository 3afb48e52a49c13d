// Turns what the engine's renderer recorded into a call script: one OpenGL
// call a line, its name and its arguments, with array elements resolved into
// the colour, normal, texture-coordinate and vertex calls they stand for and
// called lists expanded in place. The reference program replays the script.
#pragma once

#include <string>

// Starts recording every submitted operation (they also run).
void begin_call_recording();
// Stops recording and gives the script of what was recorded.
std::string end_call_recording();
