// The MMSP2 blitter as the screen uses it: one operation at a time, each
// followed by the 8 by 1 dummy blit that the hardware needs after it.
#pragma once

#include <cstdint>

// Register offsets (32-bit registers from 0xE0020000).
constexpr uint32_t kBlitDstControl = 0x00;
constexpr uint32_t kBlitDstAddr = 0x04;
constexpr uint32_t kBlitDstStride = 0x08;
constexpr uint32_t kBlitSrcControl = 0x0C;
constexpr uint32_t kBlitSrcAddr = 0x10;
constexpr uint32_t kBlitSrcStride = 0x14;
constexpr uint32_t kBlitPatternControl = 0x20;
constexpr uint32_t kBlitPatternColour0 = 0x24;
constexpr uint32_t kBlitPatternColour1 = 0x28;
constexpr uint32_t kBlitSize = 0x2C;
constexpr uint32_t kBlitOperation = 0x30;
constexpr uint32_t kBlitStart = 0x34;

// Register values.
constexpr uint32_t kBlitDstControl16 = 0x20;     // 16-bit destination
constexpr uint32_t kBlitDstControlDummy = 0x60;
constexpr uint32_t kBlitSrcControlCopy = 0x1A0;
constexpr uint32_t kBlitSrcControlDummy = 0x100;
constexpr uint32_t kBlitOddPixel = 0x10;         // first pixel is the upper halfword
constexpr uint32_t kBlitPatternSolid = 0x30;
constexpr uint32_t kBlitOpCopy = 0x7CC;
constexpr uint32_t kBlitOpKeyedCopy = 0xFCC;     // plus key << 16
constexpr uint32_t kBlitOpFill = 0x7F0;
constexpr uint32_t kBlitOpClear = 0x3F0;
constexpr uint32_t kBlitOpDummy = 0x3AA;
constexpr uint32_t kBlitDummySize = 0x10008;     // 8 by 1

// The registers of one operation; the optional groups are written only when set.
struct BlitterOp {
  uint32_t dst_control = 0;
  uint32_t dst_addr = 0;
  uint32_t dst_stride = 0;
  bool has_source = false;          // source control (and address and stride below)
  uint32_t src_control = 0;
  bool has_source_addr = false;
  uint32_t src_addr = 0;
  uint32_t src_stride = 0;
  uint32_t pattern_control = 0;
  bool has_pattern_colours = false;
  uint32_t pattern_colour = 0;      // written to both colour registers
  uint32_t size = 0;                // width | height << 16
  uint32_t operation = 0;
};

// The odd-pixel bit of a control register for the pixel at physical `addr`:
// set when the pixel is the upper halfword of its 4-byte word.
constexpr uint32_t blitter_odd_bit(uint32_t addr) { return (addr & 2u) != 0 ? kBlitOddPixel : 0; }

// A short pause between two polls of a busy flag.
void blitter_pause();
// Polls until the blitter is idle.
void blitter_wait_idle();
// Writes the operation's registers, waits for the previous operation, starts
// it, then programs the dummy blit on the displayed buffer, waits for the
// operation to finish and starts the dummy.
void blitter_run(const BlitterOp& op);
// Programs and starts the dummy blit on `phys` (the source address register
// too when `with_source`), after waiting for the blitter.
void blitter_start_dummy(uint32_t phys, bool with_source);
