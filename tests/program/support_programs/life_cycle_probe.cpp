// A program for the life-cycle suites: the engine started as a program
// starts it, then the scenario named by the first argument, reported on
// standard output, then END.
//
//   args                 prints the command line
//   error                an array index out of range, with the debug report on
//   menu                 END from the root folder
//   menu-at-exit         END; an exit handler then puts a menu program in place
//   call <program>       call_program
//   shell                run_shell_command with wait 0 and with wait 1
//   frames <n> [off]     up to n frames ("off": exit combination disabled)
//   set-screen           set_screen(320, 240, 1)
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "media/graphics.h"
#include "platform/sim/sim_control.h"
#include "program/frame_step.h"
#include "program/life_cycle.h"
#include "runtime/arrays.h"
#include "runtime/runtime_error.h"
#include "program/support_programs/start_routine.h"

namespace {

std::vector<std::string> words_of(const char* text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

void put_menu_program_in_place() {
  const std::string path = std::string(program_directory().c_str()) + "/gp2xmenu";
  std::ofstream(path) << "#!/bin/sh\necho \"$0 $(pwd)\" >> menu.log\nexit 3\n";
  chmod(path.c_str(), 0755);
}

void run_scenario(const std::vector<std::string>& w) {
  const std::string name = w.size() > 1 ? w[1] : "";
  if (name == "args") {
    std::printf("[%s]\n", get_command_line().c_str());
  } else if (name == "error") {
    theDebugReport = 1;
    NumberArray a;
    dim_number_array(a, 3, 0, 0, 0);
    *a.element_at(2) = 1;
    *a.element_at(3) = 1;  // one past the end
  } else if (name == "menu") {
    if (chdir("/") != 0) std::puts("no root");
  } else if (name == "menu-at-exit") {
    std::atexit(put_menu_program_in_place);
  } else if (name == "call" && w.size() > 2) {
    BasicString program(w[2].c_str());
    call_program(program);
  } else if (name == "shell") {
    for (int wait = 0; wait <= 1; ++wait) {
      BasicString command(("touch shell" + std::to_string(wait) + "; exit 7").c_str());
      Number status = -1;
      const Number result = run_shell_command(command, wait, status);
      std::printf("wait %d: result %g status %g fullscreen %d command [%s]\n", wait, result, status,
                  theGraphics->settings.fullscreen, command.c_str());
    }
  } else if (name == "frames" && w.size() > 2) {
    if (w.size() > 3 && w[3] == "off") set_exit_combo(0);
    const int n = std::stoi(w[2]);
    for (int i = 0; i < n; ++i) {
      std::printf("frame %d\n", static_cast<int>(sim::frame_count()));
      show_screen();
    }
  } else if (name == "set-screen") {
    const uint64_t before = sim::frame_count();
    set_screen(320, 240, 1);
    std::printf("presented %d settings %d %d %d\n", static_cast<int>(sim::frame_count() - before),
                theScreenWidth, theScreenHeight, theFullscreen);
  }
}

}  // namespace

void StartProgram(void* handle, int option_a, const char* command_line, int option_b) {
  start_engine(handle, option_a, command_line, option_b, "probe");
  run_scenario(words_of(theCommandLine.c_str()));
  end_statement();
}
