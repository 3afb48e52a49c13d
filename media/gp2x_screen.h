// The GP2X screen: the two frame buffers in upper memory, the processor's
// pixel writers, the blitter operations, and flipping at vertical sync.
//
// One frame buffer is on display while the other is drawn; flip swaps them at
// the next vertical sync. Plain copies and solid fills go to the blitter, which
// works on physical addresses; alpha drawing, lines and stretched or rotated
// images go through the per-pixel writer of the current alpha mode.
// Everything reaches the hardware through platform/console.h.
#pragma once

#include <cstdint>

#include "media/colour.h"

// Writes one pixel: `dst` is the stored pixel, `colour` the new one.
using PixelWriter = void (*)(Rgb565* dst, Rgb565 colour);

// The three writers; blend and add read the alpha of theScreen.
void store_pixel(Rgb565* dst, Rgb565 colour);
void blend_pixel(Rgb565* dst, Rgb565 colour);          // alpha -255..-1
void add_pixel_saturated(Rgb565* dst, Rgb565 colour);  // alpha 1..255

class Gp2xScreen {
 public:
  Gp2xScreen() = default;
  ~Gp2xScreen();  // process exit only: restores clock and registers
  Gp2xScreen(const Gp2xScreen&) = delete;
  Gp2xScreen& operator=(const Gp2xScreen&) = delete;

  // The set-up: maps registers, blitter and frame buffers, raises the clock,
  // clears the draw buffer and starts the renderer on it.
  void init(int handle, int width, int height, uint8_t rotated);
  // Shows the drawn buffer at the next vertical sync and draws into the other
  // one; resets the writer to plain stores.
  void flip();
  // Steps 1 to 3 of the flip (writer and alpha kept).
  void swap();
  // swap, only when the display is not the first frame buffer.
  void unflip();
  // Fills the whole draw buffer with black by blitter.
  void clear();
  // Filled rectangle relative to the clip origin, clipped to the clip rectangle.
  void fill_rect(int x, int y, int w, int h, Rgb565 colour);
  // Line relative to the clip origin, clipped to the screen.
  void draw_line(int x1, int y1, int x2, int y2, Rgb565 colour);
  // Alpha mode: the low 16 bits as a signed value, clamped to -255..255.
  void set_alpha(int a);
  // Width and height, swapped when rotated.
  void size(int* w, int* h) const;
  // The pixel at (x, y) relative to the clip origin, 0 off the screen; its
  // address (or nullptr) is remembered in theLastPixelAddress.
  Rgb565 get_pixel(int x, int y);

  uint8_t rotated = 1;
  int32_t alpha = 0;
  Rgb565* display_pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t clip_x = 0;
  int32_t clip_y = 0;
  int32_t clip_w = 0;
  int32_t clip_h = 0;
  int32_t pixel_count = 0;
  Rgb565* draw_pixels = nullptr;
  PixelWriter writer = store_pixel;
  int32_t handle = 0;  // stored by init, read by nothing
};

extern Gp2xScreen theScreen;

// Physical places and sizes of the two frame buffers.
constexpr uint32_t kFrontBufferPhys = 0x3101000u;  // displayed first
constexpr uint32_t kBackBufferPhys = 0x3381000u;   // drawn first
constexpr int kFrameWidth = 320;
constexpr int kFrameHeight = 240;
constexpr uint32_t kFrameStride = 640;  // bytes per frame-buffer row
constexpr uint32_t kFrameBytes = 153600;

// Back-end state.
extern volatile void* theSocRegs;      // 64 KB of registers at 0xC0000000
extern volatile void* theBlitterRegs;  // 256 bytes at 0xE0020000
extern uint32_t theDrawBufferPhys;
extern uint32_t theDisplayBufferPhys;
extern int32_t theVsyncPolarity;       // bit 6 of register 0x2920 at set-up
extern uint16_t theSavedSocRegs[2];    // registers 0x0904 and 0x090A before set-up
extern Rgb565* theBackBufferView;      // view of 0x3381000, mapped once
extern Rgb565* theLastPixelAddress;    // set by Gp2xScreen::get_pixel

// Blitter copies into the draw buffer at screen position (dst_x, dst_y); the
// caller has clipped. `src_phys` is the physical address of the source's
// first row, `src_stride` its bytes per row.
void blit_copy(uint32_t src_phys, int src_x, int src_y, int src_stride, int dst_x, int dst_y,
               int width, int height);
// The same, leaving destination pixels where the source pixel equals `key`.
void blit_copy_keyed(uint32_t src_phys, int src_x, int src_y, int src_stride, int dst_x,
                     int dst_y, int width, int height, Rgb565 key);

// Cleans and invalidates the data cache and invalidates both caches, so that
// the blitter and the processor see the same memory.
void flush_caches();

// Sets the processor clock PLL for `mhz`: ((mhz * 3000000 / 7372800 - 8) << 8) | 4.
void set_cpu_clock(int mhz);
// The PLL value set_cpu_clock writes for `mhz`.
uint16_t cpu_clock_pll(int mhz);

// Turns a width x height 16-bit image by 90 degrees clockwise in place: the
// result is height pixels wide and width pixels high.
void copy_screen_rotated(Rgb565* pixels, int width, int height);
