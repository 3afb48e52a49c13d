// The simulated console's window in builds without SDL (the ARM build): there
// is none, so only headless runs work.
#include <cstdio>
#include <unistd.h>

#include "platform/sim/viewer.h"

namespace sim::viewer {

void show(const std::vector<uint16_t>&) {
  std::fflush(stdout);
  std::fprintf(stderr,
               "simulated console: cannot open the window (this build has no window).\n"
               "Set SIM_HEADLESS=1 to run without a window.\n");
  std::fflush(stderr);
  _exit(1);  // as when there is no display: the program never ran
}

uint32_t keyboard_word() { return 0; }
void close() {}

}  // namespace sim::viewer
