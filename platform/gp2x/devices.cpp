// Real console back end (GP2X, ARM920T, Linux 2.4): device files and the
// module loader over the C library. Compiled only for 32-bit ARM.
//
// Register block offsets (0xC0000000, 0xE0020000) do not fit a 32-bit signed
// off_t, and the engine is built without large-file offsets, so dev_mmap takes
// the offset's 32 bits as unsigned and maps with mmap64.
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
