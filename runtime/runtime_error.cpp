// The runtime error record and end_program.
//
// end_program here covers the shutdown step, the debug report and the final
// exit; the life-cycle module adds the return to the console's menu program.
#include "runtime/runtime_error.h"

#include <cstdio>
#include <cstdlib>

Number theErrorCode = 0;
Number theErrorLine = 0;
Number theCurrentLine = 0;
Number theCurrentLineTag = 0;
int theDebugReport = 0;

void set_runtime_error(Number code) {
  theErrorCode = code;
  theErrorLine = theCurrentLine;
}

void set_current_line(Number tag, Number line) {
  theCurrentLineTag = tag;
  theCurrentLine = line;
}

// Stand-in until the life-cycle module supplies the real release sequence:
// it has nothing to release, so it only announces the shutdown.
__attribute__((weak)) void engine_shutdown() {
  puts("shutdown");
  fflush(stdout);
}

namespace {

// True while engine_shutdown runs, so that a runtime error raised inside it
// (say, while releasing an object) does not start the release again.
bool theShutdownRunning = false;

void print_end_report() {
  puts("-End On Line");
  printf("%d\n", number_to_int(theErrorCode));
  printf("%d\n", number_to_int(theErrorLine - 1));
  printf("%d\n", number_to_int(theCurrentLine));
  printf("%d\n", number_to_int(theCurrentLineTag));
}

}  // namespace

void end_program() {
  fflush(stdout);
  if (!theShutdownRunning) {
    theShutdownRunning = true;
    engine_shutdown();
    theShutdownRunning = false;
  }
  if (theDebugReport != 0) print_end_report();
  puts("exit");
  fflush(stdout);
  // When this call comes from an exit handler, the C library has already
  // taken that handler off its list: this exit runs the remaining handlers and
  // ends the process, so it cannot loop.
  exit(0);
}

void end_statement() {
  set_runtime_error(kErrorNone);
  end_program();
}

void raise_runtime_error(int code) {
  set_runtime_error(code);
  end_program();
}
