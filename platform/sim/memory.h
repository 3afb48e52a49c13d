// The console's upper 32 MB of memory (physical 0x2000000 to 0x3FFFFFF).
//
// One shared memory object backs it, so every mapping of a physical page (the
// engine's "/dev/mem" views, the blitter, the display) sees the same bytes,
// as views of the same physical pages do on the console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace sim::mem {

// Host address of physical `phys` in the simulation's own view, or nullptr
// when [phys, phys + length) leaves the upper memory.
uint8_t* host(uint32_t phys, uint64_t length);
// True when [phys, phys + length) lies inside the upper memory.
bool contains(uint64_t phys, uint64_t length);
// A new mapping of the memory at physical `phys` (page aligned), with the
// arguments and result of mmap(2). MAP_FAILED with errno EINVAL when the
// range leaves the upper memory.
void* map(void* addr, size_t length, int prot, int flags, uint64_t phys);
// Every byte back to 0 (all mappings see it).
void zero();

}  // namespace sim::mem
