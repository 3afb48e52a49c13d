// The engine with an empty main routine: it starts, shows its start-up
// frames and ends through END.
#include "runtime/runtime_error.h"
#include "program/support_programs/start_routine.h"

void StartProgram(void* handle, int option_a, const char* command_line, int option_b) {
  start_engine(handle, option_a, command_line, option_b, "smoke");
  end_statement();
}
