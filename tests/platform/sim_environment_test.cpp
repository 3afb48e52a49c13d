// Settings of the simulated console from SIM_* environment variables, applied
// explicitly and at the first seam use of a program.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "launcher.h"
#include "platform/console.h"
#include "platform/sim/sim_control.h"

namespace {

const char* const kVariables[] = {"SIM_HEADLESS", "SIM_CLOCK",   "SIM_INPUT",         "SIM_FRAMES_DIR",
                                  "SIM_FRAMES",   "SIM_MMUHACK", "SIM_VSYNC_POLARITY"};

class SimEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kVariables) unsetenv(name);
    sim::reset();
    char pattern[] = "/tmp/sim_env_XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override {
    for (const char* name : kVariables) unsetenv(name);
    std::system(("rm -rf " + dir_).c_str());
  }
  std::string file(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  std::string dir_;
};

void present(uint32_t address) {
  int fd = console::dev_open("/dev/mem", O_RDWR);
  void* soc = console::dev_mmap(nullptr, console::kSocRegsSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                                console::kSocRegsPhys);
  console::dev_close(fd);
  console::reg16_write(soc, 0x290E, uint16_t(address));
  console::reg16_write(soc, 0x2910, uint16_t(address >> 16));
}

TEST_F(SimEnvironment, EachVariableAppliesItsSetting) {
  setenv("SIM_HEADLESS", "0", 1);
  EXPECT_TRUE(sim::configure_from_environment());
  EXPECT_FALSE(sim::virtual_clock()) << "a window runs on the real clock";
  setenv("SIM_HEADLESS", "1", 1);
  EXPECT_TRUE(sim::configure_from_environment());
  EXPECT_TRUE(sim::virtual_clock()) << "headless runs on the virtual clock";
  setenv("SIM_CLOCK", "real", 1);
  EXPECT_TRUE(sim::configure_from_environment());
  EXPECT_FALSE(sim::virtual_clock());
  unsetenv("SIM_HEADLESS");
  unsetenv("SIM_CLOCK");

  setenv("SIM_INPUT", file("script", "0 a b\n1 x\n").c_str(), 1);
  setenv("SIM_FRAMES_DIR", (dir_ + "/frames").c_str(), 1);
  setenv("SIM_FRAMES", "1", 1);
  setenv("SIM_MMUHACK", "0", 1);
  setenv("SIM_VSYNC_POLARITY", "1", 1);
  ASSERT_TRUE(sim::configure_from_environment());
  EXPECT_EQ(sim::button_word(), uint32_t(sim::button_bit("a") | sim::button_bit("b")));
  EXPECT_EQ(sim::soc_peek(0x2920), 0) << "the polarity is a read-side effect";
  EXPECT_EQ(console::dev_open("/dev/mmuhack", O_RDWR), -1);
  present(0x3101000);
  EXPECT_EQ(sim::button_word(), uint32_t(sim::button_bit("x")));
  present(0x3381000);
  EXPECT_NE(access((dir_ + "/frames/frame-000001.png").c_str(), F_OK), -1);
  EXPECT_EQ(access((dir_ + "/frames/frame-000000.png").c_str(), F_OK), -1);
}

TEST_F(SimEnvironment, UnusableValuesAreReported) {
  const std::string bad_script = file("bad", "1 a\n0 b\n");
  struct Case {
    std::vector<std::pair<const char*, std::string>> variables;
    const char* message;
  } cases[] = {
      {{{"SIM_CLOCK", "fast"}}, "SIM_CLOCK must be \"virtual\" or \"real\""},
      {{{"SIM_INPUT", "/nonexistent/script"}}, "SIM_INPUT: cannot read the input script"},
      {{{"SIM_INPUT", bad_script}}, "line 2: frame 0 comes before"},
      {{{"SIM_FRAMES_DIR", "/tmp"}, {"SIM_FRAMES", "1-x"}}, "SIM_FRAMES: bad frame list item \"1-x\""},
      {{{"SIM_FRAMES", "1"}}, "SIM_FRAMES is set but SIM_FRAMES_DIR is not"},
  };
  for (const Case& c : cases) {
    for (const char* name : kVariables) unsetenv(name);
    for (const auto& [name, value] : c.variables) setenv(name, value.c_str(), 1);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(sim::configure_from_environment()) << c.message;
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(c.message), std::string::npos) << c.message;
  }
}

// The children below start in a fresh process (no fixture, so no reset() came
// first): the first seam use reads the environment.
TEST(SimEnvironmentAtStart, FirstSeamUseReadsTheEnvironment) {
  GTEST_FLAG_SET(death_test_style, fresh_child_death_test_style());
  EXPECT_EXIT(
      {
        const std::string script = "/tmp/sim_env_start_" + std::to_string(getpid());
        std::ofstream(script) << "0 start\n";
        setenv("SIM_HEADLESS", "1", 1);
        setenv("SIM_INPUT", script.c_str(), 1);
        const int fd = console::dev_open("/dev/GPIO", O_RDWR);
        uint32_t word = 0;
        const bool ok = console::dev_read(fd, &word, 4) == 4 && word == 1u << 8 && sim::virtual_clock();
        unlink(script.c_str());
        std::exit(ok ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), ::testing::Eq(""));  // and nothing on standard error
  EXPECT_EXIT(
      {
        setenv("SIM_CLOCK", "sundial", 1);
        timeval tv;
        console::time_of_day(&tv);
        std::exit(0);
      },
      ::testing::ExitedWithCode(2), "SIM_CLOCK must be");
}

}  // namespace
