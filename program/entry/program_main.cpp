// The process entry point: joins every argument, the program's own path
// first, each followed by one blank, into theCommandLine and hands over to the
// program's start routine, which never returns.
#include "program/life_cycle.h"

int main(int argc, char** argv) {
  append_program_arguments(argc, argv);
  StartProgram(nullptr, 0, theCommandLine.c_str(), 0);
}
