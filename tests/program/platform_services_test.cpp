#include "program/platform_info.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "media/gp2x_screen.h"
#include "platform/console.h"
#include "platform/sim/sim_control.h"
#include "runtime/command_line.h"
#include "runtime/file_channels.h"
#include "runtime/ini_file.h"
#include "runtime/line_file.h"
#include "runtime/scratch_folder.h"

namespace {

class PlatformServices : public ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    sim::reset();  // virtual clock at 2006-03-09 14:05:07 UTC, default EEPROM, no disk
    setenv("TZ", "UTC", 1);
    tzset();
    const int fd = console::dev_open("/dev/mem", O_RDWR);
    ASSERT_GE(fd, 0);
    void* regs = console::dev_mmap(nullptr, console::kSocRegsSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                                   console::kSocRegsPhys);
    console::dev_close(fd);
    ASSERT_NE(regs, MAP_FAILED);
    theSocRegs = regs;
  }

  void TearDown() override {
    console::dev_munmap(const_cast<void*>(theSocRegs), console::kSocRegsSize);
    theSocRegs = nullptr;
    ScratchFolder::TearDown();
  }

  static std::string query(const char* text) {
    BasicString q(text);
    return get_platform_info(q).c_str();
  }
};

TEST_F(PlatformServices, AnswersEachQuery) {
  struct Case {
    const char* query;
    const char* answer;
    const char* query_after;
  };
  const Case cases[] = {
      {"", "LINUX", ""},
      {"device", "GP2X", "DEVICE"},
      {"DeViCe", "GP2X", "DEVICE"},
      {"time", "2006-3-9 14:5:7", "TIME"},
      {"glext:GL_ARB_multitexture", "0", "GLEXT:GL_ARB_MULTITEXTURE"},
      {"GLEXT:", "0", "GLEXT:"},
      {"devices", "NO_DATA", "DEVICES"},
      {"id ", "NO_DATA", "ID "},
      {"caf\xe9", "NO_DATA", "CAF\xe9"},  // only ASCII letters change
  };
  for (const Case& c : cases) {
    BasicString q(c.query);
    EXPECT_STREQ(get_platform_info(q).c_str(), c.answer) << c.query;
    EXPECT_STREQ(q.c_str(), c.query_after);
  }
}

TEST(PlatformTime, HasNoLeadingZeros) {
  EXPECT_STREQ(format_platform_time(2006, 3, 9, 14, 5, 7).c_str(), "2006-3-9 14:5:7");
  EXPECT_STREQ(format_platform_time(1999, 12, 31, 0, 0, 0).c_str(), "1999-12-31 0:0:0");
}

TEST_F(PlatformServices, IdentityComesFromTheEepromThenTheDiskThenTheFallback) {
  EXPECT_EQ(query("id"), "SIMULATED-CONSOLE-0001");

  std::vector<uint8_t> eeprom(64, 0xFF);
  const std::string id = "ABC-123";
  std::fill(eeprom.begin() + 0x20, eeprom.begin() + 0x38, 0);
  std::copy(id.begin(), id.end(), eeprom.begin() + 0x20);
  sim::set_eeprom(eeprom);
  EXPECT_EQ(query("ID"), "ABC-123");
  char buffer[25];
  EXPECT_EQ(read_device_id(buffer), 1);
  EXPECT_STREQ(buffer, "ABC-123");

  // No EEPROM answers: the disk's serial number, padding removed.
  sim::remove_eeprom();
  std::vector<uint8_t> identity(512, 0);
  const std::string serial = "   SER-42           ";  // 20 bytes, as the disk pads it
  std::copy(serial.begin(), serial.end(), identity.begin() + 20);
  identity[40] = 'M';
  sim::set_hda_identity(identity);
  EXPECT_EQ(query("ID"), "SER-42");

  sim::remove_hda();
  EXPECT_EQ(query("ID"), "FA17ED");
  EXPECT_EQ(read_device_id(buffer), 0);
  EXPECT_STREQ(buffer, "");
}

TEST_F(PlatformServices, IdentityReadStopsTheBusInEveryCase) {
  char buffer[25];
  for (bool present : {false, true, false, true}) {
    SCOPED_TRACE(present);
    if (present) {
      sim::reset();
    } else {
      sim::remove_eeprom();
    }
    const uint64_t before = sim::now_us();
    EXPECT_EQ(read_device_id(buffer), present ? 1 : 0);
    EXPECT_GE(sim::now_us() - before, 10000u);  // the pause before the stop completes
    EXPECT_STREQ(buffer, present ? "SIMULATED-CONSOLE-0001" : "");
  }
  theSocRegs = nullptr;  // no register block: no identity, and no fault
  EXPECT_EQ(read_device_id(buffer), 0);
  EXPECT_EQ(wait_i2c_ready(), 0);
}

TEST(LibraryTable, IsEmptySoNothingBinds) {
  BasicString library("LibGame.SO");
  void* function = &library;
  bind_library_function(library, "start", &function);
  EXPECT_EQ(function, nullptr);
  EXPECT_STREQ(library.c_str(), "libgame.so");
  EXPECT_EQ(theLibraryTable.names.count, 0);
  free_library_table();
  EXPECT_EQ(theLibraryTable.handles.count, 0);
}

// The globals released at exit: the handlers run in the reverse order of the
// globals' construction (command line, INI document, channels, line cache,
// library table), with the paths taken when each file was opened.
TEST_F(PlatformServices, ExitHandlersReleaseTheGlobalsInOrder) {
  make_folder("moved");
  EXPECT_EXIT(
      {
        theCommandLine.assign_cstr("prog -x ");
        BasicString ini("shared.txt");
        if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();  // quiet
        open_ini_file(ini);
        put_ini_value("S", "k", "ini");
        put_file_line("shared.txt", 0, "line");  // the line cache writes after the INI document
        open_channel(0, "channel.bin", 0);
        channel_write_string(0, "buffered");  // flushed only by the close at exit
        if (chdir("moved") != 0) std::abort();
        theSocRegs = nullptr;  // borrowed by this test: the screen was never set up
        std::exit(0);
      },
      testing::ExitedWithCode(0), testing::Eq(""));  // and nothing on standard error
  EXPECT_EQ(read("shared.txt"), "line\r\n");
  EXPECT_EQ(read("channel.bin"), "buffered");
  EXPECT_TRUE(names_in("moved").empty());
}

}  // namespace
