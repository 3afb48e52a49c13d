/*
 * Checks the storage under the renderer: render targets, the context they share, colour and depth
 * buffers, clearing, image export and the upper memory allocator. The fixture hands over a running
 * renderer with one target on the back buffer, and the tests then change it through GL calls or
 * directly through the record in context()->zbuffer. Results are read back from raw memory, so
 * exact pixel values, line sizes and block counts are part of what is fixed here. Paths that end
 * the program run as exit tests, in a child process that leaves the renderer of the parent
 * untouched.
 */
#include "fixelgl/render_target.h"

#include <gtest/gtest.h>

#include <vector>

#include "fixelgl/gl.h"
#include "fixelgl/memory.h"
#include "fixelgl/zbuffer.h"
#include "memory/upper_memory.h"
#include "platform/sim/sim_control.h"
#include "fixelgl/support/renderer_fixture.h"

namespace {

using RenderTargetTest = RendererTest;

bool in_upper_memory(const void* p) { return GetUpperSize(const_cast<void*>(p)) >= 0; }

TEST_F(RenderTargetTest, StartBuildsOneTargetOnTheBackBuffer) {
  ASSERT_NE(theRenderTarget, nullptr);
  EXPECT_EQ(theRenderTarget->count, 1);
  EXPECT_EQ(theRenderTarget->width, 320);
  EXPECT_EQ(theRenderTarget->height, 240);
  EXPECT_EQ(theRenderTarget->frame_buffers[0], back_buffer());
  EXPECT_EQ(theRenderTargetCount, 1);
  ZBufferRecord* zb = theRenderTarget->zbuffers[0];
  EXPECT_EQ(context()->zbuffer, zb);
  EXPECT_EQ(gl_current_context(), context());
  // Line sizes are in bytes: 320 pixels of 2 bytes each.
  EXPECT_EQ(zb->line_size, 640);
  EXPECT_EQ(zb->mode, kZbModeRgb565);
  EXPECT_EQ(zb->colour_buffer, back_buffer());
  // The target was given the back buffer, so the record only borrows it. Records opened with a
  // null colour buffer report 1 here, as the tests below show.
  EXPECT_EQ(zb->colour_buffer_owned, 0);
  EXPECT_EQ(zb->current_texture, nullptr);
  // 320 * 240 depths of 2 bytes fill exactly 150 KB, so the allocator has nothing to round up.
  EXPECT_EQ(GetUpperSize(zb->depth_buffer), 150 * 1024);  // 153,600 bytes
  EXPECT_TRUE(in_upper_memory(context()));
  EXPECT_EQ(context()->viewport.size_x, 320);
  EXPECT_EQ(context()->viewport.size_y, 240);
}

TEST_F(RenderTargetTest, StopDeletesTheTargetAndContextAndClosesTheMemory) {
  EXPECT_EQ(gl_stop_renderer(), 1);
  EXPECT_EQ(theRenderTarget, nullptr);
  EXPECT_EQ(theGLContext, nullptr);
  EXPECT_EQ(theRenderTargetCount, 0);
  EXPECT_EQ(theUpperBase, nullptr);
  // Nothing left to stop: still 1, nothing changes.
  EXPECT_EQ(gl_stop_renderer(), 1);
  EXPECT_EQ(theUpperBase, nullptr);
}

TEST_F(RenderTargetTest, DeletingTheLastTargetFreesTheContextAndANewTargetMakesANewOne) {
  // Null entries make the renderer allocate the colour buffers itself.
  void* buffers[2] = {nullptr, nullptr};
  GLRenderTarget* second = gl_create_render_target(64, 32, 16, buffers, 2);
  EXPECT_EQ(theRenderTargetCount, 2);
  GLContext* c = theGLContext;
  gl_delete_render_target(theRenderTarget);
  // Cleared by hand so that the global does not keep the address of a deleted target.
  theRenderTarget = nullptr;
  EXPECT_EQ(theGLContext, c);  // one target left
  gl_delete_render_target(second);
  EXPECT_EQ(theGLContext, nullptr);

  // Taken while no target or context exists, so whatever remains after the third target is gone
  // was allocated on its behalf.
  const uint32_t used = blocks_in_use();
  GLRenderTarget* third = gl_create_render_target(64, 32, 16, buffers, 1);
  ASSERT_NE(theGLContext, nullptr);
  EXPECT_EQ(theGLContext->zbuffer, third->zbuffers[0]);
  EXPECT_EQ(theGLContext->viewport.size_x, 64);
  EXPECT_EQ(third->zbuffers[0]->colour_buffer_owned, 1);
  gl_delete_render_target(third);
  // The context's own blocks (stacks, vertex buffer, texture 0) stay behind.
  EXPECT_GT(blocks_in_use(), used);
}

TEST_F(RenderTargetTest, ColourBufferHookRedirectsDrawing) {
  // The start of upper memory stands for physical address 0x2000000, so the difference, 0x1101000,
  // is the offset of this buffer within it. The check below reads the same pixels through the
  // physical address instead.
  uint16_t* front = reinterpret_cast<uint16_t*>(theUpperBase + (0x3101000 - 0x2000000));
  gl_set_colour_buffer(front);
  EXPECT_EQ(context()->zbuffer->colour_buffer, front);
  glClearColor(1, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  const uint16_t* shown = reinterpret_cast<const uint16_t*>(sim::phys_to_host(0x3101000, 153600));
  EXPECT_EQ(shown[0], 0xF800);
  EXPECT_EQ(shown[320 * 240 - 1], 0xF800);
  // Red would read 0xF800 here if the clear had still gone to the old buffer.
  EXPECT_EQ(back_buffer()[0], 0);
}

TEST_F(RenderTargetTest, ClearColourPacksToRgb565) {
  // Components are cut down, not rounded: 0.5 gives 15 of 31 and 31 of 63, which packs to 0x7BEF.
  // Rounding up would give 16, 32, 16, or 0x8410.
  const struct {
    float r, g, b;
    uint16_t pixel;
  } cases[] = {
      {1, 1, 1, 0xFFFF}, {1, 0, 0, 0xF800}, {0, 1, 0, 0x07E0}, {0, 0, 1, 0x001F},
      {0.5f, 0.5f, 0.5f, 0x7BEF}, {0, 0, 0, 0x0000},
  };
  for (const auto& c : cases) {
    glClearColor(c.r, c.g, c.b, 0.25f);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(back_buffer()[0], c.pixel) << c.r << " " << c.g << " " << c.b;
    EXPECT_EQ(back_buffer()[320 * 240 - 1], c.pixel);
  }
  // The colour bit alone leaves the depth buffer.
  context()->zbuffer->depth_buffer[7] = 99;
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(context()->zbuffer->depth_buffer[7], 99);
}

// The clear depth is stored in the context but does not reach the buffer: even with 1.0 set, the
// clear writes 0. Raster depths shrink with distance, so 0 is the far end of the range.
TEST_F(RenderTargetTest, DepthClearAlwaysWritesZero) {
  uint16_t* depth = context()->zbuffer->depth_buffer;
  for (int i = 0; i < 320 * 240; ++i) depth[i] = 0x1234;
  back_buffer()[5] = 0x4321;
  glClearDepth(1.0f);
  EXPECT_EQ(context()->clear_depth, kSllOne);
  glClear(GL_DEPTH_BUFFER_BIT);
  EXPECT_EQ(depth[0], 0);
  EXPECT_EQ(depth[320 * 240 - 1], 0);
  EXPECT_EQ(back_buffer()[5], 0x4321);  // colour untouched
}

TEST_F(RenderTargetTest, ClearFillsWidthPixelsOfEachLineOnly) {
  // 321 pixels need 642 bytes, and the line is padded to 644. That leaves one unused pixel, index
  // 321, at the end of each line.
  ZBufferRecord* zb = zb_open_buffer(321, 3, kZbModeRgb565, 0, nullptr, nullptr, nullptr);
  ASSERT_NE(zb, nullptr);
  EXPECT_EQ(zb->line_size, 644);
  EXPECT_EQ(zb->colour_buffer_owned, 1);
  auto* bytes = reinterpret_cast<uint8_t*>(zb->colour_buffer);
  // Fills the padding too, so an untouched padding pixel reads 0xEEEE afterwards.
  for (int i = 0; i < 644 * 3; ++i) bytes[i] = 0xEE;
  context()->zbuffer = zb;
  glClearColor(0, 0, 1, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  for (int y = 0; y < 3; ++y) {
    const auto* line = reinterpret_cast<const uint16_t*>(bytes + 644 * y);
    EXPECT_EQ(line[0], 0x001F);
    EXPECT_EQ(line[320], 0x001F);
    EXPECT_EQ(line[321], 0xEEEE) << "padding of line " << y;
  }
  EXPECT_EQ(zb->depth_buffer[321 * 3 - 1], 0);

  // Resizing rounds the width down, 321 to 320, where opening kept it and padded the line. The
  // last pixel of three lines is then 320 * 3 - 1 = 959.
  zb_resize_buffer(zb, nullptr, 321, 3);
  EXPECT_EQ(zb->width, 320);
  EXPECT_EQ(zb->line_size, 640);
  // The depth has two different bytes, so a fill that repeated a single byte would show. Colours
  // are 16 bits a component: green 0x8000 keeps its top six bits, 0x20.
  zb_clear_buffers(zb, 1, 0x0102, 1, 0xFFFF, 0x8000, 0);
  EXPECT_EQ(zb->depth_buffer[959], 0x0102);
  EXPECT_EQ(zb->colour_buffer[959], 0xF800 | (0x20 << 5));
  // The context must stop pointing at this record before it is closed, or later drawing would use
  // freed memory.
  context()->zbuffer = theRenderTarget->zbuffers[0];
  zb_close_buffer(zb);
}

TEST_F(RenderTargetTest, OpenBufferRefusesUnknownModesAndReleasesOnFailure) {
  const uint32_t used = blocks_in_use();
  EXPECT_EQ(zb_open_buffer(16, 16, 5, 0, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(zb_open_buffer(16, 16, 0, 0, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(blocks_in_use(), used);
  // A depth buffer larger than the upper memory: the record is given back.
  ZBufferRecord* zb = nullptr;
  // The depth buffer alone would take 8192 * 4096 * 2 bytes, which is 64 MB.
  const std::string out = stdout_of([&] { zb = zb_open_buffer(8192, 4096, 1, 0, nullptr, nullptr, nullptr); });
  EXPECT_EQ(zb, nullptr);
  EXPECT_EQ(out, "UpperMalloc out of mem!");
  EXPECT_EQ(blocks_in_use(), used);
}

// The colour buffer holds RGB565 whatever the mode; the mode only picks the format written by the
// export. That is why one record can be switched between modes here without refilling it.
TEST_F(RenderTargetTest, ExportsTheImageInEachMode) {
  ZBufferRecord* zb = zb_open_buffer(4, 1, kZbModeRgb32, 0, nullptr, nullptr, nullptr);
  const uint16_t pixels[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
  for (int i = 0; i < 4; ++i) zb->colour_buffer[i] = pixels[i];
  uint32_t rgb32[4] = {};
  zb_export_pixels(zb, rgb32, 8);
  // Components are shifted up and the low bits stay zero: red 31 becomes 0xF8 and green 63 becomes
  // 0xFC, so white exports as F8FCF8 and not FFFFFF.
  EXPECT_EQ(rgb32[0], 0xF80000u);
  EXPECT_EQ(rgb32[1], 0x00FC00u);
  EXPECT_EQ(rgb32[2], 0x0000F8u);
  EXPECT_EQ(rgb32[3], 0xF8FCF8u);
  zb->mode = kZbModeRgb24;
  uint8_t rgb24[12] = {};
  zb_export_pixels(zb, rgb24, 8);
  // Bytes run red, green, blue: byte 4 is the green of pixel 1 and byte 11 the blue of pixel 3.
  EXPECT_EQ(rgb24[0], 0xF8);
  EXPECT_EQ(rgb24[4], 0xFC);
  EXPECT_EQ(rgb24[11], 0xF8);
  zb->mode = kZbModeRgb565;
  uint16_t copy[4] = {};
  zb_export_pixels(zb, copy, 8);
  EXPECT_EQ(copy[3], 0xFFFF);
  zb_close_buffer(zb);

  uint8_t fill[12] = {};
  // Asking for two pixels still writes four, so the destination needs room for 12 bytes even for a
  // smaller count.
  zb_fill_rgb24(fill, 1, 2, 3, 2);  // at least four pixels
  EXPECT_EQ(fill[9], 1);
  EXPECT_EQ(fill[11], 3);
}

TEST_F(RenderTargetTest, DitherPaletteAndTable) {
  // The palette has 5 * 9 * 5 = 225 colours, but the dither table looks further: its largest entry
  // uses 7 * 45 + 15 * 5 + 7 = 397, so 398 indexes must be readable.
  std::vector<uint8_t> indexes(398);
  for (size_t i = 0; i < indexes.size(); ++i) indexes[i] = static_cast<uint8_t>(i * 7);
  std::vector<int> table(230, -1);
  ZBufferRecord* zb = zb_open_buffer(8, 4, kZbModeIndexed, 230, indexes.data(), table.data(), nullptr);
  ASSERT_NE(zb, nullptr);
  EXPECT_EQ(zb->colour_count, 230);
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[224], 0xFFFFFF);                                       // r 4, g 8, b 4
  // Red 1 of 4 gives 255 / 4 = 63, green 2 of 8 gives 510 / 8 = 63 and blue 3 of 4 gives 765 / 4 =
  // 191.
  EXPECT_EQ(table[1 * 45 + 2 * 5 + 3], (63 << 16) | (63 << 8) | 191);  // integer divisions
  EXPECT_EQ(table[229], 0);                                              // beyond the palette: cleared
  EXPECT_EQ(zb->colour_table[224], 0xFFFFFF);
  // Entry i: r = bits 12-14, g = bits 8-11, b = bits 3-5.
  EXPECT_EQ(zb->dither_table[(2 << 12) | (3 << 8) | (4 << 3)], indexes[2 * 45 + 3 * 5 + 4]);
  EXPECT_EQ(zb->dither_table[0x7FFF], indexes[7 * 45 + 15 * 5 + 7]);

  // Rows 0 and 1 white, rows 2 and 3 black; the export line is 16 / 2 bytes.
  for (int i = 0; i < 32; ++i) zb->colour_buffer[i] = i < 16 ? 0xFFFF : 0x0000;
  std::vector<uint8_t> out(32);
  zb_export_pixels(zb, out.data(), 16);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(out[i], i < 16 ? indexes[224] : indexes[0]) << i;  // under every kernel entry
  // Mid grey dithers between neighbouring levels.
  for (int i = 0; i < 32; ++i) zb->colour_buffer[i] = 0x8410;  // 16/31 of full red, green, blue
  zb_export_pixels(zb, out.data(), 16);
  // The two candidates differ by one blue step, palette entries 112 and 113. The kernel varies
  // with the pixel's position, so an even grey must give the lower one in some places but not in
  // all.
  const uint8_t low = indexes[2 * 45 + 4 * 5 + 2], high = indexes[2 * 45 + 4 * 5 + 3];
  int lows = 0;
  for (int i = 0; i < 32; ++i) lows += out[i] == low;
  EXPECT_GT(lows, 0);
  EXPECT_LT(lows, 32);
  EXPECT_NE(low, high);
  zb_close_buffer(zb);
}

TEST_F(RenderTargetTest, TooSmallPaletteEndsTheProgram) {
  std::vector<uint8_t> indexes(398);
  // One entry short of the 225 that the palette needs.
  std::vector<int> table(224);
  EXPECT_EXIT(zb_open_buffer(8, 4, kZbModeIndexed, 224, indexes.data(), table.data(), nullptr),
              ::testing::ExitedWithCode(1), "^zdither: not enough colors\n$");
}

TEST_F(RenderTargetTest, ZBufferThatCannotBeMadeEndsTheProgram) {
  void* buffers[1] = {nullptr};
  EXPECT_EXIT(gl_create_render_target(8192, 4096, 16, buffers, 1), ::testing::ExitedWithCode(1),
              "Error while initializing Z buffer\n$");
}

TEST_F(RenderTargetTest, RendererMemoryNamesShareTheUpperTable) {
  auto* p = static_cast<uint8_t*>(gl_alloc_block(3000));
  ASSERT_NE(p, nullptr);
  // Sizes are rounded up to whole kilobytes: 3000 bytes take three blocks, 3072 bytes.
  EXPECT_EQ(GetUpperSize(p), 3072);
  p[0] = 0xAB;
  gl_free_block(p);
  EXPECT_EQ(GetUpperSize(p), 0);
  // The freed block is handed out again at the same address, so the 0xAB left in its first byte
  // proves that the zeroing really happens.
  auto* z = static_cast<uint8_t*>(gl_alloc_zeroed_block(3000));
  EXPECT_EQ(z, p);
  EXPECT_EQ(z[0], 0);
  EXPECT_EQ(z[2999], 0);
  void* none = nullptr;
  EXPECT_EQ(stdout_of([&] { none = gl_alloc_block(0); }), "UpperMalloc out of mem!");
  EXPECT_EQ(none, nullptr);
  // An address inside a block is not accepted for freeing, only its start. The expected text is
  // built with %p because the printed form of a pointer depends on the C library.
  EXPECT_EQ(stderr_of([&] { gl_free_block(z + 1); }), "delete error: " + [&] {
    char b[64];
    std::snprintf(b, sizeof b, "%p", static_cast<void*>(z + 1));
    return std::string(b);
  }() + "\n");
  EXPECT_EXIT(gl_alloc_required(64u * 1024 * 1024, "the test block"), ::testing::ExitedWithCode(1),
              "FixelGL: no upper memory for the test block");
}

}  // namespace
