// The program's own folder: where its files lie, found from the path the
// process was started under.
#pragma once

#include "runtime/basic_string.h"

// The folder part of a resolved program path: the text up to the last '/' or
// '\' that is not its first character; the whole text when there is none.
BasicString directory_of_path(const char* path);
// The program's directory: directory_of_path of the real path of the
// environment variable "_"; "" when it is not set or does not resolve. When
// "_" names another program (an executable file that is not the one this
// process runs: the program was started through timeout, a debugger or a
// test runner), the real path of this process's own program
// ("/proc/self/exe") takes its place.
BasicString program_directory();
// chdir to program_directory() (a failure is ignored). Never throws and
// never raises a runtime error, as it runs while the program ends: where
// memory for the folder's path cannot be had, nothing changes.
void change_to_program_directory();
