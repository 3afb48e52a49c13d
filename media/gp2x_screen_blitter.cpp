// Blitter protocol and the image copies of the GP2X screen.
#include "media/gp2x_screen_blitter.h"

#include "media/gp2x_screen.h"
#include "platform/console.h"

namespace {

// Turns copy requests into register writes for the blitter and keeps processor and blitter in
// step. Both image copies go through copy, which computes physical addresses, packs them into a
// BlitterOp and hands it to blitter_run. That call returns with its own operation finished but the
// trailing dummy possibly still running, so the next start must wait for idle first. The draw and
// display buffer addresses are shared with the rest of the screen code and are read anew on each
// call.
void write_reg(uint32_t offset, uint32_t value) { console::reg32_write(theBlitterRegs, offset, value); }

bool blitter_busy() { return (console::reg32_read(theBlitterRegs, kBlitStart) & 1u) != 0; }

// The stride registers are not written here, so they keep the values of the last operation.
void program_dummy(uint32_t phys, bool with_source) {
  write_reg(kBlitDstControl, kBlitDstControlDummy);
  write_reg(kBlitDstAddr, phys);
  write_reg(kBlitSrcControl, kBlitSrcControlDummy);
  if (with_source) write_reg(kBlitSrcAddr, phys);
  write_reg(kBlitPatternControl, 0);
  write_reg(kBlitSize, kBlitDummySize);
  write_reg(kBlitOperation, kBlitOpDummy);
}

void copy(uint32_t src_phys, int src_x, int src_y, int src_stride, int dst_x, int dst_y, int width,
          int height, uint32_t operation) {
  // Addresses are split into a 4-byte word and an odd-pixel bit. At (3, 2) the offset is 2 * 640 +
  // 3 * 2 = 1286, so the word offset is 1284 and the odd bit is set.
  const uint32_t dst = theDrawBufferPhys + static_cast<uint32_t>(dst_y) * kFrameStride +
                       static_cast<uint32_t>(dst_x) * 2u;
  const uint32_t src = src_phys + static_cast<uint32_t>(src_y) * static_cast<uint32_t>(src_stride) +
                       static_cast<uint32_t>(src_x) * 2u;
  BlitterOp op;
  op.dst_control = kBlitDstControl16 | blitter_odd_bit(dst);
  op.dst_addr = dst & ~3u;
  op.dst_stride = kFrameStride;
  op.has_source = true;
  op.src_control = kBlitSrcControlCopy | blitter_odd_bit(src);
  op.has_source_addr = true;
  op.src_addr = src & ~3u;
  op.src_stride = static_cast<uint32_t>(src_stride);
  op.pattern_control = 0;
  op.size = static_cast<uint32_t>(width) | static_cast<uint32_t>(height) << 16;
  op.operation = operation;
  blitter_run(op);
}

}  // namespace

void blitter_pause() {
  // The empty asm keeps the compiler from removing the loop.
  for (int i = 0; i < 4; ++i) asm volatile("" ::: "memory");
}

void blitter_wait_idle() {
  while (blitter_busy()) blitter_pause();
}

void blitter_start_dummy(uint32_t phys, bool with_source) {
  program_dummy(phys, with_source);
  blitter_wait_idle();
  write_reg(kBlitStart, 1);
}

void blitter_run(const BlitterOp& op) {
  write_reg(kBlitDstControl, op.dst_control);
  write_reg(kBlitDstAddr, op.dst_addr);
  write_reg(kBlitDstStride, op.dst_stride);
  if (op.has_source) write_reg(kBlitSrcControl, op.src_control);
  if (op.has_source_addr) {
    write_reg(kBlitSrcAddr, op.src_addr);
    write_reg(kBlitSrcStride, op.src_stride);
  }
  write_reg(kBlitPatternControl, op.pattern_control);
  if (op.has_pattern_colours) {
    write_reg(kBlitPatternColour0, op.pattern_colour);
    write_reg(kBlitPatternColour1, op.pattern_colour);
  }
  write_reg(kBlitSize, op.size);
  write_reg(kBlitOperation, op.operation);
  blitter_wait_idle();  // the dummy of the operation before
  write_reg(kBlitStart, 1);
  // The dummy's registers are loaded while the operation runs, but its start must wait until that
  // operation has finished.
  program_dummy(theDisplayBufferPhys, true);
  blitter_wait_idle();  // this operation
  write_reg(kBlitStart, 1);
}

void blit_copy(uint32_t src_phys, int src_x, int src_y, int src_stride, int dst_x, int dst_y, int width,
               int height) {
  copy(src_phys, src_x, src_y, src_stride, dst_x, dst_y, width, height, kBlitOpCopy);
}

void blit_copy_keyed(uint32_t src_phys, int src_x, int src_y, int src_stride, int dst_x, int dst_y,
                     int width, int height, Rgb565 key) {
  // The key fills the upper halfword: 0xF81F gives 0xF81F0FCC.
  copy(src_phys, src_x, src_y, src_stride, dst_x, dst_y, width, height,
       (static_cast<uint32_t>(key) << 16) + kBlitOpKeyedCopy);
}

void flush_caches() {
  console::cache_drain_write_buffer();
  for (uint32_t segment = 0; segment < 8; ++segment) {
    for (uint32_t index = 0; index < 64; ++index) {
      // Walks all 512 lines by segment and index; the last operand is 63 << 26 | 7 << 5 =
      // 0xFC0000E0.
      console::cache_clean_invalidate_dline(index << 26 | segment << 5);
    }
  }
  // Must follow the cleaning loop, since invalidating discards data not yet written back.
  console::cache_invalidate_all();
}
