// Selection: the mode switch, the name stack and the hit records, word for
// word.
#include "fixelgl/select.h"

#include <gtest/gtest.h>

#include <vector>

#include "fixelgl/gl.h"
#include "fixelgl/support/renderer_fixture.h"
#include "fixelgl/zbuffer.h"

namespace {

// Marks words that the renderer has not written, so a record that runs too long or starts in the
// wrong place shows up.
constexpr unsigned kFill = 0xDEADBEEF;
// Raster depths of ndc z = 0 and z = 0.5 under the full-screen viewport.
constexpr unsigned kDepthMid = 536879103;
// Both values equal (1 - z) * 2^29 + 8191, so a nearer point has the larger raster depth. Hit
// records store the complement, which turns the order round: nearer is smaller.
constexpr unsigned kDepthFar = 268443647;

class SelectTest : public RendererTest {
 protected:
  // Starts a selection on a freshly filled buffer. It must be called in render mode, since
  // glSelectBuffer asserts that no selection is running. The buffer is handed over again each time
  // because assign may move its storage.
  void select_with(int words) {
    buffer_.assign(static_cast<size_t>(words), kFill);
    glSelectBuffer(words, buffer_.data());
    EXPECT_EQ(glRenderMode(GL_SELECT), 0);
  }

  // All three corners share one z, so the nearest and farthest depth of the hit are equal.
  static void triangle(float z) {
    glBegin(GL_TRIANGLES);
    glVertex3f(-0.5f, -0.5f, z);
    glVertex3f(0.5f, -0.5f, z);
    glVertex3f(0, 0.5f, z);
    glEnd();
  }

  // A member rather than a local in select_with, because the renderer keeps writing to it until
  // the test leaves selection.
  std::vector<unsigned> buffer_;
};

TEST_F(SelectTest, RenderModeWhileRenderingReturnsZero) {
  EXPECT_EQ(glRenderMode(GL_RENDER), 0);
  EXPECT_EQ(context()->render_mode, static_cast<GLenum>(GL_RENDER));
}

TEST_F(SelectTest, OnePrimitiveWritesAThreeWordRecord) {
  select_with(10);
  triangle(0);
  EXPECT_EQ(glRenderMode(GL_RENDER), 1);
  // A record is the number of names, the smallest depth, the largest depth, then the names. With
  // an empty name stack that makes three words.
  const std::vector<unsigned> want = {0, ~kDepthMid, ~kDepthMid, kFill};
  EXPECT_EQ(std::vector<unsigned>(buffer_.begin(), buffer_.begin() + 4), want);
}

TEST_F(SelectTest, ConsecutivePrimitivesWidenOneRecord) {
  select_with(10);
  triangle(0);
  triangle(0.5f);
  glBegin(GL_POINTS);
  glVertex3f(0, 0, 0.5f);  // a point's range is its own depth, complemented alike
  glEnd();
  EXPECT_EQ(glRenderMode(GL_RENDER), 1);
  // The complement of kDepthMid is the smaller number, so it stays the minimum while the farther
  // primitives raise only the maximum.
  const std::vector<unsigned> want = {0, ~kDepthMid, ~kDepthFar, kFill};
  EXPECT_EQ(std::vector<unsigned>(buffer_.begin(), buffer_.begin() + 4), want);
}

TEST_F(SelectTest, NameOperationsCloseTheHit) {
  select_with(16);
  triangle(0);
  glPushName(5);
  triangle(0.5f);
  glLoadName(9);
  glBegin(GL_LINES);
  glVertex3f(-0.5f, 0, 0);
  glVertex3f(0.5f, 0, 0.5f);
  glEnd();
  // The stack is back to 9 after the pop, yet the hit was closed, so the point below gets a record
  // of its own with the same name.
  glPushName(7);
  glPopName();
  glBegin(GL_POINTS);
  glVertex3f(0, 0, 0);
  glVertex3f(0, 0, 3);  // outside: not recorded
  glEnd();
  EXPECT_EQ(glRenderMode(GL_RENDER), 4);
  const std::vector<unsigned> want = {
      0, ~kDepthMid, ~kDepthMid,     //
      1, ~kDepthFar, ~kDepthFar, 5,  //
      1, ~kDepthMid, ~kDepthFar, 9,  // the line spans both depths
      1, ~kDepthMid, ~kDepthMid, 9,  //
      kFill,
  };
  EXPECT_EQ(std::vector<unsigned>(buffer_.begin(), buffer_.begin() + 16), want);
  // Leaving selection empties the name stack.
  EXPECT_EQ(context()->name_stack_size, 0);
}

TEST_F(SelectTest, OverflowReturnsTheNegatedCount) {
  // A record with one name needs four words: three are left after the first.
  select_with(6);
  triangle(0);
  glPushName(1);
  triangle(0);
  EXPECT_EQ(context()->select_overflowed, 1);
  // Were the first record still open, this farther triangle would raise its maximum to ~kDepthFar.
  triangle(0.5f);  // no widening after an overflow
  EXPECT_EQ(glRenderMode(GL_RENDER), -1);
  const std::vector<unsigned> want = {0, ~kDepthMid, ~kDepthMid, kFill, kFill, kFill};
  EXPECT_EQ(buffer_, want);

  // Exactly n + 3 free words fit.
  select_with(7);
  triangle(0);
  glPushName(1);
  triangle(0);
  EXPECT_EQ(glRenderMode(GL_RENDER), 2);
  EXPECT_EQ(buffer_[6], 1u);
}

TEST_F(SelectTest, OverflowOnTheFirstRecordStillReadsAsAnOverflow) {
  select_with(2);
  triangle(0);
  // No record was completed, and a negated zero would look like a selection without hits. The
  // result is therefore -1, the same as for an overflow after one complete record.
  EXPECT_EQ(glRenderMode(GL_RENDER), -1);
  EXPECT_EQ(buffer_[0], kFill);
  // The flag is cleared on leaving: the next selection starts afresh.
  select_with(3);
  triangle(0);
  EXPECT_EQ(glRenderMode(GL_RENDER), 1);
}

// Hits are passed in directly, so the depths are stored as given, without a complement. Compared
// as signed numbers, 0x80000000 would be negative and become the minimum instead of the maximum.
TEST_F(SelectTest, DepthsCompareUnsigned) {
  select_with(8);
  gl_record_select_hit(context(), 0x7FFFFFFF, 0x7FFFFFFF);
  gl_record_select_hit(context(), 0x80000000u, 0x80000000u);
  gl_record_select_hit(context(), 0x10, 0x20);
  EXPECT_EQ(buffer_[1], 0x10u);
  EXPECT_EQ(buffer_[2], 0x80000000u);
  EXPECT_EQ(glRenderMode(GL_RENDER), 1);
}

TEST_F(SelectTest, NothingIsDrawnWhileSelecting) {
  uint16_t* pixels = context()->zbuffer->colour_buffer;
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  select_with(64);
  triangle(0);
  glBegin(GL_LINES);
  glVertex2f(-2, 0);  // clipped line
  glVertex2f(2, 0.1f);
  glEnd();
  glBegin(GL_POINTS);
  glVertex2f(0, 0);
  glEnd();
  EXPECT_EQ(glRenderMode(GL_RENDER), 1);
  // Stops at the first bad pixel instead of reporting every one of them.
  for (int i = 0; i < kWidth * kHeight; ++i) ASSERT_EQ(pixels[i], 0) << i;
}

TEST_F(SelectTest, NameOperationsWhileRenderingDoNothing) {
  glPopName();  // no check either
  glLoadName(3);
  glPushName(4);
  EXPECT_EQ(context()->name_stack_size, 0);
}

using SelectDeathTest = SelectTest;

// Each death runs in a child process, so the mode and the name stack here stay as they were
// between the checks. The patterns contain the signature and the asserted expression word for
// word, so renaming either in the renderer breaks them; __null is what NULL expands to in GCC and
// Clang.
TEST_F(SelectDeathTest, BadCallsStopTheProgram) {
  EXPECT_DEATH(glRenderMode(GL_FEEDBACK), "int glRenderMode\\(int\\): Assertion `0' failed");
  // Depends on no select buffer having been set yet, so it has to come before select_with.
  EXPECT_DEATH(glRenderMode(GL_SELECT), "int glRenderMode\\(int\\): Assertion `c->select_buffer != __null' failed");
  select_with(4);
  EXPECT_DEATH(glSelectBuffer(4, buffer_.data()),
               "void glSelectBuffer\\(int, unsigned int\\*\\): Assertion `c->render_mode != GL_SELECT' failed");
  EXPECT_DEATH(glPopName(), "void glopPopName\\(GLContext\\*, GLParam\\*\\): Assertion `c->name_stack_size>0' failed");
  EXPECT_DEATH(glLoadName(1),
               "void glopLoadName\\(GLContext\\*, GLParam\\*\\): Assertion `c->name_stack_size>0' failed");
  // Names 0 to 63 fill the stack exactly; the next push is the one that must fail.
  for (int i = 0; i < 64; ++i) glPushName(static_cast<unsigned>(i));
  EXPECT_DEATH(glPushName(64),
               "void glopPushName\\(GLContext\\*, GLParam\\*\\): Assertion `c->name_stack_size<64' failed");
}

}  // namespace
