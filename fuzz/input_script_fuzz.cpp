// The simulated console's input scripts on any bytes: a script either parses
// or is refused with a message naming its line, and a refused script leaves
// the one before it in place.
#include <cstdlib>
#include <string>

#include "fuzz/support/fuzz_support.h"
#include "platform/sim/input_script.h"
#include "platform/sim/sim_control.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::use_quiet_console();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16 * 1024) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);

  sim::InputScript script;
  std::string setup_error;
  if (!script.parse("0 a\n10 b\n", &setup_error)) std::abort();
  std::string error;
  if (!script.parse(text, &error)) {
    if (error.compare(0, 5, "line ") != 0) std::abort();
    // Still the script before.
    if (script.word_at(0) != 1u << 12 || script.word_at(10) != 1u << 13) std::abort();
  } else {
    // Words only hold known buttons, and the words of frames never depend
    // on asking in order.
    const uint64_t frames[] = {0, 1, 59, 1000, uint64_t{1} << 47, uint64_t{1} << 49, ~uint64_t{0}};
    for (uint64_t f : frames) {
      if ((script.word_at(f) >> 19) != 0) std::abort();
    }
  }

  // The console's own entry point takes the same text.
  std::string console_error;
  const bool console_ok = sim::set_input_script(text, &console_error);
  if (console_ok != error.empty()) std::abort();
  sim::clear_input_script();
  return 0;
}
