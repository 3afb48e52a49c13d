// Text 3D object files: any input parses or is refused in bounded time and
// memory; whatever loads packs, builds, saves and loads again.
#include <cstddef>
#include <cstdint>

#include "support/object_file_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return object_file_fuzz::start_renderer(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs with the binary magic go to the binary target.
  if (object_file_fuzz::has_binary_magic(data, size)) return 0;
  return object_file_fuzz::fuzz_object_file("kvq_text_fuzz", data, size, false);
}
