// Device files of the simulated console: "/dev/mmuhack" and the recorded
// module loader, "/dev/hda" and its identity, descriptor errors.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <vector>

#include "platform/console.h"
#include "platform/sim/sim_control.h"

namespace {

// Exercises opening, reading, ioctl and closing on the simulated device files, and the records the
// simulator keeps of them. Each test starts from a reset, changes which devices exist through the
// sim functions, and then checks results and errno through the console calls a program would use.
// Failed opens are logged too, so the lists compared at the end of a test depend on each open made
// before, including those made by open_errno().
class SimDevices : public ::testing::Test {
 protected:
  void SetUp() override { sim::reset(); }
};

// Gives 0 if the device opens and the errno of the failure otherwise. The descriptor is closed
// again, so the helper leaves nothing open, though its attempt stays in the log of opened devices.
int open_errno(const char* path, int flags = O_RDWR) {
  errno = 0;
  const int fd = console::dev_open(path, flags);
  if (fd >= 0) {
    console::dev_close(fd);
    return 0;
  }
  return errno;
}

TEST_F(SimDevices, MmuhackIsPresentByDefaultAndTheLoaderIsOnlyRecorded) {
  EXPECT_EQ(open_errno("/dev/mmuhack"), 0);
  sim::set_mmuhack_present(false);
  EXPECT_EQ(open_errno("/dev/mmuhack"), ENOENT);
  EXPECT_EQ(console::run_module_loader("/sbin/insmod mmuhack.o"), 0);
  EXPECT_EQ(sim::module_loader_commands(), std::vector<std::string>{"/sbin/insmod mmuhack.o"});
  EXPECT_EQ(open_errno("/dev/mmuhack"), ENOENT) << "a recorded insmod loads nothing";
  // The setting affects later loader calls, so the command has to be run again before the device
  // appears.
  sim::set_module_loader_installs(true);
  console::run_module_loader("/sbin/insmod mmuhack.o");
  EXPECT_EQ(open_errno("/dev/mmuhack"), 0);
  EXPECT_EQ(sim::module_loader_commands().size(), 2u);
  sim::reset();
  EXPECT_TRUE(sim::module_loader_commands().empty());
}

TEST_F(SimDevices, HdaIsAbsentUntilGivenAnIdentityBlock) {
  EXPECT_EQ(open_errno("/dev/hda", O_RDONLY | O_NONBLOCK), ENOENT);
  std::vector<uint8_t> block(60, 0);
  // Eight bytes are copied for seven letters, so the terminating zero goes along and the text
  // fills bytes 40 to 47.
  std::memcpy(block.data() + 40, "SIMDISK", 8);
  sim::set_hda_identity(block);
  const int fd = console::dev_open("/dev/hda", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  // The 0xCC filler shows whether the ioctl writes the full 512 bytes. A 60-byte block has to
  // arrive with the other 452 bytes as zeros, which is why `block` is extended before the
  // comparison.
  std::vector<uint8_t> answer(512, 0xCC);
  ASSERT_EQ(console::dev_ioctl(fd, 0x307, answer.data()), 0);
  block.resize(512, 0);
  EXPECT_EQ(answer, block);
  errno = 0;
  EXPECT_EQ(console::dev_ioctl(fd, 0x308, answer.data()), -1);
  EXPECT_EQ(errno, ENOTTY);
  EXPECT_EQ(console::dev_ioctl(fd, 0x307, nullptr), -1);
  EXPECT_EQ(errno, EFAULT);
  EXPECT_EQ(console::dev_close(fd), 0);
  sim::remove_hda();
  EXPECT_EQ(open_errno("/dev/hda", O_RDONLY | O_NONBLOCK), ENOENT);
}

TEST_F(SimDevices, DescriptorsFollowPosixErrors) {
  EXPECT_EQ(open_errno("/dev/null"), ENOENT) << "only the console's devices exist";
  // This name begins with "/dev/mem", so it shows that device names are compared in full and not
  // by prefix.
  EXPECT_EQ(open_errno("/dev/memory"), ENOENT);
  EXPECT_EQ(console::dev_open(nullptr, O_RDWR), -1);
  const int mem = console::dev_open("/dev/mem", O_RDWR);
  const int gpio = console::dev_open("/dev/GPIO", O_RDWR);
  ASSERT_GE(mem, 0);
  ASSERT_GE(gpio, 0);
  EXPECT_NE(mem, gpio);
  char buf[4];
  // The calls are stored as functions and run in table order. This matters for the last rows: one
  // closes the GPIO descriptor and then reads it, and the next relies on it being closed already.
  struct Case {
    const char* what;
    std::function<long()> call;
    int error;
  } cases[] = {
      {"read /dev/mem", [&] { return long(console::dev_read(mem, buf, 4)); }, EINVAL},
      {"ioctl /dev/GPIO", [&] { return long(console::dev_ioctl(gpio, 0x307, buf)); }, ENOTTY},
      {"mmap /dev/GPIO",
       [&] { return console::dev_mmap(nullptr, 4096, PROT_READ, MAP_SHARED, gpio, 0x3101000) == MAP_FAILED ? -1L : 0L; },
       ENODEV},
      {"read a closed descriptor", [&] { console::dev_close(gpio); return long(console::dev_read(gpio, buf, 4)); }, EBADF},
      {"close twice", [&] { return long(console::dev_close(gpio)); }, EBADF},
      {"munmap an address never mapped", [&] { return long(console::dev_munmap(buf, 4)); }, EINVAL},
  };
  for (const Case& c : cases) {
    // Clearing errno first keeps a value left by the previous case from passing as this one's.
    errno = 0;
    EXPECT_EQ(c.call(), -1) << c.what;
    EXPECT_EQ(errno, c.error) << c.what;
  }
  EXPECT_EQ(console::dev_close(mem), 0);
  // The open with a null path leaves no entry, while the two refused names do.
  const std::vector<std::string> expected{"/dev/null", "/dev/memory", "/dev/mem", "/dev/GPIO"};
  EXPECT_EQ(sim::opened_devices(), expected);
}

// The simulated caches hold nothing back: what the processor wrote is at once
// in the memory the blitter reads, before and after every cache operation,
// and the operations touch no register, start no blit and open no device.
TEST_F(SimDevices, CacheOperationsChangeNeitherMemoryNorDevices) {
  const uint32_t phys = 0x3101000;
  uint8_t* memory = sim::phys_to_host(phys, 4096);
  ASSERT_NE(memory, nullptr);
  // Multiplying by 13 steps through all 256 byte values before repeating, so neighbouring bytes
  // differ and a shifted or cleared line would be noticed.
  for (int i = 0; i < 4096; ++i) memory[i] = static_cast<uint8_t>(i * 13 + 1);
  const std::vector<uint8_t> written(memory, memory + 4096);
  const size_t devices = sim::opened_devices().size();
  sim::clear_blit_log();

  console::cache_drain_write_buffer();
  // Visits 8 segments of 64 lines, 512 in all, with the index in bits 26 to 31 and the segment in
  // bits 5 to 7 of the argument.
  for (uint32_t segment = 0; segment < 8; ++segment)
    for (uint32_t index = 0; index < 64; ++index) console::cache_clean_invalidate_dline(index << 26 | segment << 5);
  console::cache_invalidate_all();

  EXPECT_EQ(std::vector<uint8_t>(memory, memory + 4096), written);
  // The address must still map to the same host memory, or pointers taken before the cache calls
  // would be stale.
  EXPECT_EQ(sim::phys_to_host(phys, 4096), memory);
  EXPECT_TRUE(sim::blit_log().empty());
  EXPECT_TRUE(sim::blitter_errors().empty());
  EXPECT_EQ(sim::opened_devices().size(), devices);
  for (uint32_t offset : {0x0904u, 0x2910u, 0x290Eu, 0x2920u}) EXPECT_EQ(sim::soc_write_count(offset), 0u) << offset;
}

}  // namespace
