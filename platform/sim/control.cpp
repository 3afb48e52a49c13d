// The test-control interface of the simulated console: each call forwards to
// the hardware unit that owns the setting.
#include "platform/sim/blitter.h"
#include "platform/sim/buttons.h"
#include "platform/sim/clock.h"
#include "platform/sim/devices.h"
#include "platform/sim/display.h"
#include "platform/sim/environment.h"
#include "platform/sim/frame_files.h"
#include "platform/sim/i2c_eeprom.h"
#include "platform/sim/input_script.h"
#include "platform/sim/memory.h"
#include "platform/sim/sim_control.h"
#include "platform/sim/soc_registers.h"

namespace sim {

// Returns the hardware units to their defaults between tests. The clock becomes virtual, at 0 with
// its default read step, even if real time was in use. Open device descriptors and recorded
// mappings survive, since the device reset leaves those tables alone.
void reset() {
  env::skip();
  mem::zero();
  soc::reset();
  blit::reset();
  i2c::reset();
  gpio::reset();
  devs::reset();
  display::reset();
  clk::reset();
}

uint8_t* phys_to_host(uint32_t phys, uint32_t length) { return mem::host(phys, length); }

void set_virtual_clock(bool virtual_clock) { clk::set_virtual(virtual_clock); }
bool virtual_clock() { return clk::is_virtual(); }
// Rounds down to whole microseconds. Looking at the time this way does not advance the virtual
// clock, whereas each time_of_day call does.
uint64_t now_us() { return clk::now_ns() / 1000u; }
void advance_clock_us(uint64_t us) { clk::advance_ns(us * 1000u); }
void set_clock_read_step_us(uint64_t us) { clk::set_read_step_us(us); }

bool set_input_script(const std::string& text, std::string* error) { return gpio::set_script(text, error); }
void clear_input_script() { gpio::clear_script(); }
void set_held_buttons(uint32_t word) { gpio::set_held(word); }
uint32_t button_word() { return gpio::word(); }
void set_gpio_open_fails(bool fails) { gpio::set_open_fails(fails); }
void set_gpio_read_bytes(int bytes) { gpio::set_read_bytes(bytes); }
// Returns a mask, not a bit number: a name numbered 3 gives 8. An unknown name gives -1, which
// must be checked before use, because as a mask it has every bit set.
int button_bit(const std::string& name) {
  const int number = button_number(name);
  return number < 0 ? -1 : 1 << number;
}

void set_mmuhack_present(bool present) { devs::set_mmuhack_present(present); }
void set_module_loader_installs(bool installs) { devs::set_module_loader_installs(installs); }
const std::vector<std::string>& module_loader_commands() { return devs::module_loader_commands(); }
void set_hda_identity(const std::vector<uint8_t>& block) { devs::set_hda_identity(block); }
void remove_hda() { devs::remove_hda(); }
const std::vector<std::string>& opened_devices() { return devs::opened(); }

void set_vsync_polarity(bool bit6_set) { soc::set_vsync_polarity(bit6_set); }
uint64_t soc_write_count(uint32_t offset) { return soc::write_count(offset); }
uint16_t soc_peek(uint32_t offset) { return soc::peek(offset); }

void set_eeprom(const std::vector<uint8_t>& bytes) { i2c::set_eeprom(bytes); }
void remove_eeprom() { i2c::remove_eeprom(); }

// Negative counts are taken as 0, and with 0 the start register never reads busy after a blit.
void set_blitter_busy_polls(int polls) { blit::set_busy_polls(polls); }
// This is a reference to the live log: later blits add to it, clearing empties it, and at 65536
// records the older 32768 are dropped. Copy it to keep a snapshot.
const std::vector<BlitRecord>& blit_log() { return blit::log(); }
const std::vector<std::string>& blitter_errors() { return blit::errors(); }
void clear_blit_log() { blit::clear_log(); }

uint64_t frame_count() { return display::frame_count(); }
uint32_t displayed_address() { return display::displayed_address(); }
std::vector<uint16_t> displayed_frame() { return display::current_frame(); }
bool write_frame_png(const std::string& path, const std::vector<uint16_t>& pixels) {
  return write_png(path, pixels);
}
// Passes no place for an error text, so the caller learns only success or failure.
bool set_frame_dump(const std::string& dir, const std::string& frames) {
  return display::set_frame_dump(dir, frames, nullptr);
}
void set_headless(bool headless) { display::set_headless(headless); }

}  // namespace sim
