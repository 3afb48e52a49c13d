// A host build never opens the host's console devices nor runs insmod: a
// program going through every seam runs under strace, and the log of its
// opens and executions must not name them.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "launcher.h"
#include "platform/console.h"
#include "platform/sim/sim_control.h"

namespace {

// Every seam once, as a program would use them (no reset: the environment
// configures the console).
void seam_tour() {
  // The module device is tried first and the loader runs only if that open fails. The traced run
  // sets SIM_MMUHACK=0 to force this branch, because otherwise the loader seam would be skipped.
  int hack = console::dev_open("/dev/mmuhack", O_RDWR);
  if (hack < 0) {
    console::run_module_loader("/sbin/insmod mmuhack.o");
    hack = console::dev_open("/dev/mmuhack", O_RDWR);
  }
  // The second open may fail as well, since a recorded insmod does not by itself make the device
  // appear, so the close is guarded.
  if (hack >= 0) console::dev_close(hack);
  const int mem = console::dev_open("/dev/mem", O_RDWR);
  void* upper = console::dev_mmap(nullptr, console::kUpperMemSize, PROT_READ | PROT_WRITE, MAP_SHARED, mem,
                                  console::kUpperMemPhys);
  void* soc = console::dev_mmap(nullptr, console::kSocRegsSize, PROT_READ | PROT_WRITE, MAP_SHARED, mem,
                                console::kSocRegsPhys);
  void* blit = console::dev_mmap(nullptr, console::kBlitterRegsSize, PROT_READ | PROT_WRITE, MAP_SHARED, mem,
                                 console::kBlitterRegsPhys);
  // Exit code 4 reaches the parent through strace and fails its status check, before any register
  // access goes through a bad pointer.
  if (upper == MAP_FAILED || soc == MAP_FAILED || blit == MAP_FAILED) std::exit(4);
  // Programs a fill of a whole frame. `<<` binds tighter than `|`, so 320 | 240 << 16 is
  // 0x00F00140, width in the low half and height in the high half. The write of 1 to 0x34 starts
  // the operation and so comes last.
  console::reg32_write(blit, 0x00, 0x20);
  console::reg32_write(blit, 0x04, 0x3381000);
  console::reg32_write(blit, 0x08, 640);
  console::reg32_write(blit, 0x20, 0x30);
  console::reg32_write(blit, 0x24, 0xF800);
  console::reg32_write(blit, 0x2C, 320 | 240 << 16);
  console::reg32_write(blit, 0x30, 0x7F0);
  console::reg32_write(blit, 0x34, 1);
  while (console::reg32_read(blit, 0x34) & 1) {
  }
  console::cache_drain_write_buffer();
  console::cache_clean_invalidate_dline(0);
  console::cache_invalidate_all();
  while ((console::reg16_read(soc, 0x1182) & 0x10) == 0) {
  }
  // Presents the buffer just filled: halves 0x1000 and 0x0338 make 0x03381000. Each half is
  // written to one register and copied by read-back to another, and the high half goes last
  // because that write completes the address. This frame produces the PNG that the trace is
  // searched for.
  console::reg16_write(soc, 0x2912, 0x1000);
  console::reg16_write(soc, 0x290E, console::reg16_read(soc, 0x2912));
  console::reg16_write(soc, 0x2914, 0x0338);
  console::reg16_write(soc, 0x2910, console::reg16_read(soc, 0x2914));
  const int gpio = console::dev_open("/dev/GPIO", O_RDWR | O_NDELAY);
  uint32_t buttons = 0;
  console::dev_read(gpio, &buttons, 4);
  console::dev_close(gpio);
  // The results are left unchecked because the tour only has to make the calls. What counts is
  // that none of them reaches the host's disk device.
  const int hda = console::dev_open("/dev/hda", O_RDONLY | O_NONBLOCK);
  char identity[512];
  console::dev_ioctl(hda, 0x307, identity);
  timeval tv;
  console::time_of_day(&tv);
  timespec pause{0, 1000000};
  console::sleep_for(&pause, nullptr);
  console::dev_munmap(blit, console::kBlitterRegsSize);
  console::dev_munmap(soc, console::kSocRegsSize);
  console::dev_munmap(upper, console::kUpperMemSize);
  console::dev_close(mem);
  // The parent test searches for this exact text, so changing the wording here means changing it
  // there.
  std::printf("seam tour done, buttons %u, loader commands %zu\n", buttons, sim::module_loader_commands().size());
  // Exiting here keeps the traced copy from returning to main, where it would run the tests and
  // start another trace. std::exit also flushes the line printed above.
  std::exit(0);
}

// The test program itself is the traced program when SEAM_TOUR is set.
const bool the_tour_runs = [] {
  // This initializer runs before main, so the variable alone turns the test binary into the tour,
  // with no argument parsing.
  if (std::getenv("SEAM_TOUR") != nullptr) seam_tour();
  return false;
}();

// A file that cannot be opened gives an empty string, which then fails the callers' searches for
// expected text.
std::string slurp(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Runs `command` under strace; returns the exit status, with the trace in `log`
// and the standard output in `out`.
int traced(const std::string& command, std::string* log, std::string* out) {
  // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and not
  // a literal.
  char dir_pattern[] = "/tmp/seam_safety_XXXXXX";
  const std::string dir = mkdtemp(dir_pattern);
  // -f follows child processes, which matters because the command starts through env and perhaps a
  // launcher. The trace goes to its own file by -o, so it does not mix with the program's output.
  const std::string full = "strace -f -qq -e trace=open,openat,execve -o " + dir + "/trace " + command + " > " +
                           dir + "/out 2>&1";
  const int status = std::system(full.c_str());
  *log = slurp(dir + "/trace");
  *out = slurp(dir + "/out");
  std::system(("rm -rf " + dir).c_str());
  // strace passes on the exit status of the program it ran. A death by signal becomes -1, which
  // cannot be mistaken for success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// strace prints paths in double quotes, so the quoted names match a whole path and not a longer
// one such as "/dev/memory". insmod is left unquoted to match inside any path or shell argument.
void expect_no_host_devices(const std::string& log) {
  for (const char* forbidden : {"\"/dev/mem\"", "\"/dev/GPIO\"", "\"/dev/hda\"", "\"/dev/mmuhack\"", "insmod"})
    EXPECT_EQ(log.find(forbidden), std::string::npos) << forbidden << " in:\n" << log;
}

class SeamSafety : public ::testing::Test {
 protected:
  // Tracing `true` tests in one go that strace is installed and that it may trace. A skip in SetUp
  // also keeps the test body from running.
  void SetUp() override {
    if (std::system("strace -f -qq -o /dev/null true > /dev/null 2>&1") != 0)
      GTEST_SKIP() << "strace cannot trace here (no ptrace permission?)";
  }
};

TEST_F(SeamSafety, EverySeamStaysInsideTheSimulation) {
  char self[4096];
  // readlink adds no terminating zero, so one byte is kept free for it.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  char frames_pattern[] = "/tmp/seam_frames_XXXXXX";
  const std::string frames = mkdtemp(frames_pattern);
  std::string log, out;
  const int status = traced("env SEAM_TOUR=1 SIM_HEADLESS=1 SIM_MMUHACK=0 SIM_FRAMES_DIR=" + frames + " " +
                                test_launcher_prefix() + self,
                            &log, &out);
  EXPECT_EQ(status, 0) << out;
  // One recorded loader command shows that the failing open led to the loader and that the command
  // ended in the simulator's list.
  EXPECT_NE(out.find("seam tour done, buttons 0, loader commands 1"), std::string::npos) << out;
  // Started directly, or as the launcher's argument (the cross build's emulator).
  EXPECT_NE(log.find("\"" + std::string(self) + "\""), std::string::npos) << "the trace saw the program";
  // Finding no forbidden name proves something only if the trace really recorded the program, so
  // known opens are looked for first.
  EXPECT_NE(log.find("frame-000000.png"), std::string::npos) << "the trace saw the program's own opens";
  expect_no_host_devices(log);
  std::system(("rm -rf " + frames).c_str());
}

TEST_F(SeamSafety, TheDemoStaysInsideTheSimulation) {
  const std::string demo = std::string(TEST_BINARY_DIR) + "/demo/console_demo";
  // Checked up front so that a missing demo is reported by name and not as a shell error from
  // inside the trace.
  ASSERT_EQ(access(demo.c_str(), X_OK), 0) << demo << " is not built";
  std::string log, out;
  EXPECT_EQ(traced("env SIM_HEADLESS=1 " + test_launcher_prefix() + demo + " --frames 5", &log, &out), 0) << out;
  EXPECT_NE(log.find("console_demo"), std::string::npos);
  expect_no_host_devices(log);
}

}  // namespace
