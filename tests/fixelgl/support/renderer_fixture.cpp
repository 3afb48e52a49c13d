/*
 * Starts each test with a fresh simulator, upper memory and renderer, stopping first one that
 * still runs, and stops the renderer afterwards; block use comes from summing the block table.
 */
#include "fixelgl/support/renderer_fixture.h"

#include "fixelgl/render_target.h"
#include "memory/upper_memory.h"
#include "platform/sim/sim_control.h"

void RendererTest::SetUp() {
  gl_stop_renderer();
  sim::reset();
  stdout_of([] { UpperInit(); });
  back_buffer_ = reinterpret_cast<uint16_t*>(theUpperBase + (0x3381000 - 0x2000000));
  gl_start_renderer(kWidth, kHeight, back_buffer_);
}

void RendererTest::TearDown() { gl_stop_renderer(); }

uint32_t RendererTest::blocks_in_use() {
  uint32_t n = 0;
  for (uint32_t k = 0; k < kUpperBlockCount; ++k) n += theUpperBlocks[k];
  return n;
}
