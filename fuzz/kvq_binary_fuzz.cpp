// Binary 3D object files: any input loads or is refused without reading or
// writing outside a table; whatever loads builds, saves and loads again.
#include <cstddef>
#include <cstdint>

#include "support/object_file_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return object_file_fuzz::start_renderer(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Only the binary form: inputs without the magic go to the text target.
  if (!object_file_fuzz::has_binary_magic(data, size)) return 0;
  return object_file_fuzz::fuzz_object_file("kvq_binary_fuzz", data, size, true);
}
