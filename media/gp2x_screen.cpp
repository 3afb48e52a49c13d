// Set-up, flip, clear, rectangles, lines and the pixel writers of the GP2X
// screen. The blitter operations live in gp2x_screen_blitter.cpp.
#include "media/gp2x_screen.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "fixelgl/render_target.h"
#include "media/gp2x_screen_blitter.h"
#include "memory/upper_memory.h"
#include "platform/console.h"
#include "platform/engine_assert.h"

Gp2xScreen theScreen;

volatile void* theSocRegs = nullptr;
volatile void* theBlitterRegs = nullptr;
uint32_t theDrawBufferPhys = 0;
uint32_t theDisplayBufferPhys = 0;
int32_t theVsyncPolarity = 0;
uint16_t theSavedSocRegs[2] = {0, 0};
Rgb565* theBackBufferView = nullptr;
Rgb565* theLastPixelAddress = nullptr;

namespace {

// System-on-chip registers (16-bit, offsets from 0xC0000000).
constexpr uint32_t kRegClockEnable = 0x0904;
constexpr uint32_t kRegClockEnable2 = 0x090A;
constexpr uint32_t kRegCpuPll = 0x0910;
constexpr uint32_t kRegVsync = 0x1182;
constexpr uint32_t kRegVsyncPolarity = 0x2920;
constexpr uint32_t kRegDisplayLowA = 0x2912;
constexpr uint32_t kRegDisplayLowB = 0x290E;
constexpr uint32_t kRegDisplayHighA = 0x2914;
constexpr uint32_t kRegDisplayHighB = 0x2910;

constexpr uint16_t kPllSetUp = 0x5904;  // 238.4 MHz
constexpr uint16_t kPllExit = 0x4904;   // 199.1 MHz

// Maps `size` bytes at physical `phys` through the "/dev/mem" descriptor. The
// set-up cannot go on without its views, so a failure stops the program.
void* map_physical(uint32_t phys, uint32_t size) {
  void* p = console::dev_mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, theUpperMemFd,
                              static_cast<off_t>(phys));
  ENGINE_ASSERT(p != MAP_FAILED);
  return p;
}

// Writes a display start address: each half to its first register, then the
// value read back from it to the second.
void write_display_address(uint32_t phys) {
  console::reg16_write(theSocRegs, kRegDisplayLowA, static_cast<uint16_t>(phys & 0xFFFFu));
  console::reg16_write(theSocRegs, kRegDisplayLowB, console::reg16_read(theSocRegs, kRegDisplayLowA));
  console::reg16_write(theSocRegs, kRegDisplayHighA, static_cast<uint16_t>(phys >> 16));
  console::reg16_write(theSocRegs, kRegDisplayHighB, console::reg16_read(theSocRegs, kRegDisplayHighA));
}

// Waits for the vertical-sync level: bit 4 of 0x1182 at 0 when the polarity
// bit is set, at 1 otherwise. No wait when the level is already there.
void wait_vsync() {
  const uint16_t wanted = theVsyncPolarity != 0 ? 0 : 0x10;
  while ((console::reg16_read(theSocRegs, kRegVsync) & 0x10) != wanted) {
    blitter_pause();
  }
}

// Field masks of an Rgb565 pixel.
constexpr uint32_t kRed = 0xF800, kGreen = 0x07E0, kBlue = 0x001F;

}  // namespace

// ---- Pixel writers ----

void store_pixel(Rgb565* dst, Rgb565 colour) { *dst = colour; }

void blend_pixel(Rgb565* dst, Rgb565 colour) {
  // -a weights the colour, a + 256 the old pixel.
  const uint32_t ws = static_cast<uint32_t>(-theScreen.alpha);
  const uint32_t wd = static_cast<uint32_t>(theScreen.alpha + 256);
  const uint32_t s = colour, d = *dst;
  uint32_t out = 0;
  for (uint32_t m : {kRed, kGreen, kBlue}) {
    out |= (((s & m) * ws >> 8) + ((d & m) * wd >> 8)) & m;
  }
  *dst = static_cast<Rgb565>(out);
}

void add_pixel_saturated(Rgb565* dst, Rgb565 colour) {
  const uint32_t a = static_cast<uint32_t>(theScreen.alpha);
  const uint32_t s = colour, d = *dst;
  uint32_t out = 0;
  for (uint32_t m : {kRed, kGreen, kBlue}) {
    const uint32_t v = (d & m) + ((s & m) * a >> 8);
    out |= v > m ? m : (v & m);
  }
  *dst = static_cast<Rgb565>(out);
}

// ---- Set-up and shutdown ----

void Gp2xScreen::init(int handle_, int width_, int height_, uint8_t rotated_) {
  // A renderer left from an earlier set-up is closed first: closing it also
  // closes the "/dev/mem" descriptor, which the mappings below need.
  if (draw_pixels != nullptr) {
    gl_stop_renderer();
    draw_pixels = nullptr;
  }
  UpperInit();
  handle = handle_;
  rotated = rotated_;
  width = width_;
  height = height_;
  pixel_count = width_ * height_;
  clip_x = 0;
  clip_y = 0;
  clip_w = width_;
  clip_h = height_;
  display_pixels = nullptr;

  theSocRegs = map_physical(console::kSocRegsPhys, console::kSocRegsSize);
  theVsyncPolarity = console::reg16_read(theSocRegs, kRegVsyncPolarity) & 0x40;
  theBlitterRegs = map_physical(console::kBlitterRegsPhys, console::kBlitterRegsSize);
  std::printf("Got blitter at: %p\n", const_cast<void*>(theBlitterRegs));

  theSavedSocRegs[0] = console::reg16_read(theSocRegs, kRegClockEnable);
  theSavedSocRegs[1] = console::reg16_read(theSocRegs, kRegClockEnable2);
  console::reg16_write(theSocRegs, kRegClockEnable2, 0xFFFF);
  console::reg16_write(theSocRegs, kRegClockEnable,
                       static_cast<uint16_t>(console::reg16_read(theSocRegs, kRegClockEnable) | 0x0400));

  display_pixels = static_cast<Rgb565*>(map_physical(kFrontBufferPhys, kFrameBytes));
  if (theBackBufferView == nullptr) {
    theBackBufferView = static_cast<Rgb565*>(map_physical(kBackBufferPhys, kFrameBytes));
  }

  console::reg16_write(theSocRegs, kRegCpuPll, kPllSetUp);
  write_display_address(kFrontBufferPhys);

  theDrawBufferPhys = kBackBufferPhys;
  theDisplayBufferPhys = kFrontBufferPhys;
  draw_pixels = theBackBufferView;

  blitter_start_dummy(kFrontBufferPhys, false);
  std::puts("dummy blit");
  blitter_wait_idle();
  std::puts("clear bb");
  clear();
  std::printf("BackBuffer is %p (virtual)\n", static_cast<void*>(draw_pixels));

  gl_start_renderer(width, height, draw_pixels);
  flush_caches();
}

Gp2xScreen::~Gp2xScreen() {
  if (theSocRegs == nullptr) return;  // never set up: nothing to restore
  if (draw_pixels != nullptr) {
    gl_stop_renderer();
    draw_pixels = nullptr;
  }
  std::printf("Cleaning up...");
  console::reg16_write(theSocRegs, kRegClockEnable, theSavedSocRegs[0]);
  console::reg16_write(theSocRegs, kRegClockEnable2, theSavedSocRegs[1]);
  blitter_wait_idle();
  console::reg16_write(theSocRegs, kRegCpuPll, kPllExit);
  UpperClose();
}

// ---- Flipping ----

void Gp2xScreen::swap() {
  const uint32_t phys = theDrawBufferPhys;
  theDrawBufferPhys = theDisplayBufferPhys;
  theDisplayBufferPhys = phys;
  Rgb565* view = draw_pixels;
  draw_pixels = display_pixels;
  display_pixels = view;
  wait_vsync();
  write_display_address(theDisplayBufferPhys);
}

void Gp2xScreen::flip() {
  swap();
  writer = store_pixel;
  alpha = 0;
  gl_set_colour_buffer(draw_pixels);
}

void Gp2xScreen::unflip() {
  if (theDisplayBufferPhys != kFrontBufferPhys) swap();
}

// ---- Drawing ----

void Gp2xScreen::clear() {
  BlitterOp op;
  op.dst_control = kBlitDstControl16;
  op.dst_addr = theDrawBufferPhys;
  op.dst_stride = kFrameStride;
  op.pattern_control = kBlitPatternSolid;
  op.has_pattern_colours = true;
  op.pattern_colour = 0;
  op.size = static_cast<uint32_t>(kFrameWidth) | static_cast<uint32_t>(kFrameHeight) << 16;
  op.operation = kBlitOpClear;
  blitter_run(op);
}

void Gp2xScreen::set_alpha(int a) {
  int32_t v = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(a) & 0xFFFFu));
  if (v > 255) v = 255;
  if (v < -255) v = -255;
  alpha = v;
  writer = v == 0 ? store_pixel : (v < 0 ? blend_pixel : add_pixel_saturated);
}

void Gp2xScreen::fill_rect(int x_, int y_, int w_, int h_, Rgb565 colour) {
  // 64-bit, so far-off arguments cannot overflow.
  int64_t x = x_, y = y_, w = w_, h = h_;
  if (w < 0) {
    x += w;
    w = -w;
  }
  if (h < 0) {
    y += h;
    h = -h;
  }
  if (x < 0) {
    w += x;
    x = 0;
  }
  if (y < 0) {
    h += y;
    y = 0;
  }
  const int64_t sx = x + clip_x, sy = y + clip_y;
  if (sx + w > static_cast<int64_t>(clip_x) + clip_w) w = static_cast<int64_t>(clip_x) + clip_w - sx;
  if (sy + h > static_cast<int64_t>(clip_y) + clip_h) h = static_cast<int64_t>(clip_y) + clip_h - sy;
  if (width <= 0 || height <= 0 || w <= 0 || h <= 0) return;

  if (alpha == 0) {
    const uint32_t addr = theDrawBufferPhys + static_cast<uint32_t>(sy) * kFrameStride +
                          static_cast<uint32_t>(sx) * 2;
    BlitterOp op;
    op.dst_control = kBlitDstControl16 | blitter_odd_bit(addr);
    op.dst_addr = addr & ~3u;
    op.dst_stride = kFrameStride;
    op.has_source = true;
    op.src_control = 0;
    op.pattern_control = kBlitPatternSolid;
    op.has_pattern_colours = true;
    op.pattern_colour = colour;
    op.size = static_cast<uint32_t>(w) | static_cast<uint32_t>(h) << 16;
    op.operation = kBlitOpFill;
    blitter_run(op);
    return;
  }
  const PixelWriter put = writer;
  Rgb565* row = draw_pixels + sy * width + sx;
  for (int64_t r = 0; r < h; ++r) {
    Rgb565* p = row;
    int64_t n = w;
    for (; n >= 4; n -= 4, p += 4) {
      put(p, colour);
      put(p + 1, colour);
      put(p + 2, colour);
      put(p + 3, colour);
    }
    for (; n > 0; --n, ++p) put(p, colour);
    row += width;
  }
}

namespace {

// Writes `n` pixels from `p` on, `step` pixels apart, in that order; the
// plain store writer is inlined.
void write_run(Rgb565* p, int64_t step, int64_t n, PixelWriter put, Rgb565 colour) {
  if (put == store_pixel) {
    for (; n > 0; --n, p += step) *p = colour;
  } else {
    for (; n > 0; --n, p += step) put(p, colour);
  }
}

}  // namespace

void Gp2xScreen::draw_line(int x1, int y1, int x2, int y2, Rgb565 colour) {
  // Error terms in 64 bits: the differences of two ints fit, their doubles too.
  const int64_t dx = x2 > x1 ? int64_t{x2} - x1 : int64_t{x1} - x2;
  const int64_t dy = y2 > y1 ? int64_t{y2} - y1 : int64_t{y1} - y2;
  const int64_t stx = x2 > x1 ? 1 : (x2 < x1 ? -1 : 0);
  const int64_t sty = y2 > y1 ? 1 : (y2 < y1 ? -1 : 0);
  const int64_t w = width, h = height;
  const PixelWriter put = writer;
  auto visible = [&](int64_t px, int64_t py) { return px >= 0 && px < w && py >= 0 && py < h; };
  if (dx == 0 && dy == 0) {
    const int64_t px = int64_t{x1} + clip_x, py = int64_t{y1} + clip_y;
    if (visible(px, py)) put(draw_pixels + py * w + px, colour);
    return;
  }
  if (dx == 0 || dy == 0) {
    // Horizontal or vertical: the visible points are one run, from the first
    // end towards the second.
    const bool across = dy == 0;
    const int64_t fixed = across ? int64_t{y1} + clip_y : int64_t{x1} + clip_x;
    if (fixed < 0 || fixed >= (across ? h : w)) return;
    const int64_t limit = across ? w : h;
    const int64_t from = across ? int64_t{x1} + clip_x : int64_t{y1} + clip_y;
    const int64_t to = across ? int64_t{x2} + clip_x : int64_t{y2} + clip_y;
    const int64_t step = to > from ? 1 : -1;
    const int64_t first = step > 0 ? std::max<int64_t>(from, 0) : std::min<int64_t>(from, limit - 1);
    const int64_t last = step > 0 ? std::min<int64_t>(to, limit - 1) : std::max<int64_t>(to, 0);
    const int64_t n = (last - first) * step + 1;
    if (n <= 0) return;
    Rgb565* start = across ? draw_pixels + fixed * w + first : draw_pixels + first * w + fixed;
    write_run(start, across ? step : step * w, n, put, colour);
    return;
  }
  // Bresenham along the major axis (x when dx > dy), in screen coordinates.
  const bool x_major = dx > dy;
  const int64_t major_d = x_major ? dx : dy, minor_d = x_major ? dy : dx;
  const int64_t major_step = x_major ? stx : sty, minor_step = x_major ? sty : stx;
  const int64_t major_limit = x_major ? w : h, minor_limit = x_major ? h : w;
  int64_t major = x_major ? int64_t{x1} + clip_x : int64_t{y1} + clip_y;
  int64_t minor = x_major ? int64_t{y1} + clip_y : int64_t{x1} + clip_x;

  // The points before the major coordinate reaches the screen are invisible:
  // jump over them. After k steps the minor axis has moved m = ceil(A / d - 1/2)
  // times (A = minor_d * k, d = major_d), which is what the error term encodes.
  int64_t k = 0;
  if (major_step > 0 && major < 0) k = -major;
  if (major_step < 0 && major >= major_limit) k = major - (major_limit - 1);
  if (k > major_d) return;
  const uint64_t a = static_cast<uint64_t>(minor_d) * static_cast<uint64_t>(k);
  const int64_t q = static_cast<int64_t>(a / static_cast<uint64_t>(major_d));
  const int64_t r = static_cast<int64_t>(a % static_cast<uint64_t>(major_d));
  const int64_t b = 2 * r > major_d ? 1 : 0;
  int64_t err = 2 * minor_d - major_d + 2 * (r - b * major_d);
  major += major_step * k;
  minor += minor_step * (q + b);

  auto walk = [&](auto plot) {
    for (int64_t i = k; i <= major_d; ++i) {
      // Both coordinates move one way only: once one has left the screen in
      // its direction of travel, no later point can be visible.
      if ((major_step > 0 && major >= major_limit) || (major_step < 0 && major < 0) ||
          (minor_step > 0 && minor >= minor_limit) || (minor_step < 0 && minor < 0)) {
        break;
      }
      const int64_t px = x_major ? major : minor, py = x_major ? minor : major;
      if (visible(px, py)) plot(draw_pixels + py * w + px);
      if (err >= 1) {
        minor += minor_step;
        err += 2 * minor_d - 2 * major_d;
      } else {
        err += 2 * minor_d;
      }
      major += major_step;
    }
  };
  if (put == store_pixel) {
    walk([colour](Rgb565* p) { *p = colour; });
  } else {
    walk([put, colour](Rgb565* p) { put(p, colour); });
  }
}

void Gp2xScreen::size(int* w, int* h) const {
  *w = rotated ? height : width;
  *h = rotated ? width : height;
}

Rgb565 Gp2xScreen::get_pixel(int x, int y) {
  const int64_t px = int64_t{x} + clip_x, py = int64_t{y} + clip_y;
  if (draw_pixels == nullptr || px < 0 || px >= width || py < 0 || py >= height) {
    theLastPixelAddress = nullptr;
    return 0;
  }
  theLastPixelAddress = draw_pixels + py * width + px;
  return *theLastPixelAddress;
}

// ---- Clock and rotation ----

uint16_t cpu_clock_pll(int mhz) {
  const int64_t m = static_cast<int64_t>(mhz) * 3000000 / 7372800 - 8;
  return static_cast<uint16_t>((static_cast<uint64_t>(m) << 8) | 0x04);
}

void set_cpu_clock(int mhz) { console::reg16_write(theSocRegs, kRegCpuPll, cpu_clock_pll(mhz)); }

namespace {
Rgb565 theRotateBuffer[kFrameWidth * kFrameHeight];
}

void copy_screen_rotated(Rgb565* pixels, int width, int height) {
  if (pixels == nullptr || width <= 0 || height <= 0) return;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  const bool fits = width == kFrameWidth && height == kFrameHeight;
  Rgb565* tmp = fits ? theRotateBuffer : new Rgb565[n];
  for (size_t i = 0; i < n; ++i) tmp[i] = pixels[i];
  // Source (x, y) goes to column height - 1 - y, row x of a height-wide image.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      pixels[static_cast<size_t>(x) * height + (height - 1 - y)] = tmp[static_cast<size_t>(y) * width + x];
    }
  }
  if (!fits) delete[] tmp;
}
