// console_demo: shows that the console works, through the console seams only.
//
// Maps the two frame buffers, the system-on-chip registers and the blitter
// through "/dev/mem", then every frame draws a moving colour gradient, a bar
// filled by the blitter and the names of the pressed buttons ("/dev/GPIO")
// into the hidden buffer, waits for vertical sync and presents it through the
// display address registers. Ends when volume up and volume down are held
// together, or after `--frames N` frames (120 by default when SIM_HEADLESS is
// set, so that a run without a window ends by itself).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/time.h>
#include <time.h>

#include "demo/demo_font.h"
#include "platform/console.h"

namespace {

// Draws with both the processor and the blitter into one of two 16-bit frame buffers while the
// other is shown. main maps the hardware once, then repeats a fixed order for each frame: read
// buttons, draw, wait for sync, present, swap buffers, sleep. Processor and blitter write the same
// memory, so drawing drains pending writes before a fill and waits for the fill to end before text
// goes on top. The processor uses mapped pointers, while the blitter and display registers take
// physical addresses; one buffer index selects both.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
// Two bytes a pixel: 320 * 240 * 2 = 153600.
constexpr uint32_t kFrameBytes = kWidth * kHeight * 2;
// Physical addresses, in the same order as Console::pixels.
constexpr uint32_t kBuffers[2] = {0x3101000, 0x3381000};
constexpr int kScale = 2;
constexpr int kCell = 6 * kScale;  // a glyph and one column of space
// Bits 16 and 17, the places of VOL-UP and VOL-DOWN in kButtonNames.
constexpr uint32_t kVolumeBoth = 3u << 16;
constexpr uint64_t kFrameMicros = 1000000 / 30;

// The index is the bit number in the button word, so the order must not change.
const char* const kButtonNames[19] = {"UP",    "UP-LEFT", "LEFT", "DOWN-LEFT", "DOWN", "DOWN-RIGHT", "RIGHT",
                                      "UP-RIGHT", "START", "SELECT", "L",      "R",    "A",          "B",
                                      "X",     "Y",       "VOL-UP", "VOL-DOWN", "CLICK"};

// Packs 5, 6 and 5 bits by dropping the low ones: (255, 255, 0) gives 0xFFE0. Channels must be at
// most 255, or their bits spill into the neighbour.
uint16_t rgb565(unsigned r, unsigned g, unsigned b) {
  return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

struct Console {
  int mem = -1;
  // May stay -1: the demo then runs without buttons.
  int gpio = -1;
  volatile void* soc = nullptr;
  volatile void* blitter = nullptr;
  uint16_t* pixels[2] = {nullptr, nullptr};
};

void* map(int fd, uint32_t phys, size_t length) {
  return console::dev_mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(phys));
}

bool open_console(Console* c) {
  c->mem = console::dev_open("/dev/mem", O_RDWR);
  if (c->mem < 0) return false;
  void* soc = map(c->mem, console::kSocRegsPhys, console::kSocRegsSize);
  void* blitter = map(c->mem, console::kBlitterRegsPhys, console::kBlitterRegsSize);
  void* front = map(c->mem, kBuffers[0], kFrameBytes);
  void* back = map(c->mem, kBuffers[1], kFrameBytes);
  // The pointers are stored only once all four mappings have succeeded.
  if (soc == MAP_FAILED || blitter == MAP_FAILED || front == MAP_FAILED || back == MAP_FAILED) return false;
  c->soc = soc;
  c->blitter = blitter;
  c->pixels[0] = static_cast<uint16_t*>(front);
  c->pixels[1] = static_cast<uint16_t*>(back);
  c->gpio = console::dev_open("/dev/GPIO", O_RDWR | O_NDELAY);
  if (c->gpio < 0) std::puts("console_demo: cannot open /dev/GPIO, no buttons");
  return true;
}

uint32_t read_buttons(const Console& c) {
  uint32_t word = 0;
  // A failed or short read counts as no button held.
  if (c.gpio < 0 || console::dev_read(c.gpio, &word, 4) != 4) return 0;
  return word;
}

void wait_blitter(const Console& c) {
  // Bit 0 of this register stays set while a fill runs; writing 1 to it starts one.
  while (console::reg32_read(c.blitter, 0x34) & 1) {
  }
}

// A solid rectangle by blitter (x even, so no odd-pixel bit is needed).
void blit_fill(const Console& c, uint32_t buffer, int x, int y, int w, int h, uint16_t colour) {
  // An earlier fill must end before its registers are overwritten.
  wait_blitter(c);
  console::reg32_write(c.blitter, 0x00, 0x20);
  // Byte address of the top left pixel: x 4, y 3 lies 3 * 640 + 8 = 1928 bytes into the buffer.
  // The mask rounds down to a 4-byte boundary, which is an even pixel.
  console::reg32_write(c.blitter, 0x04, (buffer + uint32_t(y) * kWidth * 2 + uint32_t(x) * 2) & ~3u);
  console::reg32_write(c.blitter, 0x08, kWidth * 2);
  console::reg32_write(c.blitter, 0x0C, 0);
  console::reg32_write(c.blitter, 0x20, 0x30);
  console::reg32_write(c.blitter, 0x24, colour);
  console::reg32_write(c.blitter, 0x28, colour);
  // Width in the low half, height in the high half: 320 by 20 gives 0x00140140.
  console::reg32_write(c.blitter, 0x2C, uint32_t(w) | uint32_t(h) << 16);
  console::reg32_write(c.blitter, 0x30, 0x7F0);
  console::reg32_write(c.blitter, 0x34, 1);
  // Without this wait the fill could still be running and cover text drawn after it.
  wait_blitter(c);
}

void draw_text(uint16_t* pixels, int x, int y, const std::string& text, uint16_t colour) {
  for (char ch : text) {
    // A character without a glyph draws nothing but still moves on by one cell, as a space does.
    if (const uint8_t* rows = demo_glyph(ch)) {
      // Each glyph dot becomes a 2 by 2 block. Bit 0x10 is the leftmost of five columns: gx 9
      // gives column 4 and tests bit 0x01.
      for (int gy = 0; gy < 7 * kScale; ++gy)
        for (int gx = 0; gx < 5 * kScale; ++gx)
          if (rows[gy / kScale] & (0x10 >> (gx / kScale))) {
            const int px = x + gx, py = y + gy;
            // Clips each pixel, so text may run over an edge without writing outside the buffer.
            if (px >= 0 && px < kWidth && py >= 0 && py < kHeight) pixels[py * kWidth + px] = colour;
          }
    }
    x += kCell;
  }
}

void draw_frame(const Console& c, int buffer, uint64_t frame, uint32_t buttons) {
  uint16_t* pixels = c.pixels[buffer];
  const unsigned shift = unsigned(frame * 2);
  // Red moves 2 steps a frame and wraps at 256: x 250 in frame 10 gives 270, so 14. Green rises
  // from 0 to 253 down the screen; blue falls from 255 to 1 across it.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      pixels[y * kWidth + x] = rgb565((x + shift) & 0xFF, (y * 255 / kHeight) & 0xFF, (255 - x * 255 / kWidth) & 0xFF);
  // Gradient pixels still in the write buffer could otherwise reach memory after the fill and
  // spoil the bar.
  console::cache_drain_write_buffer();
  blit_fill(c, kBuffers[buffer], 0, 0, kWidth, 20, rgb565(0, 0, 64));
  draw_text(pixels, 4, 3, "CONSOLE DEMO  " + std::to_string(frame), rgb565(255, 255, 255));
  draw_text(pixels, 4, 40, "BUTTONS:", rgb565(255, 255, 0));
  int x = 4, y = 60;
  for (int bit = 0; bit < 19; ++bit) {
    if (!(buttons & (1u << bit))) continue;
    const std::string name = kButtonNames[bit];
    const int width = int(name.size()) * kCell;
    // Starts a new row when the name would cross the right edge: DOWN-RIGHT takes 120 pixels, so
    // it wraps when x is above 200.
    if (x + width > kWidth) {
      x = 4;
      y += 8 * kScale + 4;
    }
    draw_text(pixels, x, y, name, rgb565(255, 255, 255));
    x += width + kCell;
  }
  // Bits from 19 up have no name in the table.
  if (buttons & ~0x7FFFFu) draw_text(pixels, 4, kHeight - 20, "UNKNOWN BITS", rgb565(255, 0, 0));
}

// Spins until bit 0x10 is set or, when inverted, until it is clear.
void wait_vertical_sync(const Console& c, bool inverted) {
  // A level: no wait when already in sync.
  while (((console::reg16_read(c.soc, 0x1182) & 0x10) != 0) == inverted) {
  }
}

// The address goes out in 16-bit halves: 0x3381000 gives 0x1000 and 0x0338. Each half is written
// to one register, read back and copied to a second.
void present(const Console& c, uint32_t address) {
  console::reg16_write(c.soc, 0x2912, uint16_t(address & 0xFFFF));
  console::reg16_write(c.soc, 0x290E, console::reg16_read(c.soc, 0x2912));
  console::reg16_write(c.soc, 0x2914, uint16_t(address >> 16));
  console::reg16_write(c.soc, 0x2910, console::reg16_read(c.soc, 0x2914));
}

uint64_t now_micros() {
  timeval tv;
  console::time_of_day(&tv);
  return uint64_t(tv.tv_sec) * 1000000u + uint64_t(tv.tv_usec);
}

void pace(uint64_t frame_start) {
  // If the clock was set back during the frame, this unsigned difference wraps to a huge value and
  // the sleep is skipped.
  const uint64_t spent = now_micros() - frame_start;
  if (spent >= kFrameMicros) return;
  // A frame that took 10000 microseconds sleeps for the other 23333.
  const uint64_t rest = kFrameMicros - spent;
  timespec pause{static_cast<time_t>(rest / 1000000u), static_cast<long>(rest % 1000000u * 1000u)};
  console::sleep_for(&pause, nullptr);
}

// Leaves *frames as it was when no option is given, which keeps the caller's default. An unknown
// argument, a missing number, trailing characters or a value below 1 fails.
bool parse_frames(int argc, char** argv, long long* frames) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
      char* end = nullptr;
      *frames = std::strtoll(argv[++i], &end, 10);
      if (*end != '\0' || *frames < 1) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* headless = std::getenv("SIM_HEADLESS");
  // A value of "0" counts as not set; an empty value counts as set.
  long long frames = headless != nullptr && std::strcmp(headless, "0") != 0 ? 120 : 0;  // 0: no limit
  if (!parse_frames(argc, argv, &frames)) {
    std::fprintf(stderr, "usage: %s [--frames N]\n", argv[0]);
    return 2;
  }
  Console c;
  if (!open_console(&c)) {
    std::fprintf(stderr, "console_demo: cannot map the console through /dev/mem\n");
    return 1;
  }
  // The sync polarity is read once and holds for the whole run.
  const bool inverted = (console::reg16_read(c.soc, 0x2920) & 0x40) != 0;
  int hidden = 1;
  for (uint64_t frame = 0; frames == 0 || frame < uint64_t(frames); ++frame) {
    const uint64_t start = now_micros();
    const uint32_t buttons = read_buttons(c);
    // Tested before drawing, so the closing press shows no further frame; other buttons may be
    // held too.
    if ((buttons & kVolumeBoth) == kVolumeBoth) {
      std::puts("console_demo: volume up and volume down held, goodbye");
      return 0;
    }
    draw_frame(c, hidden, frame, buttons);
    // Changing the address outside sync could show parts of two frames at once.
    wait_vertical_sync(c, inverted);
    present(c, kBuffers[hidden]);
    // The buffer just replaced on screen becomes the next one to draw into.
    hidden ^= 1;
    pace(start);
  }
  std::printf("console_demo: %lld frames shown, goodbye\n", frames);
  return 0;
}
