// Control of the simulated console, for tests and whole-program runs.
//
// Everything here is also settable from the environment (read once, at the
// first use of any seam, or again by configure_from_environment()):
//   SIM_HEADLESS=1         no window; frames go only where SIM_FRAMES_DIR says
//   SIM_CLOCK=virtual|real  the console clock (default: virtual when headless)
//   SIM_INPUT=file         input script (see set_input_script)
//   SIM_FRAMES_DIR=dir     write presented frames as dir/frame-NNNNNN.png
//   SIM_FRAMES=list        which frames to write: "all" (default) or e.g. "1,5,10-20"
//   SIM_MMUHACK=0          "/dev/mmuhack" absent
//   SIM_VSYNC_POLARITY=1   bit 6 of register 0x2920 set
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// Back to the power-on state: memory zeroed, registers cleared, devices at
// their defaults, clock virtual at 0, no script, no frame output, counters 0.
// Mappings handed out earlier stay valid (they alias the same memory) and open
// descriptors stay open. Headless (no window). After a reset the environment
// is no longer read at the first seam use; configure_from_environment() reads it.
void reset();
// Applies the SIM_* variables above on top of the current state. False (after
// a message on standard error) when one of them is unusable; at the first use
// of a seam the program then ends with status 2.
bool configure_from_environment();

// ---- Memory ----
// Host address of `length` bytes at physical `phys`, or nullptr when the range
// leaves the modelled memory (the upper 32 MB).
uint8_t* phys_to_host(uint32_t phys, uint32_t length);

// ---- Clock ----
void set_virtual_clock(bool virtual_clock);
bool virtual_clock();
// Microseconds of console time since the simulated power-on.
uint64_t now_us();
void advance_clock_us(uint64_t us);
// Console time added by each read of the virtual clock (default 10 us).
void set_clock_read_step_us(uint64_t us);

// ---- Buttons ("/dev/GPIO") ----
// A script is a list of lines; '#' starts a comment. Each line is
//   <frame> <button> <button> ...    from that frame on, these buttons are held
//   +<count> <button> ...            the same, <count> frames after the previous line
// A line with no buttons (or the word "none") releases everything. Button names:
// up up-left left down-left down down-right right up-right start select l r a b
// x y vol-up vol-down click. Frames count presented frames from 0.
// Returns false (and leaves the script unchanged) when a line does not parse;
// `error` then says which line and why.
bool set_input_script(const std::string& text, std::string* error = nullptr);
void clear_input_script();
// Buttons held by hand (the window's keyboard or a test), or'ed into the word.
void set_held_buttons(uint32_t word);
// The word that "/dev/GPIO" reads give during the current frame.
uint32_t button_word();
void set_gpio_open_fails(bool fails);
// Reads of "/dev/GPIO" return only this many bytes (4 = normal, 0 to 4);
// -1 makes them fail with EIO.
void set_gpio_read_bytes(int bytes);
// Name of a button bit ("a" -> 1 << 12); -1 when unknown.
int button_bit(const std::string& name);

// ---- Devices ----
void set_mmuhack_present(bool present);
// When set, a recorded module-loader command naming insmod makes
// "/dev/mmuhack" appear (default: it stays missing).
void set_module_loader_installs(bool installs);
// Shell commands given to run_module_loader, in order (never run).
const std::vector<std::string>& module_loader_commands();
// "/dev/hda": absent by default; with an identity block, the identity ioctl
// (request 0x307) copies 512 bytes out: the block, cut or padded with zeros.
void set_hda_identity(const std::vector<uint8_t>& block);
void remove_hda();
// Paths given to dev_open, in order (for checking what the engine asked for).
const std::vector<std::string>& opened_devices();

// ---- System-on-chip registers ----
void set_vsync_polarity(bool bit6_set);
// How many times the engine wrote the 16-bit register at `offset`.
uint64_t soc_write_count(uint32_t offset);
// Raw stored value of a 16-bit register (no side effects).
uint16_t soc_peek(uint32_t offset);

// ---- I2C identity EEPROM (device 0xA0) ----
// The bytes of the EEPROM from address 0; the identity lies at 0x0020. Reads
// past the end give 0xFF. After reset the EEPROM answers with 256 bytes of
// 0xFF holding "SIMULATED-CONSOLE-0001" NUL-padded to 24 bytes at 0x0020.
void set_eeprom(const std::vector<uint8_t>& bytes);
// No device answers: no transfer finishes, the waits run out.
void remove_eeprom();

// ---- Blitter ----
struct BlitRecord {
  uint32_t regs[14];  // registers 0x00..0x34 as latched at start (index = offset / 4)
};
// The busy bit reads 1 for this many polls after each start (default 1).
void set_blitter_busy_polls(int polls);
// The starts accepted so far (at most the latest 65536).
const std::vector<BlitRecord>& blit_log();
// One text line per protocol error ("start while busy", "unknown operation
// 0x...", "address outside memory 0x...").
const std::vector<std::string>& blitter_errors();
// Empties the log and the error list.
void clear_blit_log();

// ---- Display ----
// Number of frames presented so far: writes of 0x2910, the last of the four
// display address registers the engine writes (0x2912, 0x290E, 0x2914, 0x2910),
// each presenting the buffer at (0x2910 << 16) | 0x290E.
uint64_t frame_count();
// Physical address of the buffer on display.
uint32_t displayed_address();
// The 320 x 240 RGB565 pixels of the last presented frame, top row first, as
// the display shows them now (black when the address lies outside memory).
std::vector<uint16_t> displayed_frame();
// Writes a 320 x 240 RGB565 frame as an 8-bit RGB PNG; false on failure.
bool write_frame_png(const std::string& path, const std::vector<uint16_t>& pixels);
// Frame output: "" turns it off. `frames` as SIM_FRAMES; false (nothing
// changed) when it does not parse. Frame N goes to dir/frame-NNNNNN.png, the
// first presented frame being frame 0.
bool set_frame_dump(const std::string& dir, const std::string& frames = "all");
// true: no window even when a display is there.
void set_headless(bool headless);

}  // namespace sim
