// The console as the engine sees it: device files, memory-mapped registers,
// processor caches, the clock and the module-loading shell command.
//
// Every engine access to the hardware goes through these functions. Two back
// ends implement them: platform/gp2x/ (the real console, 32-bit ARM only) and
// platform/sim/ (the simulated console, every other build). Files,
// directories, system(), execl() and chdir() are not seams: the engine calls
// the C library for those directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/time.h>
#include <sys/types.h>
#include <time.h>

namespace console {

// Physical addresses of the two register blocks.
constexpr uint32_t kSocRegsPhys = 0xC0000000u;      // 64 KB, 16-bit registers
constexpr uint32_t kSocRegsSize = 0x10000u;
constexpr uint32_t kBlitterRegsPhys = 0xE0020000u;  // 256 bytes, 32-bit registers
constexpr uint32_t kBlitterRegsSize = 0x100u;
// The upper 32 MB of memory, reached through "/dev/mem".
constexpr uint32_t kUpperMemPhys = 0x2000000u;
constexpr uint32_t kUpperMemSize = 0x2000000u;

// Device files ("/dev/mem", "/dev/mmuhack", "/dev/GPIO", "/dev/hda"), with the
// arguments, return values and errno of open(2), close(2), read(2), ioctl(2),
// mmap(2) and munmap(2). dev_mmap returns MAP_FAILED on failure.
int dev_open(const char* path, int flags);
int dev_close(int fd);
ssize_t dev_read(int fd, void* buf, size_t count);
int dev_ioctl(int fd, unsigned long request, void* arg);
void* dev_mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset);
int dev_munmap(void* addr, size_t length);

// Register access. `block` is the address that dev_mmap returned for the
// system-on-chip block (16-bit registers, offsets from 0xC0000000) or the
// blitter block (32-bit registers, offsets from 0xE0020000). On the console
// these are volatile loads and stores; in the simulation a write can act
// (start a blit, present a frame).
uint16_t reg16_read(volatile void* block, uint32_t offset);
void reg16_write(volatile void* block, uint32_t offset, uint16_t value);
uint32_t reg32_read(volatile void* block, uint32_t offset);
void reg32_write(volatile void* block, uint32_t offset, uint32_t value);

// ARM920T coprocessor-15 cache operations.
void cache_drain_write_buffer();                   // c7, c10, 4
void cache_clean_invalidate_dline(uint32_t index); // c7, c14, 2 (index << 26 | segment << 5)
void cache_invalidate_all();                       // c7, c7, 0

// Time of day and sleeping, as gettimeofday(2) and nanosleep(2).
int time_of_day(struct timeval* tv);
int sleep_for(const struct timespec* request, struct timespec* remain);

// Runs the shell command that loads a kernel module ("/sbin/insmod mmuhack.o");
// returns what system(3) returns.
int run_module_loader(const char* command);

}  // namespace console
