/*
 * Exercises a first-fit allocator that hands out 1 KiB blocks from the physical memory starting at
 * 0x2000000, with simulated devices in place of the real ones. The mapping and its block table are
 * global, so the fixture closes and reopens them around each test. The tests then read
 * theUpperBase and theUpperBlocks directly, next to the results of the calls. A run's length
 * stands in the table entry of its first block, and 0 there means that no run starts at that
 * block. Messages are checked by capturing the standard streams.
 */
#include "memory/upper_memory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sim/sim_control.h"

namespace {

constexpr uint32_t kKiB = 1024;

// Expected messages are built with the same kind of text that %p gives, because its form differs
// between C libraries.
std::string pointer_text(const void* p) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%p", p);
  return buf;
}

// Turns a pointer into its index in theUpperBlocks: physical 0x3381000 is 0x1381000 bytes above
// the start, which is block 19972.
uint32_t block_of(const void* p) { return (UpperVirtToPhys(p) - 0x2000000u) / kKiB; }

class UpperMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::reset();
    // Drops a mapping that an earlier test may have left, since UpperInit does nothing while one
    // exists.
    UpperClose();
    testing::internal::CaptureStdout();
    UpperInit();
    // Capturing works on the descriptor, so text still in the stdio buffer has to be pushed out
    // before the capture ends.
    std::fflush(stdout);
    init_output_ = testing::internal::GetCapturedStdout();
  }
  void TearDown() override { UpperClose(); }

  // Runs f and returns what it printed on standard output.
  template <typename F>
  static std::string stdout_of(F f) {
    // Google Test allows one capture of a stream at a time, so f must not capture standard output
    // itself.
    testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }
  template <typename F>
  static std::string stderr_of(F f) {
    testing::internal::CaptureStderr();
    f();
    std::fflush(stderr);
    return testing::internal::GetCapturedStderr();
  }

  // What UpperInit printed during SetUp, kept because the mapping is already made when a test body
  // starts.
  std::string init_output_;
};

TEST_F(UpperMemoryTest, InitMapsThroughTheDevicesAndReservesTheFixedRuns) {
  ASSERT_NE(theUpperBase, nullptr);
  EXPECT_EQ(init_output_, "Got /dev/mem at " + pointer_text(theUpperBase) + "\n");
  EXPECT_EQ(sim::opened_devices(), (std::vector<std::string>{"/dev/mmuhack", "/dev/mem"}));
  EXPECT_TRUE(sim::module_loader_commands().empty());

  const struct {
    uint32_t block, blocks;
  } reserved[] = {{16384, 512}, {17412, 150}, {19972, 150}, {22528, 32}};
  // The four runs cover 844 blocks but give four nonzero entries, as the blocks after the first of
  // a run keep 0.
  uint32_t nonzero = 0;
  for (uint32_t k = 0; k < kUpperBlockCount; ++k) nonzero += theUpperBlocks[k] != 0;
  EXPECT_EQ(nonzero, 4u);
  for (const auto& r : reserved) EXPECT_EQ(theUpperBlocks[r.block], r.blocks) << r.block;
}

TEST_F(UpperMemoryTest, MappingAliasesThePhysicalUpperMemory) {
  // The frame buffer drawn first: physical 0x3381000.
  uint8_t* view = theUpperBase + (0x3381000 - 0x2000000);
  // This address is block 19972, the start of a reserved run of 150 blocks. Those are 153600
  // bytes, so index 153599 is the run's last byte.
  view[0] = 0x5A;
  view[153599] = 0xA5;
  const uint8_t* phys = sim::phys_to_host(0x3381000, 153600);
  ASSERT_NE(phys, nullptr);
  EXPECT_EQ(phys[0], 0x5A);
  EXPECT_EQ(phys[153599], 0xA5);
  EXPECT_EQ(UpperVirtToPhys(view), 0x3381000u);
}

TEST_F(UpperMemoryTest, InitTwiceMapsOnce) {
  uint8_t* base = theUpperBase;
  theUpperBlocks[5] = 3;  // survives: the table is not reset again
  const std::string out = stdout_of([] { UpperInit(); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(theUpperBase, base);
  // Both opens come from SetUp; a second mapping would have made them four.
  EXPECT_EQ(sim::opened_devices().size(), 2u);
  EXPECT_EQ(theUpperBlocks[5], 3u);
}

TEST_F(UpperMemoryTest, CloseForgetsTheBaseAndALaterInitStartsAfresh) {
  void* p = UpperMalloc(kKiB);
  ASSERT_NE(p, nullptr);
  UpperClose();
  EXPECT_EQ(theUpperBase, nullptr);
  UpperClose();  // harmless when unmapped
  stdout_of([] { UpperInit(); });
  ASSERT_NE(theUpperBase, nullptr);
  EXPECT_EQ(theUpperBlocks[0], 0u);
  // Closing leaves the simulator's record alone, so the two opens of SetUp and the two of this
  // later init add up.
  EXPECT_EQ(sim::opened_devices().size(), 4u);
}

// 16 MB are 16384 blocks, 0 to 16383, which end right where the first reserved run begins.
TEST_F(UpperMemoryTest, FirstRequestGetsBlockZeroAndSixteenMegabytesFitBeforeTheReservedRun) {
  void* big = UpperMalloc(16u * 1024 * 1024);
  EXPECT_EQ(big, theUpperBase);
  EXPECT_EQ(UpperVirtToPhys(big), 0x2000000u);
  EXPECT_EQ(theUpperBlocks[0], 16384u);
  // Next free block is the first after the 512 reserved ones.
  EXPECT_EQ(block_of(UpperMalloc(1)), 16896u);
}

TEST_F(UpperMemoryTest, RequestsRoundUpToWholeBlocks) {
  const struct {
    uint32_t bytes;
    int32_t size;
  } cases[] = {{1, 1024}, {1024, 1024}, {1025, 2048}, {1500, 2048}, {65536, 65536}};
  for (const auto& c : cases) {
    void* p = UpperMalloc(c.bytes);
    ASSERT_NE(p, nullptr) << c.bytes;
    EXPECT_EQ(GetUpperSize(p), c.size) << c.bytes;
    // Freed before the next case. The size then reads 0, which differs from the -1 given for a
    // pointer outside the memory.
    UpperFree(p);
    EXPECT_EQ(GetUpperSize(p), 0) << c.bytes;
  }
}

TEST_F(UpperMemoryTest, ZeroBytesFailsWithTheOutOfMemoryMessage) {
  // Starts as a non-null value, so the null checked below must have come from UpperMalloc.
  void* p = reinterpret_cast<void*>(1);
  const std::string out = stdout_of([&] { p = UpperMalloc(0); });
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(out, "UpperMalloc out of mem!");
}

TEST_F(UpperMemoryTest, FirstFitReusesAFreedHoleOnlyWhenTheRequestFits) {
  void* a = UpperMalloc(2 * kKiB);
  void* b = UpperMalloc(3 * kKiB);
  void* c = UpperMalloc(1 * kKiB);
  EXPECT_EQ(block_of(a), 0u);
  EXPECT_EQ(block_of(b), 2u);
  EXPECT_EQ(block_of(c), 5u);
  UpperFree(b);
  // The hole left by b is blocks 2 to 4. Four blocks would run into c at block 5, so the search
  // goes on behind it.
  EXPECT_EQ(block_of(UpperMalloc(4 * kKiB)), 6u);  // larger than the hole: after c
  EXPECT_EQ(block_of(UpperMalloc(3 * kKiB)), 2u);  // fits the hole exactly
}

TEST_F(UpperMemoryTest, AFreeRunInsideAWindowIsSkippedWhenALaterBlockIsTaken) {
  void* a = UpperMalloc(kKiB);
  void* b = UpperMalloc(kKiB);
  UpperMalloc(kKiB);  // block 2
  UpperFree(a);
  UpperFree(b);
  // Blocks 0 and 1 are free, block 2 is not: three blocks go to 3.
  EXPECT_EQ(block_of(UpperMalloc(3 * kKiB)), 3u);
  EXPECT_EQ(block_of(UpperMalloc(2 * kKiB)), 0u);
}

TEST_F(UpperMemoryTest, ARequestRunningPastTheLastBlockFails) {
  // Fill every window below the last reserved run.
  ASSERT_EQ(block_of(UpperMalloc(16384 * kKiB)), 0u);
  // The free gaps between reserved runs are filled exactly: 16896 to 17411 is 516 blocks, 17562 to
  // 19971 is 2410, and 20122 to 22527 is 2406.
  ASSERT_EQ(block_of(UpperMalloc(516 * kKiB)), 16896u);
  ASSERT_EQ(block_of(UpperMalloc(2410 * kKiB)), 17562u);
  ASSERT_EQ(block_of(UpperMalloc(2406 * kKiB)), 20122u);
  // 22560 .. 32767 is free: 10208 blocks.
  void* p = nullptr;
  // One block more than the tail holds: starting at 22560 it would need block 32768, one past the
  // end of the table.
  const std::string out = stdout_of([&] { p = UpperMalloc(10209 * kKiB); });
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(out, "UpperMalloc out of mem!");
  void* last = UpperMalloc(10208 * kKiB);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(block_of(last), 22560u);
  EXPECT_EQ(stdout_of([&] { p = UpperMalloc(1); }), "UpperMalloc out of mem!");
  EXPECT_EQ(p, nullptr);
}

TEST_F(UpperMemoryTest, FreeInsideTheFirstBlockWarnsAndFrees) {
  auto* p = static_cast<uint8_t*>(UpperMalloc(3 * kKiB));
  // p + 100 lies in block 0 like p itself, so the run is still found by its first block and is
  // freed despite the warning.
  const std::string err = stderr_of([&] { UpperFree(p + 100); });
  EXPECT_EQ(err, "delete error: " + pointer_text(p + 100) + "\n");
  EXPECT_EQ(GetUpperSize(p), 0);
}

TEST_F(UpperMemoryTest, FreeOfALaterBlockOrTwiceChangesNothing) {
  auto* p = static_cast<uint8_t*>(UpperMalloc(3 * kKiB));
  // p + 1024 falls in the run's second block, whose entry is 0, so there is no run to free there.
  stderr_of([&] { UpperFree(p + kKiB); });
  EXPECT_EQ(GetUpperSize(p), 3072);
  UpperFree(p);
  const std::string err = stderr_of([&] { UpperFree(p); });
  EXPECT_EQ(err, "");
  EXPECT_EQ(GetUpperSize(p), 0);
}

TEST_F(UpperMemoryTest, ForeignPointersAreRefusedWithAMessage) {
  void* p = UpperMalloc(kKiB);  // block 0
  ASSERT_EQ(p, theUpperBase);
  const uintptr_t base = reinterpret_cast<uintptr_t>(theUpperBase);
  int local = 0;
  // The last two are the nearest misses: the first byte after the 32 MB and the block just before
  // them.
  std::vector<void*> foreign{nullptr, &local, reinterpret_cast<void*>(base + 0x2000000),
                             reinterpret_cast<void*>(base - kKiB)};
  // With 64-bit pointers: pointers that a 32-bit difference would wrap into
  // the table.
  if (sizeof(uintptr_t) > 4) {
    // A distance of exactly 2^32 becomes 0 when cut to 32 bits, which would look like block 0, the
    // one allocated above.
    const uint64_t wide = uint64_t(1) << 32;
    foreign.push_back(reinterpret_cast<void*>(static_cast<uintptr_t>(uint64_t(base) + wide)));
    foreign.push_back(reinterpret_cast<void*>(static_cast<uintptr_t>(uint64_t(base) - wide)));
  }
  for (void* f : foreign) {
    std::string err = stderr_of([&] { UpperFree(f); });
    EXPECT_EQ(err, "UpperFree of not UpperMalloced mem: " + pointer_text(f) + "\n");
    int32_t size = 0;
    err = stderr_of([&] { size = GetUpperSize(f); });
    EXPECT_EQ(size, -1);
    EXPECT_EQ(err, "GetUpperSize of not UpperMalloced mem: " + pointer_text(f) + "\n");
  }
  // Block 0 still holds its one-block run, so no refused pointer was taken for it.
  EXPECT_EQ(theUpperBlocks[0], 1u);
}

TEST_F(UpperMemoryTest, MissingModuleIsLoadedWithInsmod) {
  // SetUp has already mapped the memory with the module present, so that mapping must go before
  // the missing module can matter.
  UpperClose();
  sim::reset();
  sim::set_mmuhack_present(false);
  sim::set_module_loader_installs(true);
  stdout_of([] { UpperInit(); });
  EXPECT_NE(theUpperBase, nullptr);
  EXPECT_EQ(sim::module_loader_commands(), (std::vector<std::string>{"/sbin/insmod mmuhack.o"}));
  EXPECT_EQ(sim::opened_devices(), (std::vector<std::string>{"/dev/mmuhack", "/dev/mmuhack", "/dev/mem"}));
}

// Runs as an exit handler in the child process, where it reports the simulator's record that the
// parent cannot read.
void print_loader_commands() {
  for (const std::string& c : sim::module_loader_commands()) std::printf("loader: %s\n", c.c_str());
  std::fflush(stdout);
}

TEST_F(UpperMemoryTest, ModuleThatCannotBeLoadedEndsTheProgramWith42) {
  UpperClose();
  // The death test matches standard error, hence the redirect inside the child. The loader line
  // follows the failure message because exit handlers run after UpperInit has given up.
  EXPECT_EXIT(
      {
        dup2(2, 1);  // standard output into the captured stream
        sim::reset();
        sim::set_mmuhack_present(false);
        std::atexit(print_loader_commands);
        UpperInit();
      },
      ::testing::ExitedWithCode(42), "^MMU hack failed\nloader: /sbin/insmod mmuhack.o\n$");
}

}  // namespace
