// The frame of the compiled program: the start routine the process entry
// calls, the main routine with its frame loop and game clock, and the
// loading of the images and fonts.
#pragma once

// The start routine: project settings (320 by 240, full screen, 30 frames
// per second, no debug report), engine start-up as "solvarn", the main
// routine, then the end of the program. Never returns.
[[noreturn]] void StartProgram(void* handle, int option_a, const char* command_line, int option_b);
void MainProgram();
void LoadImages();
void UnloadImages();
// One frame of the game clock (the clock stops at 99:59).
void TickClock();
void SetProjectDefaults();
