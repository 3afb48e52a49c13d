// The engine with an empty main routine: it starts, shows its start-up
// frames and ends through END.
#include "runtime/life_cycle.h"
#include "runtime/runtime_error.h"

void StartProgram(void* handle, int option_a, const char* command_line, int option_b) {
  theCommandLine.assign_cstr(command_line);
  theScreenWidth = 320;
  theScreenHeight = 240;
  theFullscreen = 1;
  theFrameRate = 30;
  theScreenOption = 0;
  theDebugReport = 0;
  theInputOption = 0;
  engine_init(handle, option_a, theCommandLine.buffer(256), option_b, "smoke");
  theCurrentLine = 0;
  theErrorLine = 0;
  theErrorCode = 0;
  end_statement();
}
