// The life-cycle commands: start another program, run a shell command, the
// exit combination, the screen settings and the command line.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "media/graphics.h"
#include "program/frame_step.h"
#include "program/life_cycle.h"
#include "runtime/runtime_error.h"

namespace {

int theInputOpenOption = 0;

}  // namespace

void call_program(BasicString& name) {
  engine_shutdown();
  execl(name.c_str(), name.c_str(), static_cast<char*>(nullptr));
  std::printf("failed to call: %s\n", name.c_str());
  end_statement();
}

Number run_shell_command(BasicString& command, Number wait, Number& status) {
  const bool was_fullscreen = theGraphics != nullptr && theGraphics->settings.fullscreen != 0;
  if (theGraphics != nullptr) theGraphics->set_windowed();
  BasicString text(command);
  if (wait == 0) text += " &";
  // What the program printed so far comes before what the command prints.
  std::fflush(stdout);
  status = std::system(text.c_str());
  if (was_fullscreen && theGraphics != nullptr) theGraphics->set_fullscreen();
  return 1.0;
}

void set_exit_combo(Number on) { theExitComboEnabled = on != 0 ? 1 : 0; }

void set_screen(Number width, Number height, Number fullscreen) {
  theScreenWidth = number_to_int(width);
  theScreenHeight = number_to_int(height);
  theFullscreen = number_to_int(fullscreen);
  if (theGraphics != nullptr) theGraphics->apply_screen_mode(theFullscreen);
  for (int i = 0; i < 5; ++i) show_screen();
}

BasicString get_command_line() { return theCommandLine; }

int get_input_open_option() { return theInputOpenOption; }

void set_runtime_flag(Number on) { theRuntimeFlag = on != 0 ? 1 : 0; }
