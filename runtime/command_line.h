// The program's command line: every argument, the program's own path first,
// each followed by one blank. Empty before main runs; destroy_command_line
// frees it at process exit.
#pragma once

#include "runtime/basic_string.h"

extern BasicString theCommandLine;

void destroy_command_line();
