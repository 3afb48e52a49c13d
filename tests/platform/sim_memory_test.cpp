// Upper memory and "/dev/mem" mappings of the simulated console.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/sim/sim_control.h"

namespace {

// The block a raw access is expected to fault in, for the fault handler of
// the death test's child.
const volatile uint8_t* theFaultBlock = nullptr;
size_t theFaultBlockSize = 0;

void ReportFault(int, siginfo_t* info, void*) {
  const auto* at = static_cast<const volatile uint8_t*>(info->si_addr);
  const bool inside = at >= theFaultBlock && at < theFaultBlock + theFaultBlockSize;
  static const char kInside[] = "memory fault inside the register block\n";
  static const char kOutside[] = "memory fault elsewhere\n";
  const ssize_t written =
      inside ? write(STDERR_FILENO, kInside, sizeof kInside - 1) : write(STDERR_FILENO, kOutside, sizeof kOutside - 1);
  _exit(written > 0 ? 9 : 10);
}

// Writes one 16-bit word straight to `block` (not through the accessors) in
// a child that reports where the fault came from.
void RawWrite(void* block, size_t size) {
  theFaultBlock = static_cast<volatile uint8_t*>(block);
  theFaultBlockSize = size;
  struct sigaction action {};
  action.sa_sigaction = ReportFault;
  action.sa_flags = SA_SIGINFO;
  sigaction(SIGSEGV, &action, nullptr);
  sigaction(SIGBUS, &action, nullptr);
  static_cast<volatile uint16_t*>(block)[0] = 1;
  static const char kNoFault[] = "no fault\n";
  if (write(STDERR_FILENO, kNoFault, sizeof kNoFault - 1) < 0) _exit(11);
  _exit(0);
}

class SimMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::reset();
    fd_ = console::dev_open("/dev/mem", O_RDWR);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override { console::dev_close(fd_); }

  uint8_t* map(uint32_t phys, size_t length) {
    void* p = console::dev_mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, phys);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
  }
  int fd_ = -1;
};

TEST_F(SimMemory, TwoMappingsOfOnePageAlias) {
  uint8_t* a = map(0x3101000, 153600);
  uint8_t* b = map(0x3101000, 4096);
  uint8_t* whole = map(console::kUpperMemPhys, console::kUpperMemSize);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(whole, nullptr);
  EXPECT_NE(a, b);
  a[10] = 0x5A;
  EXPECT_EQ(b[10], 0x5A);
  whole[0x1101000 + 11] = 0xA5;
  EXPECT_EQ(a[11], 0xA5);
  EXPECT_EQ(sim::phys_to_host(0x310100A, 2)[0], 0x5A);
  EXPECT_EQ(console::dev_munmap(b, 4096), 0);
  EXPECT_EQ(console::dev_munmap(a, 153600), 0);
  EXPECT_EQ(console::dev_munmap(whole, console::kUpperMemSize), 0);
}

TEST_F(SimMemory, ResetZeroesMemoryAndKeepsMappings) {
  uint8_t* a = map(0x3FFF000, 4096);
  ASSERT_NE(a, nullptr);
  a[4095] = 7;
  sim::reset();
  EXPECT_EQ(a[4095], 0);
  a[0] = 9;
  EXPECT_EQ(sim::phys_to_host(0x3FFF000, 1)[0], 9);
}

TEST_F(SimMemory, PhysToHostRefusesRangesOutsideUpperMemory) {
  struct Case {
    uint32_t phys;
    uint32_t length;
    bool inside;
  } cases[] = {
      {0x2000000, 1, true},          {0x2000000, 0x2000000, true}, {0x3FFFFFF, 1, true},
      {0x3FFFFFF, 2, false},         {0x1FFFFFF, 1, false},        {0x4000000, 0, false},
      {0x2000000, 0x2000001, false}, {0xFFFFFFFF, 0xFFFFFFFF, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sim::phys_to_host(c.phys, c.length) != nullptr, c.inside) << std::hex << c.phys << " " << c.length;
}

TEST_F(SimMemory, MappingsOutsideTheModelFailWithPosixErrors) {
  struct Case {
    uint64_t offset;
    size_t length;
    int error;
  } cases[] = {
      {0x1000000, 4096, EINVAL},            // lower memory is not modelled
      {0x3FFF000, 8192, EINVAL},            // runs past the upper memory
      {0x3101800, 4096, EINVAL},            // not page aligned
      {0x3101000, 0, EINVAL},               // empty
      {console::kSocRegsPhys, 0x20000, EINVAL},  // larger than the block
  };
  for (const auto& c : cases) {
    errno = 0;
    EXPECT_EQ(console::dev_mmap(nullptr, c.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, off_t(c.offset)),
              MAP_FAILED)
        << std::hex << c.offset;
    EXPECT_EQ(errno, c.error) << std::hex << c.offset;
  }
  errno = 0;
  EXPECT_EQ(console::dev_mmap(nullptr, 4096, PROT_READ, MAP_SHARED, 12345, 0x3101000), MAP_FAILED);
  EXPECT_EQ(errno, EBADF);
  int ro = console::dev_open("/dev/mem", O_RDONLY);
  EXPECT_EQ(console::dev_mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, ro, 0x3101000), MAP_FAILED);
  EXPECT_EQ(errno, EACCES);
  console::dev_close(ro);
}

TEST_F(SimMemory, RegisterBlocksMapToOneAddressEachAndAreNotPlainMemory) {
  void* soc = console::dev_mmap(nullptr, console::kSocRegsSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd_,
                                console::kSocRegsPhys);
  void* soc2 = console::dev_mmap(nullptr, console::kSocRegsSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd_,
                                 console::kSocRegsPhys);
  void* blit = console::dev_mmap(nullptr, console::kBlitterRegsSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd_,
                                 console::kBlitterRegsPhys);
  ASSERT_NE(soc, MAP_FAILED);
  ASSERT_NE(blit, MAP_FAILED);
  EXPECT_EQ(soc, soc2);
  EXPECT_NE(soc, blit);
  console::reg16_write(soc, 0x0904, 0x1234);
  EXPECT_EQ(console::reg16_read(soc, 0x0904), 0x1234);
  EXPECT_EQ(sim::soc_peek(0x0904), 0x1234);
  EXPECT_EQ(sim::soc_write_count(0x0904), 1u);
  console::reg32_write(blit, 0x2C, 0xF00140);
  EXPECT_EQ(console::reg32_read(blit, 0x2C), 0xF00140u);
  // A raw access would fault: the engine must use the accessors.
  EXPECT_EXIT(RawWrite(soc, console::kSocRegsSize), testing::ExitedWithCode(9),
              testing::Eq("memory fault inside the register block\n"));
  EXPECT_EXIT(RawWrite(blit, console::kBlitterRegsSize), testing::ExitedWithCode(9),
              testing::Eq("memory fault inside the register block\n"));
  EXPECT_DEATH(console::reg16_read(blit, 0), "not the mapped system-on-chip block");
  EXPECT_DEATH(console::reg16_read(soc, 0x10000), "outside the system-on-chip block");
  EXPECT_DEATH(console::reg32_read(blit, 0x102), "outside the blitter block");
  EXPECT_EQ(console::dev_munmap(soc, console::kSocRegsSize), 0);
  EXPECT_EQ(console::dev_munmap(blit, console::kBlitterRegsSize), 0);
}

}  // namespace
