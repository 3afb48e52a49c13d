// The simulated console's window and frame-file writer, left out of the
// renderer suites built for the console's processor: those suites run
// headless under an emulator and never show or save a frame.
#include <png.h>

#include "platform/sim/viewer.h"

namespace sim::viewer {
void show(const std::vector<uint16_t>&) {}
uint32_t keyboard_word() { return 0; }
void close() {}
}  // namespace sim::viewer

extern "C" int png_image_write_to_file(png_imagep, const char*, int, const void*, png_int_32, const void*) {
  return 0;
}
extern "C" void png_image_free(png_imagep) {}
