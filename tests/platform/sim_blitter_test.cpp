// The simulated blitter: each operation pixel by pixel, the odd-pixel bits,
// the busy protocol and the recorded protocol errors.
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <vector>

#include "platform/console.h"
#include "platform/sim/sim_control.h"

namespace {

// Drives the simulated blitter through its registers and compares the simulated memory with what
// each operation should have drawn. A test fills in a Blit, start() writes it to the registers
// with the start bit last, and the pixels are then read straight from memory, bypassing the
// blitter. SetUp resets the simulator, maps the registers and paints both images. Tests with
// several cases call it again before each one, so that pixels, errors and poll counts do not carry
// over.
constexpr uint32_t kSrc = 0x2100000;  // source image, rows of kSrcStride bytes
constexpr uint32_t kSrcStride = 64;
constexpr uint32_t kDst = 0x3101000;  // a frame buffer, rows of 640 bytes
constexpr uint32_t kDstStride = 640;

// The defaults describe a plain copy from kSrc to kDst, so a test sets only what differs. Width
// and height start at zero and must be set for anything to be drawn.
struct Blit {
  uint32_t dst_control = 0x20, dst = kDst, dst_stride = kDstStride;
  uint32_t src_control = 0x1A0, src = kSrc, src_stride = kSrcStride;
  uint32_t pattern_control = 0, colour = 0;
  uint32_t width = 0, height = 0, operation = 0x7CC;
};

class SimBlitter : public ::testing::Test {
 protected:
  // The reset has to come before the mapping and the painting, which set up the state the tests
  // start from. The descriptor can be closed at once because the mapping does not depend on it.
  void SetUp() override {
    sim::reset();
    int fd = console::dev_open("/dev/mem", O_RDWR);
    regs_ = console::dev_mmap(nullptr, console::kBlitterRegsSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                              console::kBlitterRegsPhys);
    ASSERT_NE(regs_, MAP_FAILED);
    console::dev_close(fd);
    // Source pixels: value = 0x1000 + row * 0x100 + column; destination: 0xEEEE.
    for (uint32_t y = 0; y < 16; ++y)
      for (uint32_t x = 0; x < kSrcStride / 2; ++x) pixel(kSrc, kSrcStride, x, y) = uint16_t(0x1000 + y * 0x100 + x);
    for (uint32_t y = 0; y < 16; ++y)
      for (uint32_t x = 0; x < 64; ++x) pixel(kDst, kDstStride, x, y) = 0xEEEE;
  }

  // Returns a reference into the simulated memory, so it serves for both painting and checking.
  // Pixels are two bytes wide: (4, 3) in the destination is 0x3101000 + 3 * 640 + 8 = 0x3101788.
  static uint16_t& pixel(uint32_t base, uint32_t stride, uint32_t x, uint32_t y) {
    return *reinterpret_cast<uint16_t*>(sim::phys_to_host(base + y * stride + x * 2, 2));
  }

  void write(uint32_t offset, uint32_t value) { console::reg32_write(regs_, offset, value); }
  uint32_t read(uint32_t offset) { return console::reg32_read(regs_, offset); }

  // Writing 1 to 0x34 starts the operation with the values held at that moment, so it must follow
  // all the others. A size of 5 by 3 is written as 0x30005.
  void start(const Blit& b) {
    write(0x00, b.dst_control);
    write(0x04, b.dst);
    write(0x08, b.dst_stride);
    write(0x0C, b.src_control);
    write(0x10, b.src);
    write(0x14, b.src_stride);
    write(0x20, b.pattern_control);
    write(0x24, b.colour);
    write(0x28, b.colour);
    write(0x2C, b.width | b.height << 16);
    write(0x30, b.operation);
    write(0x34, 1);
  }

  void wait_idle() {
    while (read(0x34) & 1) {
    }
  }

  volatile void* regs_ = nullptr;
};

TEST_F(SimBlitter, CopiesHonourTheOddPixelBitsAndTheColourKey) {
  // Source rectangle at (sx, 2), destination at (dx, 3), 5 by 3 pixels.
  struct Case {
    // The unkeyed cases cover the four combinations of even and odd start columns, since each side
    // has its own odd-pixel bit.
    uint32_t sx, dx;
    bool keyed;
  } cases[] = {{2, 4, false}, {3, 4, false}, {2, 5, false}, {3, 7, false}, {2, 4, true}, {3, 5, true}};
  for (const Case& c : cases) {
    // Repaints the images, since the previous case has drawn into the destination.
    SetUp();
    // For sx = 2 the key is 0x1303, the value painted at column 3 of source row 3. Just one pixel
    // of the rectangle matches it and must keep the destination's 0xEEEE.
    const uint16_t key = uint16_t(0x1000 + 3 * 0x100 + c.sx + 1);  // one pixel of the middle row
    Blit b;
    // Addresses are given in whole 4-byte words, which hold two pixels. For sx = 3 the byte
    // address 0x2100086 is rounded down to 0x2100084, and bit 0x10 of the control word tells the
    // blitter to begin at the second pixel of that word.
    b.src = (kSrc + 2 * kSrcStride + c.sx * 2) & ~3u;
    b.src_control = 0x1A0 | ((c.sx & 1) ? 0x10 : 0);
    b.dst = (kDst + 3 * kDstStride + c.dx * 2) & ~3u;
    b.dst_control = 0x20 | ((c.dx & 1) ? 0x10 : 0);
    b.width = 5;
    b.height = 3;
    // The keyed copy carries the key in the upper 16 bits of the operation: key 0x1303 gives
    // 0x13030FCC.
    b.operation = c.keyed ? (uint32_t(key) << 16) + 0xFCC : 0x7CC;
    start(b);
    wait_idle();
    // The area checked is larger than the rectangle, so a pixel written outside it is caught as
    // well.
    for (uint32_t y = 0; y < 8; ++y) {
      for (uint32_t x = 0; x < 16; ++x) {
        uint16_t expected = 0xEEEE;
        if (y >= 3 && y < 6 && x >= c.dx && x < c.dx + 5) {
          const uint16_t s = pixel(kSrc, kSrcStride, c.sx + (x - c.dx), 2 + (y - 3));
          if (!c.keyed || s != key) expected = s;
        }
        ASSERT_EQ(pixel(kDst, kDstStride, x, y), expected)
            << "sx " << c.sx << " dx " << c.dx << " keyed " << c.keyed << " at " << x << "," << y;
      }
    }
    EXPECT_TRUE(sim::blitter_errors().empty());
  }
}

TEST_F(SimBlitter, FillAndClearWriteThePatternColourDummyWritesNothing) {
  struct Case {
    // The rows are two fills, a clear and the dummy operation. The clear has colour 0, so the same
    // comparison with c.colour serves for it, while the dummy has a colour that must not appear.
    uint32_t operation, colour, dx, width, height;
  } cases[] = {{0x7F0, 0xF81F, 2, 4, 2}, {0x7F0, 0x07E0, 3, 1, 3}, {0x3F0, 0, 1, 6, 1}, {0x3AA, 0x1234, 0, 8, 1}};
  for (const Case& c : cases) {
    SetUp();
    Blit b;
    b.dst = (kDst + kDstStride + c.dx * 2) & ~3u;
    b.dst_control = 0x20 | ((c.dx & 1) ? 0x10 : 0);
    b.src_control = 0;
    b.pattern_control = 0x30;
    b.colour = c.colour;
    b.width = c.width;
    b.height = c.height;
    b.operation = c.operation;
    // The pixels are compared without waiting for idle, so the drawing has to be complete when the
    // start write returns. The busy bit is a matter of status polls alone.
    start(b);
    const bool writes = c.operation != 0x3AA;
    for (uint32_t y = 0; y < 6; ++y)
      for (uint32_t x = 0; x < 12; ++x) {
        const bool inside = writes && y >= 1 && y < 1 + c.height && x >= c.dx && x < c.dx + c.width;
        ASSERT_EQ(pixel(kDst, kDstStride, x, y), inside ? c.colour : 0xEEEE)
            << std::hex << "op " << c.operation << " at " << std::dec << x << "," << y;
      }
  }
  EXPECT_TRUE(sim::blitter_errors().empty());
}

TEST_F(SimBlitter, OverlappingCopyWithinOneRowKeepsTheSource) {
  Blit b;
  b.src = kDst;
  b.src_stride = kDstStride;
  // Columns 0 to 5 go to columns 2 to 7. A copy storing pixel by pixel from the left would read
  // its own output from the third pixel on and give 0, 1, 0, 1, 0, 1 in place of 0 to 5.
  b.dst = kDst + 4;  // two pixels to the right, overlapping
  for (uint32_t x = 0; x < 8; ++x) pixel(kDst, kDstStride, x, 0) = uint16_t(x);
  b.width = 6;
  b.height = 1;
  start(b);
  for (uint32_t x = 0; x < 6; ++x) EXPECT_EQ(pixel(kDst, kDstStride, x + 2, 0), x);
}

TEST_F(SimBlitter, RegistersAreLatchedAtStartAndLogged) {
  // With two busy polls, and no status read after the start, the operation still counts as running
  // when the registers are rewritten.
  sim::set_blitter_busy_polls(2);
  Blit b;
  b.width = 2;
  b.height = 1;
  start(b);
  // Reprogramming while busy does not change the running operation.
  write(0x2C, 0x10008);
  write(0x30, 0x3AA);
  ASSERT_EQ(sim::blit_log().size(), 1u);
  const sim::BlitRecord& r = sim::blit_log()[0];
  // The record is indexed by register offset divided by 4 and holds the values at the start. The
  // live register read further down returns the new 0x10008, so the two must be separate copies.
  EXPECT_EQ(r.regs[0x2C / 4], 2u | 1u << 16);
  EXPECT_EQ(r.regs[0x30 / 4], 0x7CCu);
  EXPECT_EQ(r.regs[0x04 / 4], kDst);
  EXPECT_EQ(r.regs[0x0C / 4], 0x1A0u);
  EXPECT_EQ(r.regs[0x34 / 4], 1u);
  EXPECT_EQ(read(0x2C), 0x10008u);
  sim::clear_blit_log();
  EXPECT_TRUE(sim::blit_log().empty());
}

TEST_F(SimBlitter, BusyReadsOneForTheSetNumberOfPolls) {
  for (int polls : {0, 1, 3}) {
    SetUp();
    sim::set_blitter_busy_polls(polls);
    // Polls are counted from a start, so a status read before it shows idle and uses none of them
    // up.
    EXPECT_EQ(read(0x34) & 1, 0u);
    // A default Blit has no area, yet it goes through the same busy sequence as a real one.
    start(Blit{});
    for (int i = 0; i < polls; ++i) EXPECT_EQ(read(0x34) & 1, 1u) << "poll " << i << " of " << polls;
    // The second idle read shows that the count stops at zero and does not begin again.
    EXPECT_EQ(read(0x34) & 1, 0u);
    EXPECT_EQ(read(0x34) & 1, 0u);
  }
}

TEST_F(SimBlitter, ProtocolErrorsAreRecordedAndNothingIsDrawn) {
  struct Case {
    const char* what;
    Blit blit;
    bool while_busy;
    const char* error;
  };
  // A valid fill at kDst from which the other cases are made, each altered so that it is refused
  // for one reason. Its colour 0x1111 would show in the first row if it were drawn.
  Blit busy_fill;
  busy_fill.operation = 0x7F0;
  busy_fill.colour = 0x1111;
  busy_fill.width = 4;
  busy_fill.height = 1;
  Blit unknown = busy_fill;
  unknown.operation = 0x7F1;
  Blit high_bits = busy_fill;
  high_bits.operation = 0x127F0;  // only the keyed copy carries a key
  Blit dst_out = busy_fill;
  // Eight pixels take 16 bytes, so the row would end at 0x4000008, eight bytes beyond the end. The
  // error names the address where the row starts.
  dst_out.dst = 0x3FFFFF8;  // the row runs past the end of memory
  dst_out.width = 8;
  Blit dst_low = busy_fill;
  dst_low.dst = 0x1000000;
  Blit src_out = busy_fill;
  src_out.operation = 0x7CC;
  // The first two rows lie inside memory. The expected error gives the address of the failing row
  // and not the one in the source register.
  src_out.src = 0x3FFFF00;
  src_out.src_stride = 0x80;
  src_out.height = 3;  // the third row starts at 0x4000000
  Case cases[] = {
      {"start while busy", busy_fill, true, "start while busy"},
      {"unknown operation", unknown, false, "unknown operation 0x7F1"},
      {"fill with a key", high_bits, false, "unknown operation 0x127F0"},
      {"destination past the end", dst_out, false, "address outside memory 0x03FFFFF8"},
      {"destination below upper memory", dst_low, false, "address outside memory 0x01000000"},
      {"source past the end", src_out, false, "address outside memory 0x04000000"},
  };
  for (const Case& c : cases) {
    SetUp();
    sim::set_blitter_busy_polls(5);
    if (c.while_busy) {
      Blit dummy;
      // The dummy operation keeps the blitter busy without drawing, so the check for untouched
      // pixels holds for this case too.
      dummy.operation = 0x3AA;
      dummy.width = 8;
      dummy.height = 1;
      start(dummy);
    }
    start(c.blit);
    // The size is asserted before the first entry is read, and it also shows that one bad start
    // leaves one message.
    ASSERT_EQ(sim::blitter_errors().size(), 1u) << c.what;
    EXPECT_EQ(sim::blitter_errors()[0], c.error) << c.what;
    for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(pixel(kDst, kDstStride, x, 0), 0xEEEE) << c.what;
  }
}

}  // namespace
