// The program's life cycle: the process entry's helpers, the project
// settings, the engine start-up (engine_init) and its release
// (engine_shutdown), and the small life-cycle commands. The one way out,
// end_program, is declared with the runtime error record (runtime_error.h);
// engine_init installs engine_shutdown as the release it runs. The program
// directory is the runtime's (program_folder.h), the exit combination's switch
// the media layer's (frame_clock.h).
#pragma once

#include <cstdint>

#include "media/frame_clock.h"
#include "runtime/basic_string.h"
#include "runtime/command_line.h"
#include "runtime/number.h"
#include "runtime/program_folder.h"

// Project settings, set by the program's start routine before engine_init.
extern int theScreenWidth;
extern int theScreenHeight;
extern int theFullscreen;
extern int theFrameRate;
extern int theScreenOption;  // handed to the screen set-up, kept there
extern int theInputOption;   // 0: the input device's option byte becomes 1, else 0

// The program name handed to engine_init.
extern BasicString theProgramName;
// Set by set_runtime_flag and by engine_init; nothing reads it.
extern uint8_t theRuntimeFlag;

// The program's start routine, supplied by the program itself: it sets the
// project settings, calls engine_init, runs the main routine and ends the
// program. The process entry calls it with the joined command line.
[[noreturn]] void StartProgram(void* handle, int option_a, const char* command_line, int option_b);

// Appends argv[0] .. argv[argc - 1] to theCommandLine, each followed by one
// blank.
void append_program_arguments(int argc, char** argv);

// Brings the engine up: installs engine_shutdown as the release end_program
// runs and show_screen as the frame step the media layer's own frames end
// with, then the singletons in their fixed order, the random seed,
// the working directory and packed archives, the fonts and the "Loading..."
// frame, then "Init OK". Registers end_program to run at process exit. Only
// the handle and the program name are used. Returns 0.
int engine_init(void* handle, int option_a, char* command_line, int option_b, const char* program_name);

// Prints "shutdown" and releases what engine_init made, in order; each object
// only when its pointer is set, and each pointer is cleared, so a second call
// only prints.
void engine_shutdown();

// ---- Commands ----
// Releases the engine and replaces the process with the named program; when
// that fails, prints "failed to call: <name>" and executes END.
[[noreturn]] void call_program(BasicString& name);
// Runs the command with system(), in the background (" &" appended) when wait
// is 0, the graphics object windowed meanwhile; status = system's value.
// Returns 1.
Number run_shell_command(BasicString& command, Number wait, Number& status);
void set_exit_combo(Number on);
// Stores the truncated values into the project settings, calls the screen-mode
// hook and shows five frames.
void set_screen(Number width, Number height, Number fullscreen);
BasicString get_command_line();
// The first argument engine_init hands to the input device's open (0).
int get_input_open_option();
void set_runtime_flag(Number on);
