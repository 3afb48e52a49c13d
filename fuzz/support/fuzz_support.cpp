/*
 * Gives readers that take only file names a real file to open, and prepares the simulated console
 * and upper memory. The first call that needs the scratch folder makes it and keeps its path
 * behind one shared pointer, which the exit handler uses to delete the folder.
 */
#include "fuzz/support/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "memory/upper_memory.h"
#include "platform/sim/sim_control.h"

namespace fuzz {
namespace {

std::string* theScratch = nullptr;

void remove_scratch() {
  if (theScratch == nullptr) return;
  std::error_code ignored;
  std::filesystem::remove_all(*theScratch, ignored);
}

}  // namespace

const std::string& scratch_folder() {
  if (theScratch == nullptr) {
    const char* base = std::getenv("FUZZ_SCRATCH");
    if (base == nullptr || base[0] == '\0') base = std::getenv("TMPDIR");
    if (base == nullptr || base[0] == '\0') base = "/tmp";
    std::string pattern = std::string(base) + "/fuzz-scratch-XXXXXX";
    // mkdtemp replaces the six X's in place, so pattern holds the folder's real path afterwards.
    if (mkdtemp(&pattern[0]) == nullptr) {
      std::perror("fuzz: cannot make the scratch folder");
      std::abort();
    }
    theScratch = new std::string(pattern);
    std::atexit(remove_scratch);
  }
  return *theScratch;
}

std::string write_scratch_file(const char* name, const uint8_t* data, size_t size) {
  const std::string path = scratch_folder() + "/" + name;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool ok = fd >= 0;
  while (ok && size > 0) {
    // write may take only part of the bytes, so the loop carries on from where it stopped.
    const ssize_t n = write(fd, data, size);
    ok = n > 0;
    if (ok) data += n, size -= static_cast<size_t>(n);
  }
  if (fd < 0 || close(fd) != 0 || !ok) {
    std::perror(("fuzz: cannot write " + path).c_str());
    std::abort();
  }
  return path;
}

void use_quiet_console() { sim::reset(); }

void use_upper_memory() {
  use_quiet_console();
  UpperInit();
}

}  // namespace fuzz
