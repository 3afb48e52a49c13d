/*
 * Hands out buffers from a mapped window of physical memory, with the bookkeeping kept outside
 * that window in a table of run lengths. UpperInit has to run first: it sets the base address that
 * allocation, freeing and address conversion work from, and marks the reserved runs. Nothing here
 * takes a lock, so calls from several threads need one outside.
 */
#include "memory/upper_memory.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"

UpperBlockTable theUpperBlocks;
uint8_t* theUpperBase = nullptr;
int theUpperMemFd = -1;

namespace {

struct ReservedRun {
  uint32_t first_block;
  uint32_t blocks;
};

// Kept out of allocation: two windows used outside this program and the two
// frame buffers (0x3101000 displayed first, 0x3381000 drawn first).
constexpr ReservedRun kReservedRuns[] = {
    {16384, 512},  // 0x3000000
    {17412, 150},  // 0x3101000
    {19972, 150},  // 0x3381000
    {22528, 32},   // 0x3600000
};

// Byte offset of p from the base when p lies inside the upper memory. The
// whole range is tested so that a pointer below the base is refused as well.
bool upper_offset(const void* p, uint32_t* off) {
  uintptr_t addr = reinterpret_cast<uintptr_t>(p);
  uintptr_t base = reinterpret_cast<uintptr_t>(theUpperBase);
  if (addr < base || addr - base >= console::kUpperMemSize) return false;
  *off = static_cast<uint32_t>(addr - base);
  return true;
}

}  // namespace

void UpperInit() {
  if (theUpperBase != nullptr) return;

  // Opened only to see that the module is there, and closed again below; if the open fails, the
  // module is loaded and the open tried once more.
  int hack = console::dev_open("/dev/mmuhack", O_RDWR);
  if (hack < 0) {
    console::run_module_loader("/sbin/insmod mmuhack.o");
    hack = console::dev_open("/dev/mmuhack", O_RDWR);
    if (hack < 0) {
      std::puts("MMU hack failed");
      std::exit(42);
    }
  }
  console::dev_close(hack);

  theUpperMemFd = console::dev_open("/dev/mem", O_RDWR);
  if (theUpperMemFd < 0) {
    std::fprintf(stderr, "UpperInit: cannot open /dev/mem\n");
    std::exit(1);
  }
  void* base = console::dev_mmap(nullptr, console::kUpperMemSize, PROT_READ | PROT_WRITE, MAP_SHARED,
                                 theUpperMemFd, console::kUpperMemPhys);
  if (base == MAP_FAILED) {
    std::fprintf(stderr, "UpperInit: cannot map the upper memory of /dev/mem\n");
    console::dev_close(theUpperMemFd);
    theUpperMemFd = -1;
    std::exit(1);
  }
  theUpperBase = static_cast<uint8_t*>(base);
  std::printf("Got /dev/mem at %p\n", static_cast<void*>(theUpperBase));

  std::memset(theUpperBlocks, 0, sizeof theUpperBlocks);
  // A reserved run is entered like an allocated one, so UpperMalloc steps over it: block 16384
  // holds 512, and the search goes on at 16896.
  for (const ReservedRun& run : kReservedRuns) theUpperBlocks[run.first_block] = run.blocks;
}

void* UpperMalloc(uint32_t n) {
  // Rounds up: 1024 bytes give 1 block, 1025 give 2. For n = 0 the subtraction wraps and gives
  // 4194304 blocks, which can't fit, so the call returns nullptr.
  const uint32_t blocks = ((n - 1) >> 10) + 1;
  uint32_t i = 0;
  while (i < kUpperBlockCount) {
    if (theUpperBlocks[i] != 0) {
      i += theUpperBlocks[i];
      continue;
    }
    if (i + blocks > kUpperBlockCount) break;
    uint32_t j = i + 1;
    while (j < i + blocks && theUpperBlocks[j] == 0) ++j;
    // Block j is taken, so no start between i and j can fit either; the search resumes at j and
    // skips that run whole.
    if (j < i + blocks) {
      i = j;
      continue;
    }
    theUpperBlocks[i] = blocks;
    return theUpperBase + static_cast<uintptr_t>(i) * kUpperBlockSize;
  }
  std::printf("UpperMalloc out of mem!");
  return nullptr;
}

void UpperFree(void* p) {
  uint32_t off;
  if (!upper_offset(p, &off)) {
    std::fprintf(stderr, "UpperFree of not UpperMalloced mem: %p\n", p);
    return;
  }
  if (off % kUpperBlockSize != 0) std::fprintf(stderr, "delete error: %p\n", p);
  // Clearing the first word is enough, as the run's other words are already 0; neighbouring free
  // runs join without further work.
  theUpperBlocks[off / kUpperBlockSize] = 0;
}

int32_t GetUpperSize(void* p) {
  uint32_t off;
  if (!upper_offset(p, &off)) {
    std::fprintf(stderr, "GetUpperSize of not UpperMalloced mem: %p\n", p);
    return -1;
  }
  return static_cast<int32_t>(theUpperBlocks[off / kUpperBlockSize] * kUpperBlockSize);
}

uint32_t UpperVirtToPhys(const void* p) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(theUpperBase)) +
         console::kUpperMemPhys;
}

// The table isn't cleared here but by the next UpperInit, which maps the memory again.
void UpperClose() {
  if (theUpperBase == nullptr) return;
  console::dev_close(theUpperMemFd);
  theUpperMemFd = -1;
  theUpperBase = nullptr;
}
