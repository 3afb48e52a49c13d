// The system-on-chip register block, mapped through "/dev/mem" as the engine maps it.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>

#include "platform/console.h"

// MAP_FAILED when the mapping is refused.
inline void* map_soc_block() {
  const int fd = console::dev_open("/dev/mem", O_RDWR);
  void* block = console::dev_mmap(nullptr, console::kSocRegsSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                                  console::kSocRegsPhys);
  console::dev_close(fd);
  return block;
}
