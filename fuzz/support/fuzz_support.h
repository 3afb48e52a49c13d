// Helpers shared by the fuzz targets: a private scratch folder for readers
// that take file names, and a simulated console that never opens host devices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// The process's own scratch folder (made at the first call, removed at exit),
// without a trailing "/".
const std::string& scratch_folder();
// Writes the bytes to `name` in the scratch folder and gives back its path.
// Aborts when the file cannot be written: a fuzz run on a full disk shows
// nothing.
std::string write_scratch_file(const char* name, const uint8_t* data, size_t size);
// The simulated console in its power-on state, headless, without reading the
// environment (a fuzz run never opens a window or the host's devices).
void use_quiet_console();
// The quiet console and the upper-memory allocator mapped through it, for
// readers whose pictures live in upper memory.
void use_upper_memory();

}  // namespace fuzz
