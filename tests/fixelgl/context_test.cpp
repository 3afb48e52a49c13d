/*
 * Checks a rendering context from its initial values, through running and printing operations, to
 * its release. The fixture supplies the context through context(), while the gl calls take no
 * context argument and act on the current one. An operation is an array of GLParam cells with its
 * opcode in cell 0, and that opcode also indexes the tables of cell counts and print formats.
 * Printing is a switch that stays on between calls, so a test that sets it also clears it. Table
 * and stack allocations are checked by address through GetUpperSize.
 */
#include "fixelgl/context.h"

#include <gtest/gtest.h>

#include "fixelgl/gl.h"
#include "fixelgl/list.h"
#include "fixelgl/op_table.h"
#include "fixelgl/render_target.h"
#include "fixelgl/texture.h"
#include "fixelgl/vertex.h"
#include "fixelgl/zbuffer.h"
#include "memory/upper_memory.h"
#include "fixelgl/support/renderer_fixture.h"

namespace {

using ContextTest = RendererTest;

TEST_F(ContextTest, DefaultsOfANewContext) {
  const GLContext* c = context();
  // Values are widened to 64 bits so that flags, GL enums and fixed-point numbers share one table;
  // kSllOne is 2^32 and would not fit in 32 bits. Fixed-point entries count units of 2^-32, so
  // 0x33333333 is about 0.2 and 0xCCCCCCCC about 0.8.
  const struct {
    const char* name;
    int64_t value, expected;
  } fields[] = {
      {"execute_while_compiling", c->execute_while_compiling, 1},
      {"compile_flag", c->compile_flag, 0},
      {"op_printing_on", c->op_printing_on, 0},
      {"lighting_on", c->lighting_on, 0},
      {"light_model_local_viewer", c->light_model_local_viewer, 0},
      {"two_sided_lighting", c->two_sided_lighting, 0},
      {"color_material_on", c->color_material_on, 0},
      {"color_material_face", c->color_material_face, GL_FRONT_AND_BACK},
      {"color_material_mode", c->color_material_mode, GL_AMBIENT_AND_DIFFUSE},
      {"texturing_on", c->texturing_on, 0},
      {"matrix_mode", c->matrix_mode, kMatrixModelview},
      {"model_projection_stale", c->model_projection_stale, 1},
      {"back_polygon_mode", c->back_polygon_mode, GL_FILL},
      {"front_polygon_mode", c->front_polygon_mode, GL_FILL},
      {"front_face", c->front_face, 0},
      {"shade_model", c->shade_model, GL_SMOOTH},
      {"cull_face", c->cull_face, GL_BACK},
      {"culling_on", c->culling_on, 0},
      {"normalizing_on", c->normalizing_on, 0},
      {"render_mode", c->render_mode, GL_RENDER},
      {"name_stack_size", c->name_stack_size, 0},
      {"current_edge_flag", c->current_edge_flag, 1},
      {"in_begin", c->in_begin, 0},
      {"vertex_buffer_capacity", c->vertex_buffer_capacity, 16},
      {"client_array_flags", c->client_array_flags, 0},
      {"polygon_offset_states", c->polygon_offset_states, 0},
      {"depth_test_enabled", c->depth_test_enabled, 0},
      {"viewport.origin_x", c->viewport.origin_x, 0},
      {"viewport.size_x", c->viewport.size_x, 320},
      {"viewport.size_y", c->viewport.size_y, 240},
      {"viewport.stale", c->viewport.stale, 1},
      {"matrix_stack_depth_max[0]", c->matrix_stack_depth_max[0], 32},
      {"matrix_stack_depth_max[1]", c->matrix_stack_depth_max[1], 8},
      {"matrix_stack_depth_max[2]", c->matrix_stack_depth_max[2], 8},
      {"current_color_channels[1]", c->current_color_channels[1], 0xFFFF},
      {"clear_color.w", c->clear_color.w, 0},
      {"clear_depth", c->clear_depth, 0},
      {"current_color.w", c->current_color.w, kSllOne},
      {"current_normal.x", c->current_normal.x, kSllOne},
      {"current_normal.w", c->current_normal.w, 0},
      {"current_texture_coord.q", c->current_texture_coord.w, kSllOne},
      {"light_model_ambient.x", c->light_model_ambient.x, 0x33333333},
      {"materials[1].ambient.y", c->materials[1].ambient.y, 0x33333333},
      {"materials[0].diffuse.z", c->materials[0].diffuse.z, 0xCCCCCCCC},
      {"materials[0].specular.w", c->materials[0].specular.w, kSllOne},
      {"lights[15].position.z", c->lights[15].position.z, kSllOne},
      {"lights[3].spot_direction.z", c->lights[3].spot_direction.z, -kSllOne},
      {"lights[3].spot_cutoff", c->lights[3].spot_cutoff, sll_from_int(180)},
      {"lights[0].attenuation_constant", c->lights[0].attenuation_constant, kSllOne},
      {"lights[0].diffuse.y", c->lights[0].diffuse.y, kSllOne},
      {"lights[0].ambient.x", c->lights[0].ambient.x, 0},
      {"lights[0].enabled", c->lights[0].enabled, 0},
  };
  for (const auto& f : fields) EXPECT_EQ(f.value, f.expected) << f.name;
  EXPECT_EQ(c->enabled_lights, nullptr);
  EXPECT_EQ(c->bound_texture, nullptr);
  EXPECT_EQ(c->select_buffer, nullptr);
  EXPECT_EQ(c->specular_tables, nullptr);
  EXPECT_EQ(c->resize_callback, nullptr);
  // Each stack pointer starts at the base entry, which holds the identity. The sizes follow from
  // the depths above: a matrix of sixteen 8-byte values takes 128 bytes, so 32 entries need 4096
  // and 8 need 1024.
  for (int s = 0; s < 3; ++s) {
    EXPECT_EQ(c->matrix_stack_ptr[s], c->matrix_stack[s]);
    EXPECT_TRUE(gl_matrix_is_identity(c->matrix_stack[s])) << s;
    EXPECT_EQ(GetUpperSize(c->matrix_stack[s]), s == 0 ? 4096 : 1024);
  }
  // ASSERT stops at the first used slot instead of reporting a failure for each one.
  for (int i = 0; i < kListSlots; ++i) ASSERT_EQ(c->list_slots[i], nullptr);
  // Texture 0 has a record from the start, alone in bucket 0 and without a pixmap, although
  // bound_texture is still null. The null check must stop the test before the record is read.
  const GLTextureRecord* t0 = c->texture_buckets[0];
  ASSERT_NE(t0, nullptr);
  EXPECT_EQ(t0->name, 0);
  EXPECT_EQ(t0->next, nullptr);
  EXPECT_EQ(t0->levels[0].pixmap, nullptr);
  for (int b = 1; b < kTextureBuckets; ++b) ASSERT_EQ(c->texture_buckets[b], nullptr);
  // Capacity counts vertices but the block size is in bytes, so it is scaled here; a larger block
  // is accepted.
  EXPECT_GE(GetUpperSize(c->vertex_buffer), static_cast<int32_t>(16 * sizeof(GLVertexRecord)));
}

TEST_F(ContextTest, OperationTableCellCounts) {
  // Entries are matched by opcode value, so inserting or reordering opcodes means editing this
  // list in step. If kOpCount grows, the unlisted tail is zero-filled and fails against any
  // non-zero count; if it shrinks, the surplus entries do not compile.
  const int expected[kOpCount] = {8, 5, 2, 4, 2, 5, 1, 3, 2, 17, 1, 17, 1, 1, 5, 4, 4, 5, 7, 7, 7, 3, 7, 6, 2, 5,
                                  2, 1, 2, 1, 2, 10, 3, 8, 8, 3, 2, 2, 2, 3, 2, 3, 1, 2, 2, 2, 2, 5, 5, 4, 5, 3};
  for (int op = 0; op < kOpCount; ++op) EXPECT_EQ(theOpCellCounts[op], expected[op]) << op;
  EXPECT_STREQ(theOpNames[kOpEdgeFlag], "glEdgeFlag \"%d\"");
}

TEST_F(ContextTest, PrintedOperationsGoToStandardError) {
  gl_set_op_printing(1);
  const std::string err = stderr_of([] {
    glBegin(GL_POINTS);
    glVertex4f(1, 2, 3, 1);
    glEnd();
    glEnable(GL_LIGHTING);
    glClearColor(0.5f, -0.25f, 0, 1);
    glLoadIdentity();
  });
  gl_set_op_printing(0);
  // The text shows the recorded operation, not the call: glVertex4f prints as glVertex, and
  // glEnable as glEnableDisable with the enum in decimal (GL_LIGHTING is 2896) and 1 for on. The
  // fractions 0.5 and -0.25 are exact in binary, so they print without rounding digits.
  EXPECT_EQ(err,
            "glBegin \"0\"\n"
            "glVertex \"1 2 3 1\"\n"
            "glEnd \"\"\n"
            "glEnableDisable \"2896 1\"\n"
            "glClearColor \"0.5 -0.25 0 1\"\n"
            "glLoadIdentity \"\"\n");
}

TEST_F(ContextTest, DumpPrintsPointerCellsAsDecimalWords) {
  GLParam p[2] = {};
  p[0].i = kOpNextBuffer;
  p[1].i = 1234;
  char buf[64] = {};
  FILE* f = fmemopen(buf, sizeof buf, "w");
  gl_dump_op(f, p);
  // Closing flushes the stream into buf; before that the text may still sit in the stdio buffer.
  std::fclose(f);
  EXPECT_STREQ(buf, "glNextBuffer \"1234\"\n");
}

TEST_F(ContextTest, PrintingAloneDoesNotChangeExecution) {
  gl_set_op_printing(1);
  stderr_of([] { glTranslatef(2, 0, 0); });
  gl_set_op_printing(0);
  // Starting from identity, one translation leaves 2 in the x row's last column. A skipped
  // operation would leave 0 and one run twice would give 4.
  EXPECT_EQ(top(kMatrixModelview).m[0][3], sll_from_int(2));
}

TEST_F(ContextTest, ListOperationHandlersStopTheProgram) {
  GLParam p[2] = {};
  // Each death check runs its statement in a child process, so the abort leaves this process and
  // its context intact for the next one. The pattern includes the handler's full signature, so
  // changing its parameters breaks the match, as does building with NDEBUG.
  EXPECT_DEATH(glopEndList(context(), p), "void glopEndList\\(GLContext\\*, GLParam\\*\\): Assertion `0' failed");
  EXPECT_DEATH(glopNextBuffer(context(), p), "void glopNextBuffer\\(GLContext\\*, GLParam\\*\\): Assertion `0' failed");
}

TEST_F(ContextTest, CloseFreesTheTablesAndForgetsTheContext) {
  GLContext* c = context();
  // The table addresses are copied out first because the context that holds them is about to be
  // released.
  GLDisplayList** slots = c->list_slots;
  GLTextureRecord** buckets = c->texture_buckets;
  gl_delete_render_target(theRenderTarget);  // the last target closes the context
  // The global still holds the deleted target's address, so it is cleared by hand.
  theRenderTarget = nullptr;
  EXPECT_EQ(theGLContext, nullptr);
  // A size of 0 means no block is allocated at that address any more.
  EXPECT_EQ(GetUpperSize(slots), 0);
  EXPECT_EQ(GetUpperSize(buckets), 0);
  EXPECT_EQ(GetUpperSize(c), 0);
  EXPECT_GT(GetUpperSize(c->matrix_stack[0]), 0);  // stacks are not freed
}

}  // namespace
