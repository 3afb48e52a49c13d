// The I2C controller and identity EEPROM, driven by the console's identity
// read sequence (device 0xA0, memory address 0x0020, 24 bytes).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <vector>

#include "platform/console.h"
#include "platform/sim/sim_control.h"
#include "support/soc_block.h"

namespace {

constexpr uint32_t kControl = 0xD00, kStatus = 0xD02, kOwnAddress = 0xD04, kData = 0xD06;
constexpr uint64_t kMaxPolls = 10000000;

class SimI2c : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::reset();
    soc_ = map_soc_block();
    ASSERT_NE(soc_, MAP_FAILED);
  }

  void put(uint32_t offset, uint16_t value) { console::reg16_write(soc_, offset, value); }

  bool wait() {
    for (uint64_t i = 0; i < kMaxPolls; ++i) {
      ++polls_;
      if (console::reg16_read(soc_, kControl) & 0x10) return true;
    }
    return false;
  }

  // The identity read: 1 and the 24 bytes when all came, else 0.
  int read_identity(std::vector<uint8_t>* bytes) {
    bytes->clear();
    put(kControl, 0xEF);
    put(kOwnAddress, 0xA0);
    put(kStatus, 0x10);
    bool ok = [&] {
      put(kData, 0xA0);
      put(kStatus, 0xF0);
      if (!wait()) return false;
      put(kData, 0x00);
      put(kControl, 0xEF);
      if (!wait()) return false;
      put(kData, 0x20);
      put(kControl, 0xEF);
      if (!wait()) return false;
      put(kData, 0xA0);
      put(kStatus, 0xB0);
      put(kControl, 0xEF);
      if (!wait()) return false;
      for (int i = 0; i < 24; ++i) {
        put(kControl, 0xEF);
        if (!wait()) return false;
        bytes->push_back(uint8_t(console::reg16_read(soc_, kData) & 0xFF));
      }
      return true;
    }();
    put(kStatus, 0x90);
    put(kControl, 0xEF);
    timespec pause{0, 10000000};
    console::sleep_for(&pause, nullptr);
    put(kControl, 0x40);
    put(kStatus, 0);
    return ok ? 1 : 0;
  }

  volatile void* soc_ = nullptr;
  uint64_t polls_ = 0;
};

std::vector<uint8_t> text_bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

TEST_F(SimI2c, IdentitySequenceReadsTheEepromBytes) {
  std::vector<uint8_t> custom(0x20, 0x55);
  for (int i = 0; i < 24; ++i) custom.push_back(uint8_t(0xE0 + i));
  std::vector<uint8_t> short_one(0x20 + 5, 0x41);  // ends 5 bytes into the identity
  std::vector<uint8_t> default_id = text_bytes("SIMULATED-CONSOLE-0001");
  default_id.resize(24, 0);
  std::vector<uint8_t> short_expected(5, 0x41);
  short_expected.resize(24, 0xFF);
  struct Case {
    const char* what;
    const std::vector<uint8_t>* eeprom;  // nullptr: the default after reset
    std::vector<uint8_t> expected;
  } cases[] = {
      {"default", nullptr, default_id},
      {"custom", &custom, std::vector<uint8_t>(custom.begin() + 0x20, custom.end())},
      {"shorter than the identity", &short_one, short_expected},
  };
  for (const Case& c : cases) {
    SetUp();
    if (c.eeprom) sim::set_eeprom(*c.eeprom);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(read_identity(&bytes), 1) << c.what;
    EXPECT_EQ(bytes, c.expected) << c.what;
    // A second read in a row gives the same bytes (the sequence sets the address again).
    EXPECT_EQ(read_identity(&bytes), 1) << c.what;
    EXPECT_EQ(bytes, c.expected) << c.what;
  }
}

TEST_F(SimI2c, MissingEepromGivesZeroAfterTheBoundedWait) {
  sim::remove_eeprom();
  std::vector<uint8_t> bytes;
  EXPECT_EQ(read_identity(&bytes), 0);
  EXPECT_TRUE(bytes.empty());
  // The first wait (after the device address) ran out; nothing else was waited for.
  EXPECT_EQ(polls_, kMaxPolls);
  // Put back, the bus works again.
  sim::set_eeprom(std::vector<uint8_t>(64, 0x30));
  EXPECT_EQ(read_identity(&bytes), 1);
  EXPECT_EQ(bytes, std::vector<uint8_t>(24, 0x30));
}

TEST_F(SimI2c, AnotherDeviceAddressIsNotAnswered) {
  put(kControl, 0xEF);
  put(kData, 0xA2);
  put(kStatus, 0xF0);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(console::reg16_read(soc_, kControl) & 0x10, 0);
  EXPECT_EQ(sim::soc_write_count(kStatus), 1u);
}

}  // namespace
