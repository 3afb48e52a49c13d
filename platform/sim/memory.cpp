// Upper memory as a memfd: one object, any number of aliasing mappings.
#include "platform/sim/memory.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/sim/bus_fault.h"

namespace sim::mem {
namespace {

int the_fd = -1;
uint8_t* the_view = nullptr;
std::once_flag the_once;

// Runs once, through ensure(), at the first real use of the memory.
void create() {
  int fd = memfd_create("simulated-upper-memory", MFD_CLOEXEC);
  if (fd < 0) bus_fault("cannot create the upper memory (memfd_create: %s)", std::strerror(errno));
  if (ftruncate(fd, console::kUpperMemSize) != 0)
    bus_fault("cannot size the upper memory (ftruncate: %s)", std::strerror(errno));
  // MAP_SHARED makes writes through this view reach the memfd itself, where the mappings handed
  // out by map() can see them.
  void* view = mmap(nullptr, console::kUpperMemSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (view == MAP_FAILED) bus_fault("cannot map the upper memory (mmap: %s)", std::strerror(errno));
  the_fd = fd;
  the_view = static_cast<uint8_t*>(view);
}

void ensure() { std::call_once(the_once, create); }

}  // namespace

bool contains(uint64_t phys, uint64_t length) {
  const uint64_t start = console::kUpperMemPhys;
  const uint64_t end = start + console::kUpperMemSize;
  // Comparing length with end - phys avoids the wraparound that phys + length could have; the
  // earlier tests keep the subtraction above zero. At the last byte, length 1 passes and 2 fails.
  return phys >= start && phys < end && length <= end - phys;
}

uint8_t* host(uint32_t phys, uint64_t length) {
  if (!contains(phys, length)) return nullptr;
  ensure();
  return the_view + (phys - console::kUpperMemPhys);
}

void* map(void* addr, size_t length, int prot, int flags, uint64_t phys) {
  if (length == 0 || !contains(phys, length) || (phys & 0xFFF) != 0) {
    errno = EINVAL;
    return MAP_FAILED;
  }
  ensure();
  // The file offset counts from the start of upper memory, not from physical 0. The caller's flags
  // pass through unchanged, so sharing writes with the other views takes MAP_SHARED.
  return mmap(addr, length, prot, flags, the_fd, static_cast<off_t>(phys - console::kUpperMemPhys));
}

// The object keeps its size, so existing mappings stay usable. If the hole can't be punched,
// clearing through the shared view has the same visible result.
void zero() {
  ensure();
  // Punching a hole frees the pages; every mapping then reads zeros.
  if (fallocate(the_fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, console::kUpperMemSize) != 0)
    std::memset(the_view, 0, console::kUpperMemSize);
}

}  // namespace sim::mem
