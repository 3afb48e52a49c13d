// Device files of the simulated console, and the device, cache and module
// loader seams. Nothing here touches the host's devices: every path is
// answered from the simulation's own state.
#include "platform/sim/devices.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/mman.h>

#include "platform/console.h"
#include "platform/sim/blitter.h"
#include "platform/sim/buttons.h"
#include "platform/sim/environment.h"
#include "platform/sim/memory.h"
#include "platform/sim/soc_registers.h"

namespace sim::devs {
namespace {

enum class Device { kMem, kGpio, kMmuhack, kHda };

struct Descriptor {
  Device device;
  int flags;
};

constexpr int kFirstFd = 1000;
constexpr unsigned long kHdioGetIdentity = 0x307;
constexpr size_t kIdentityBytes = 512;

// Never destroyed: the screen's clean-up at process exit still uses devices.
struct State {
  // Keyed by the simulated descriptor number. Map nodes do not move, so a pointer from find stays
  // valid until that descriptor is closed.
  std::map<int, Descriptor> fds;
  // Mappings handed out: address -> true for upper memory (a real mapping),
  // false for a register block.
  std::map<void*, bool> mappings;
  bool mmuhack = true;
  bool loader_installs = false;
  bool hda = false;
  std::vector<uint8_t> identity;
  std::vector<std::string> loader_commands;
  std::vector<std::string> opened;
};

// All device state is reached through this function, which creates it on first use, so calls made
// during static initialisation also work.
State& state() {
  static State* the_state = new State();
  return *the_state;
}

// Sets errno and gives the -1 that the int and ssize_t seams return; the mapping functions need
// MAP_FAILED instead and set errno themselves.
int fail(int error) {
  errno = error;
  return -1;
}

const Descriptor* find(int fd) {
  auto it = state().fds.find(fd);
  return it == state().fds.end() ? nullptr : &it->second;
}

// Hands out the lowest free number from 1000 up, so closed numbers are reused: with 1000 and 1001
// open, closing 1000 makes the next open return 1000 again.
int add(Device device, int flags) {
  int fd = kFirstFd;
  while (state().fds.count(fd)) ++fd;
  state().fds[fd] = Descriptor{device, flags};
  return fd;
}

// Register blocks live at one fixed host address, so MAP_FIXED cannot be honoured and is refused.
// The address returned is the one the register seams compare against; it serves as a handle for
// them.
void* map_registers(volatile void* block, size_t length, size_t limit, int flags) {
  if (length == 0 || length > limit || (flags & MAP_FIXED) != 0) {
    errno = EINVAL;
    return MAP_FAILED;
  }
  void* address = const_cast<void*>(block);
  // Mapping a block again yields the same address and the same single entry, so one unmap ends
  // them all.
  state().mappings[address] = false;
  return address;
}

void* map_mem(const Descriptor& d, void* addr, size_t length, int prot, int flags, off_t offset) {
  // Follows mmap(2): a shared writable mapping needs a descriptor opened for writing, while a
  // private one is allowed on a read-only descriptor.
  if ((d.flags & O_ACCMODE) == O_RDONLY && (prot & PROT_WRITE) && (flags & MAP_SHARED)) {
    errno = EACCES;
    return MAP_FAILED;
  }
  // Physical addresses are 32 bits: the offset's low 32 bits, taken as
  // unsigned, as the console's back end does (in a 32-bit off_t the register
  // blocks are negative).
  const uint64_t phys = static_cast<uint32_t>(offset);
  // Only the exact base address selects a register block; an offset inside a block, such as
  // 0xC0000004, falls through to the memory mapping below.
  if (phys == console::kSocRegsPhys) return map_registers(soc::block(), length, console::kSocRegsSize, flags);
  // The limit is the 4096-byte page reserved for the block, not its 256 bytes of registers, so a
  // page-sized mapping request succeeds. Accesses from offset 0x100 on still stop the program.
  if (phys == console::kBlitterRegsPhys) return map_registers(blit::block(), length, 4096, flags);
  void* address = mem::map(addr, length, prot, flags, phys);
  if (address != MAP_FAILED) state().mappings[address] = true;
  return address;
}

}  // namespace

void set_mmuhack_present(bool present) { state().mmuhack = present; }
void set_module_loader_installs(bool installs) { state().loader_installs = installs; }
const std::vector<std::string>& module_loader_commands() { return state().loader_commands; }

// The stored block is made exactly 512 bytes, zero-padded or cut, because the identity request
// copies that many whatever was given here.
void set_hda_identity(const std::vector<uint8_t>& block) {
  state().identity = block;
  state().identity.resize(kIdentityBytes, 0);
  state().hda = true;
}

void remove_hda() {
  state().hda = false;
  state().identity.clear();
}

const std::vector<std::string>& opened() { return state().opened; }

// Descriptors and mappings are kept, so a program that already holds them can go on using them
// after a reset.
void reset() {
  state().mmuhack = true;
  state().loader_installs = false;
  remove_hda();
  state().loader_commands.clear();
  state().opened.clear();
}

}  // namespace sim::devs

namespace console {

using sim::devs::Descriptor;
using sim::devs::Device;

int dev_open(const char* path, int flags) {
  sim::env::ensure_configured();
  if (path == nullptr) return sim::devs::fail(EFAULT);
  // Recorded before the path is looked up, so failed opens appear in the list too; a null path
  // does not.
  sim::devs::state().opened.emplace_back(path);
  const std::string name(path);
  if (name == "/dev/mem") return sim::devs::add(Device::kMem, flags);
  if (name == "/dev/GPIO") {
    if (sim::gpio::open_fails()) return sim::devs::fail(ENODEV);
    return sim::devs::add(Device::kGpio, flags);
  }
  // When the module is not present this falls through to ENOENT. A successful loader command can
  // set the flag, after which the same open succeeds.
  if (name == "/dev/mmuhack" && sim::devs::state().mmuhack) return sim::devs::add(Device::kMmuhack, flags);
  if (name == "/dev/hda" && sim::devs::state().hda) return sim::devs::add(Device::kHda, flags);
  return sim::devs::fail(ENOENT);
}

int dev_close(int fd) {
  sim::env::ensure_configured();
  return sim::devs::state().fds.erase(fd) ? 0 : sim::devs::fail(EBADF);
}

ssize_t dev_read(int fd, void* buf, size_t count) {
  sim::env::ensure_configured();
  const Descriptor* d = sim::devs::find(fd);
  if (d == nullptr) return sim::devs::fail(EBADF);
  if (d->device != Device::kGpio) return sim::devs::fail(EINVAL);
  const int bytes = sim::gpio::read_bytes();
  if (bytes < 0) return sim::devs::fail(EIO);
  // The order of checks matters: a failing device gives EIO even for a zero count, and a zero
  // count succeeds even with a null buffer.
  if (count == 0) return 0;
  if (buf == nullptr) return sim::devs::fail(EFAULT);
  const uint32_t word = sim::gpio::word();
  // Delivers the smaller of the request and the configured size: asking for 4 with the size set to
  // 2 copies 2 bytes and returns 2. Each read starts again at the word's first byte, as there is
  // no file position.
  const size_t n = std::min(count, static_cast<size_t>(bytes));
  std::memcpy(buf, &word, n);
  return static_cast<ssize_t>(n);
}

int dev_ioctl(int fd, unsigned long request, void* arg) {
  sim::env::ensure_configured();
  const Descriptor* d = sim::devs::find(fd);
  if (d == nullptr) return sim::devs::fail(EBADF);
  if (d->device != Device::kHda || request != sim::devs::kHdioGetIdentity) return sim::devs::fail(ENOTTY);
  if (arg == nullptr) return sim::devs::fail(EFAULT);
  // The caller's buffer must hold 512 bytes, since the request carries no size. The identity is
  // that long whenever a disk was set.
  std::memcpy(arg, sim::devs::state().identity.data(), sim::devs::kIdentityBytes);
  return 0;
}

void* dev_mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  sim::env::ensure_configured();
  const Descriptor* d = sim::devs::find(fd);
  if (d == nullptr) {
    errno = EBADF;
    return MAP_FAILED;
  }
  if (d->device != Device::kMem) {
    errno = ENODEV;
    return MAP_FAILED;
  }
  return sim::devs::map_mem(*d, addr, length, prot, flags, offset);
}

int dev_munmap(void* addr, size_t length) {
  sim::env::ensure_configured();
  auto it = sim::devs::state().mappings.find(addr);
  if (it == sim::devs::state().mappings.end()) return sim::devs::fail(EINVAL);
  const bool real = it->second;
  sim::devs::state().mappings.erase(it);
  // Upper memory is a real host mapping and is unmapped. A register block only loses its entry,
  // because its host address stays reserved for later mappings.
  return real ? munmap(addr, length) : 0;
}

// The cache operations do nothing here: simulated blits are plain host memory accesses made on the
// calling thread.
void cache_drain_write_buffer() {}
void cache_clean_invalidate_dline(uint32_t) {}
void cache_invalidate_all() {}

int run_module_loader(const char* command) {
  sim::env::ensure_configured();
  if (command == nullptr) return 1;  // as system(NULL): a shell is there
  sim::devs::state().loader_commands.emplace_back(command);
  // No command is run; one containing "insmod", such as "/sbin/insmod mmuhack.o", just makes the
  // device appear if installing is enabled. The result is 0 either way, so only a later open shows
  // whether loading worked.
  if (sim::devs::state().loader_installs && std::strstr(command, "insmod") != nullptr) sim::devs::state().mmuhack = true;
  return 0;
}

}  // namespace console
