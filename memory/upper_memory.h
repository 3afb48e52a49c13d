// The upper-memory allocator: the upper 32 MB of the console's memory
// (physical 0x2000000 to 0x3FFFFFF), mapped through "/dev/mem" and handed out
// in first-fit runs of 1 KB blocks, so that every buffer has a physical
// address the blitter can be given. One table for the whole program.
#pragma once

#include <cstdint>

// One word per 1 KB block: the first word of an allocated run holds the run's
// length in blocks, every other word 0.
constexpr uint32_t kUpperBlockCount = 32768;
constexpr uint32_t kUpperBlockSize = 1024;
using UpperBlockTable = uint32_t[kUpperBlockCount];

extern UpperBlockTable theUpperBlocks;
// Virtual address of physical 0x2000000; nullptr while unmapped.
extern uint8_t* theUpperBase;
// The "/dev/mem" descriptor of the mapping, open until UpperClose.
extern int theUpperMemFd;

// Maps the upper memory and resets the table (reserving the frame buffers);
// does nothing once mapped. Exits with 42 after "MMU hack failed" when the
// kernel module cannot be reached.
void UpperInit();
// A run of ceil(n / 1024) blocks (memory not cleared), or nullptr after
// printing "UpperMalloc out of mem!".
void* UpperMalloc(uint32_t n);
// Gives back the run starting in p's block.
void UpperFree(void* p);
// Bytes of the run starting in p's block, 0 when none starts there, -1 for a
// pointer outside the upper memory.
int32_t GetUpperSize(void* p);
// Physical address of p (no test).
uint32_t UpperVirtToPhys(const void* p);
// Closes the descriptor and forgets the base (the mapping stays).
void UpperClose();
