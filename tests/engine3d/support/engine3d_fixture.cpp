/*
 * Starts the renderer over freshly initialised upper memory before each test, and stops it after
 * the object store is gone. The counting helpers read the renderer's context and the block table
 * directly, so a test can compare figures before and after a load.
 */
#include "engine3d/support/engine3d_fixture.h"



#include "fixelgl/render_target.h"
#include "fixelgl/texture.h"
#include "memory/upper_memory.h"
#include "platform/sim/sim_control.h"

void Engine3DTest::SetUp() {
  gl_stop_renderer();
  sim::reset();
  printed_by([] { UpperInit(); });
  auto* back_buffer = theUpperBase + (0x3381000 - 0x2000000);
  gl_start_renderer(320, 240, back_buffer);
  theBuildObject = -1;
  store_ = std::make_unique<Rainbows3D>(nullptr);
  ScratchFolder::SetUp();
}

void Engine3DTest::TearDown() {
  store_.reset();  // gives its lists back while the renderer runs
  gl_stop_renderer();
  theBuildObject = -1;
  ScratchFolder::TearDown();
}

int Engine3DTest::lists_in_use() {
  int n = 0;
  for (int i = 0; i < kListSlots; ++i) n += theGLContext->list_slots[i] != nullptr ? 1 : 0;
  return n;
}

bool Engine3DTest::texture_exists(int name) {
  // The unsigned cast keeps the bucket index in range for a negative name; names that share a
  // bucket are told apart along the chain.
  for (const GLTextureRecord* t = theGLContext->texture_buckets[static_cast<unsigned>(name) % kTextureBuckets]; t != nullptr; t = t->next)
    if (t->name == name) return true;
  return false;
}

uint32_t Engine3DTest::blocks_in_use() {
  uint32_t n = 0;
  for (uint32_t k = 0; k < kUpperBlockCount; ++k) n += theUpperBlocks[k];
  return n;
}

void add_code(MeshFrame& frame, uint32_t code) {
  CornerVertex v = {};
  // The code travels in colour_word while the position stays zero.
  v.colour_word = code;
  v.r = v.g = v.b = 1.0f;
  frame.source_vertices.append(v);
}

void add_corner(MeshFrame& frame, float x, float y, float z, uint32_t colour, float u, float v) {
  CornerVertex c = {};
  c.position[0] = x;
  c.position[1] = y;
  c.position[2] = z;
  c.u = u;
  c.v = v;
  colour_to_corner(colour, c);
  frame.source_vertices.append(c);
}
