// The start routine's contract with the engine, as a compiled program keeps
// it: the command line, the project settings, engine_init, and the error
// record cleared before the main routine runs.
#pragma once

#include "program/life_cycle.h"
#include "runtime/runtime_error.h"

inline void start_engine(void* handle, int option_a, const char* command_line, int option_b,
                         const char* program_name) {
  theCommandLine.assign_cstr(command_line);
  theScreenWidth = 320;
  theScreenHeight = 240;
  theFullscreen = 1;
  theFrameRate = 30;
  theScreenOption = 0;
  theDebugReport = 0;
  theInputOption = 0;
  engine_init(handle, option_a, theCommandLine.buffer(256), option_b, program_name);
  theCurrentLine = 0;
  theErrorLine = 0;
  theErrorCode = 0;
}
