// Real console back end (GP2X, ARM920T, Linux 2.4): device files and the
// module loader over the C library. Compiled only for 32-bit ARM.
//
// Physical addresses are 32 bits; the register blocks (0xC0000000,
// 0xE0020000) are negative in a 32-bit off_t. dev_mmap takes the offset's low
// 32 bits as unsigned, whatever the width of off_t, and maps with mmap64.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/console.h"

namespace console {

int dev_open(const char* path, int flags) { return ::open(path, flags); }

int dev_close(int fd) { return ::close(fd); }

ssize_t dev_read(int fd, void* buf, size_t count) { return ::read(fd, buf, count); }

int dev_ioctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }

void* dev_mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  const off64_t physical = static_cast<off64_t>(static_cast<uint32_t>(offset));
  return ::mmap64(addr, length, prot, flags, fd, physical);
}

int dev_munmap(void* addr, size_t length) { return ::munmap(addr, length); }

int run_module_loader(const char* command) { return ::system(command); }

}  // namespace console
