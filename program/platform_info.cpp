// The platform query and the device identity read over the console's I2C
// bus. They ask the renderer (its extension list) and the screen (its mapping
// of the system-on-chip registers), so they live above both.
#include "program/platform_info.h"

#include <fcntl.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "fixelgl/gl.h"
#include "media/gp2x_screen.h"
#include "platform/console.h"
#include "runtime/string_funcs.h"

namespace {

// The MMSP2 I2C controller, as offsets in the system-on-chip block.
constexpr uint32_t kI2cControl = 0xD00;  // bit 0x10: transfer done, pending
constexpr uint32_t kI2cStatus = 0xD02;
constexpr uint32_t kI2cOwnAddress = 0xD04;
constexpr uint32_t kI2cData = 0xD06;
constexpr uint16_t kI2cPending = 0x10;
constexpr uint32_t kI2cPolls = 10000000;
constexpr int kIdentityBytes = 24;

// The disk's identity request and where its serial number lies in the answer.
constexpr unsigned long kHdioGetIdentity = 0x307;
constexpr size_t kDiskIdentityBytes = 512;
constexpr size_t kSerialStart = 20;
constexpr size_t kSerialEnd = 40;

bool wait_pending(volatile void* regs) {
  for (uint32_t i = 0; i < kI2cPolls; ++i) {
    if (console::reg16_read(regs, kI2cControl) & kI2cPending) return true;
  }
  return false;
}

// The serial number of the disk's identity block, without its padding; ""
// when the disk cannot be asked.
std::string disk_serial() {
  const int fd = console::dev_open("/dev/hda", O_RDONLY | O_NONBLOCK);
  if (fd < 0) return std::string();
  unsigned char identity[kDiskIdentityBytes] = {};
  const int result = console::dev_ioctl(fd, kHdioGetIdentity, identity);
  console::dev_close(fd);
  if (result < 0) return std::string();
  size_t from = kSerialStart;
  size_t to = kSerialEnd;
  while (from < to && (identity[from] == ' ' || identity[from] == '\0')) ++from;
  while (to > from && (identity[to - 1] == ' ' || identity[to - 1] == '\0')) --to;
  std::string serial(reinterpret_cast<const char*>(identity) + from, to - from);
  serial.resize(std::strlen(serial.c_str()));
  return serial;
}

BasicString device_identity() {
  char id[kIdentityBytes + 1];
  if (read_device_id(id)) return BasicString(id);
  const std::string serial = disk_serial();
  return BasicString(serial.empty() ? "FA17ED" : serial.c_str());
}

// Whether the renderer's extension string lists the name (as a whole word,
// letter case ignored: the query has been upper-cased).
bool renderer_has_extension(const char* name) {
  if (*name == '\0') return false;
  const char* list = glGetString(GL_EXTENSIONS);
  const std::string all = list != nullptr ? list : "";
  size_t at = 0;
  while (at < all.size()) {
    const size_t end = all.find(' ', at);
    const std::string word = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!word.empty() && strcasecmp(word.c_str(), name) == 0) return true;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}

BasicString local_time() {
  struct timeval now;
  console::time_of_day(&now);
  const time_t seconds = now.tv_sec;
  struct tm parts;
  if (localtime_r(&seconds, &parts) == nullptr) return BasicString("NO_DATA");
  return format_platform_time(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min,
                              parts.tm_sec);
}

}  // namespace

BasicString get_platform_info(BasicString& query) {
  query.assign(string_upper(query));
  const char* q = query.c_str();
  if (*q == '\0') return BasicString("LINUX");
  if (std::strncmp(q, "GLEXT:", 6) == 0) return BasicString(renderer_has_extension(q + 6) ? "1" : "0");
  if (std::strcmp(q, "ID") == 0) return device_identity();
  if (std::strcmp(q, "DEVICE") == 0) return BasicString("GP2X");
  if (std::strcmp(q, "TIME") == 0) return local_time();
  return BasicString("NO_DATA");
}

int read_device_id_from(volatile void* regs, char* buffer) {
  if (regs == nullptr || buffer == nullptr) return 0;
  auto put = [regs](uint32_t offset, uint16_t value) { console::reg16_write(regs, offset, value); };
  put(kI2cControl, 0xEF);
  put(kI2cOwnAddress, 0xA0);
  put(kI2cStatus, 0x10);
  buffer[0] = '\0';
  int got = 0;
  [&] {
    put(kI2cData, 0xA0);  // the device, as transmitting master
    put(kI2cStatus, 0xF0);
    if (!wait_pending(regs)) return;
    put(kI2cData, 0x00);  // memory address 0x0020, high byte first
    put(kI2cControl, 0xEF);
    if (!wait_pending(regs)) return;
    put(kI2cData, 0x20);
    put(kI2cControl, 0xEF);
    if (!wait_pending(regs)) return;
    put(kI2cData, 0xA0);  // repeated start as receiving master
    put(kI2cStatus, 0xB0);
    put(kI2cControl, 0xEF);
    if (!wait_pending(regs)) return;
    while (got < kIdentityBytes) {
      put(kI2cControl, 0xEF);
      if (!wait_pending(regs)) return;
      buffer[got++] = static_cast<char>(console::reg16_read(regs, kI2cData) & 0xFF);
      buffer[got] = '\0';
    }
  }();
  put(kI2cStatus, 0x90);  // stop
  put(kI2cControl, 0xEF);
  const struct timespec pause = {0, 10000 * 1000};
  console::sleep_for(&pause, nullptr);
  put(kI2cControl, 0x40);
  put(kI2cStatus, 0);
  return got == kIdentityBytes ? 1 : 0;
}

int read_device_id(char* buffer) { return read_device_id_from(theSocRegs, buffer); }

int wait_i2c_ready() { return theSocRegs != nullptr && wait_pending(theSocRegs) ? 1 : 0; }
