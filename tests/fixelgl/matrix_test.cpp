/*
 * Drives the matrix, viewport and query calls of the GL layer and checks the stored fixed-point
 * state behind them. The tests act on whichever stack glMatrixMode last selected, then read its
 * top entry through top() or send a point through apply(). Values that fixed point holds exactly
 * are compared for equality, while rotations and projections are held against double-precision
 * results within a tolerance. Several tests also clear the stale flags by hand, so that a later 1
 * can only come from the call under test.
 */
#include "fixelgl/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fixelgl/gl.h"
#include "fixelgl/support/renderer_fixture.h"

namespace {

using MatrixTest = RendererTest;

// The smallest step of an sll, 2^-32, so tolerances can be written as a number of last-place
// units.
constexpr double kUnit = 1.0 / 4294967296.0;
// Degrees become radians through the reciprocal of 180, whose 32 fraction
// bits hold 1/180 to about 24 significant bits.
constexpr double kAngleError = 1e-7;

// Compares bits, with no tolerance, so it suits copies and restores but not two separately
// computed results.
bool same(const FixedMatrix4& a, const FixedMatrix4& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Sends (x, y, z, 1) through m. The w of one lets the translation column take effect, and
// coordinates narrow to float before they become fixed point.
FixedVec4 apply(const FixedMatrix4& m, double x, double y, double z) {
  FixedVec4 v = {sll_from_float(static_cast<float>(x)), sll_from_float(static_cast<float>(y)),
                 sll_from_float(static_cast<float>(z)), kSllOne};
  FixedVec4 out;
  gl_matrix_transform_vec4(&out, &m, &v);
  return out;
}

// The assertion needs index + 1 < depth. The modelview push from index 30 passes and the one from
// 31 stops, so its depth is 32; the other two stacks stop at the eighth push, so theirs is 8. A
// death test runs its statement in a child process, which leaves the parent's stacks as they were
// for the next loop pass.
TEST_F(MatrixTest, PushesAreBoundedByEachStacksDepth) {
  for (int i = 0; i < 31; ++i) glPushMatrix();
  EXPECT_EQ(context()->matrix_stack_ptr[0] - context()->matrix_stack[0], 31);
  EXPECT_DEATH(glPushMatrix(),
               "void glopPushMatrix\\(GLContext\\*, GLParam\\*\\): Assertion `\\(c->matrix_stack_ptr\\[n\\] - "
               "c->matrix_stack\\[n\\] \\+ 1 \\) < c->matrix_stack_depth_max\\[n\\]' failed");
  for (int mode : {GL_PROJECTION, GL_TEXTURE}) {
    glMatrixMode(mode);
    for (int i = 0; i < 7; ++i) glPushMatrix();
    EXPECT_DEATH(glPushMatrix(), "Assertion `\\(c->matrix_stack_ptr");
  }
}

TEST_F(MatrixTest, PopAtTheBaseStopsTheProgram) {
  EXPECT_DEATH(glPopMatrix(),
               "void glopPopMatrix\\(GLContext\\*, GLParam\\*\\): Assertion `c->matrix_stack_ptr\\[n\\] > "
               "c->matrix_stack\\[n\\]' failed");
}

TEST_F(MatrixTest, PushCopiesTheTopAndPopRestoresIt) {
  glTranslatef(1, 2, 3);
  // Must be a copy: top() refers to the live stack entry, which later calls change.
  const FixedMatrix4 before = top(kMatrixModelview);
  glPushMatrix();
  EXPECT_TRUE(same(top(kMatrixModelview), before));
  glScalef(2, 2, 2);
  glPopMatrix();
  EXPECT_TRUE(same(top(kMatrixModelview), before));
}

TEST_F(MatrixTest, UnknownMatrixModeStopsTheProgram) {
  EXPECT_DEATH(glMatrixMode(0x1234), "void glopMatrixMode\\(GLContext\\*, GLParam\\*\\): Assertion `0' failed");
}

TEST_F(MatrixTest, TranslateAndTheFloatQueryInColumnOrder) {
  glTranslatef(1, 2, 3);
  const FixedMatrix4& m = top(kMatrixModelview);
  EXPECT_EQ(m.m[0][3], sll_from_int(1));
  EXPECT_EQ(m.m[1][3], sll_from_int(2));
  EXPECT_EQ(m.m[2][3], sll_from_int(3));
  EXPECT_EQ(m.m[3][3], kSllOne);
  float out[16] = {};
  glGetFloatv(GL_MODELVIEW_MATRIX, out);
  // The query writes element (row, column) to out[4 * column + row], so the translation in column
  // 3 lands at 12, 13 and 14.
  EXPECT_EQ(out[12], 1.0f);
  EXPECT_EQ(out[13], 2.0f);
  EXPECT_EQ(out[14], 3.0f);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[3], 0.0f);
}

TEST_F(MatrixTest, LoadAndMultiplyReadOpenGLColumnOrder) {
  float a[16];
  // Sixteen different quarters, 0.25 to 4.0, are exact in both float and fixed point, so the round
  // trip can be tested for equality and a transposed load would show: m[0][3] must be a[12] =
  // 3.25.
  for (int k = 0; k < 16; ++k) a[k] = static_cast<float>(k + 1) / 4.0f;
  glLoadMatrixf(a);
  const FixedMatrix4& m = top(kMatrixModelview);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(m.m[i][j], sll_from_float(a[4 * j + i]));
  float back[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, back);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(back[k], a[k]);

  // Multiply puts the new matrix on the right: top * M.
  const float translate[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
  // Scale times translation scales the offsets: 2 * 5 = 10, 3 * 6 = 18, 4 * 7 = 28. The opposite
  // order would leave 5, 6, 7. The reference m still names the stack top, so it sees these new
  // values.
  glLoadIdentity();
  glScalef(2, 3, 4);
  glMultMatrixf(translate);
  EXPECT_EQ(m.m[0][3], sll_from_int(10));
  EXPECT_EQ(m.m[1][3], sll_from_int(18));
  EXPECT_EQ(m.m[2][3], sll_from_int(28));
}

TEST_F(MatrixTest, SingleAxisAndGeneralRotationsAgreeInOrientation) {
  glRotatef(90, 0, 0, 1);
  const FixedVec4 single = apply(top(kMatrixModelview), 1, 0, 0);
  EXPECT_NEAR(to_d(single.x), 0.0, kAngleError);
  EXPECT_NEAR(to_d(single.y), 1.0, kAngleError);

  glLoadIdentity();
  glRotatef(90, 0, 0.5f, 1);
  const FixedVec4 general = apply(top(kMatrixModelview), 1, 0, 0);
  // The axis (0, 0.5, 1) / |.|: x turns into the direction (0, 1, -0.5) / |.|.
  EXPECT_NEAR(to_d(general.x), 0.0, kAngleError);
  EXPECT_NEAR(to_d(general.y), 1.0 / std::sqrt(1.25), kAngleError);
  EXPECT_NEAR(to_d(general.z), -0.5 / std::sqrt(1.25), kAngleError);
}

TEST_F(MatrixTest, RotationAboutANegativeAxisIsTheNegatedAngle) {
  const struct {
    float x, y, z;
  } axes[] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
  for (const auto& a : axes) {
    glLoadIdentity();
    glRotatef(30, -a.x, -a.y, -a.z);
    // Copied before glLoadIdentity overwrites the same stack entry with the second rotation.
    const FixedMatrix4 negative_axis = top(kMatrixModelview);
    glLoadIdentity();
    glRotatef(-30, a.x, a.y, a.z);
    // Equal up to the floor of the negative angle's conversion.
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        EXPECT_NEAR(to_d(top(kMatrixModelview).m[i][j]), to_d(negative_axis.m[i][j]), 4 * kUnit) << i << j;
  }
}

TEST_F(MatrixTest, RotationMatchesDoublePrecision) {
  const struct {
    float angle, x, y, z;
  } cases[] = {{30, 1, 2, 3}, {-75, 0.5f, 0, -1}, {200, 1, 1, 0}, {45, 0, 0, 1}, {10, -1, 0, 0}};
  for (const auto& c : cases) {
    glLoadIdentity();
    glRotatef(c.angle, c.x, c.y, c.z);
    // The reference is the axis-angle rotation matrix, which needs a unit axis. The inputs are not
    // normalised, for example (1, 2, 3) has length sqrt(14), so agreement also shows that
    // glRotatef scales its axis.
    const double n = std::sqrt(double{c.x} * c.x + double{c.y} * c.y + double{c.z} * c.z);
    const double x = c.x / n, y = c.y / n, z = c.z / n, a = c.angle * 3.14159265358979323846 / 180.0;
    const double cs = std::cos(a), sn = std::sin(a), d = 1 - cs;
    const double r[3][3] = {{x * x * d + cs, x * y * d - z * sn, x * z * d + y * sn},
                            {x * y * d + z * sn, y * y * d + cs, y * z * d - x * sn},
                            {x * z * d - y * sn, y * z * d + x * sn, z * z * d + cs}};
    const FixedMatrix4& m = top(kMatrixModelview);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(to_d(m.m[i][j]), r[i][j], kAngleError) << c.angle << " " << i << j;
    EXPECT_EQ(m.m[3][3], kSllOne);
    EXPECT_EQ(m.m[0][3], 0);
  }
}

// Tells two kinds of missing axis apart by the stale flag. Tiny non-zero components whose squared
// length becomes 0 leave the flag at 0, while an all-zero axis multiplies by the identity and sets
// it, although the matrix is the same in both cases.
TEST_F(MatrixTest, RotationWithAVanishingAxisChangesNothing) {
  context()->model_projection_stale = 0;
  const float tiny = 1.0f / 4294967296.0f;  // one unit: its square floors to 0
  glRotatef(45, tiny, tiny, 0);
  EXPECT_TRUE(gl_matrix_is_identity(&top(kMatrixModelview)));
  EXPECT_EQ(context()->model_projection_stale, 0);
  glRotatef(45, 0, 0, 0);  // no axis at all: the identity is multiplied in
  EXPECT_TRUE(gl_matrix_is_identity(&top(kMatrixModelview)));
  EXPECT_EQ(context()->model_projection_stale, 1);
}

TEST_F(MatrixTest, OrthoMapsTheScreenRectangleToClipSpace) {
  glMatrixMode(GL_PROJECTION);
  // Bottom is 240 and top is 0, so y is flipped: y = 0 maps to 1 and y = 240 to -1. The tolerance
  // leaves room for a last-place error in a scale factor, which a coordinate of 320 multiplies by
  // 320.
  glOrtho(0, 320, 240, 0, -1, 1);
  const FixedVec4 origin = apply(top(kMatrixProjection), 0, 0, 0);
  const FixedVec4 corner = apply(top(kMatrixProjection), 320, 240, 0);
  EXPECT_NEAR(to_d(origin.x), -1.0, 1024 * kUnit);
  EXPECT_NEAR(to_d(origin.y), 1.0, 1024 * kUnit);
  EXPECT_NEAR(to_d(corner.x), 1.0, 1024 * kUnit);
  EXPECT_NEAR(to_d(corner.y), -1.0, 1024 * kUnit);
  EXPECT_EQ(origin.z, 0);
  EXPECT_EQ(origin.w, kSllOne);
}

TEST_F(MatrixTest, DegenerateOrthoChangesNothing) {
  // One zero extent per case: width, then depth, then height. Each would be a division by zero, so
  // the call must leave both the matrix and the stale flag alone.
  const struct {
    float l, r, b, t, n, f;
  } cases[] = {{1, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 2, 2}, {0, 1, 3, 3, 0, 1}};
  for (const auto& c : cases) {
    context()->model_projection_stale = 0;
    glOrtho(c.l, c.r, c.b, c.t, c.n, c.f);
    EXPECT_TRUE(gl_matrix_is_identity(&top(kMatrixModelview)));
    EXPECT_EQ(context()->model_projection_stale, 0);
  }
}

TEST_F(MatrixTest, FrustumMatchesDoublePrecision) {
  glMatrixMode(GL_PROJECTION);
  glFrustum(-2, 2, -1.5f, 1.5f, 1, 100);
  const double l = -2, r = 2, b = -1.5, t = 1.5, n = 1, f = 100;
  // With these planes the diagonal starts 0.5, 0.6667, -1.0202, and the depth offset is -200/99,
  // about -2.0202. The -1 in the last row puts -z into w for the perspective divide.
  const double e[4][4] = {{2 * n / (r - l), 0, (r + l) / (r - l), 0},
                          {0, 2 * n / (t - b), (t + b) / (t - b), 0},
                          {0, 0, -(f + n) / (f - n), -2 * f * n / (f - n)},
                          {0, 0, -1, 0}};
  const FixedMatrix4& m = top(kMatrixProjection);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(to_d(m.m[i][j]), e[i][j], 1e-7) << i << j;
}

TEST_F(MatrixTest, StaleFlagFollowsModelviewAndProjectionOnly) {
  const struct {
    int mode;
    int stale;
  } cases[] = {{GL_MODELVIEW, 1}, {GL_PROJECTION, 1}, {GL_TEXTURE, 0}};
  for (const auto& c : cases) {
    glMatrixMode(c.mode);
    context()->model_projection_stale = 0;
    glTranslatef(1, 0, 0);
    EXPECT_EQ(context()->model_projection_stale, c.stale) << c.mode;
    context()->model_projection_stale = 0;
    // The pair restores the same matrix, yet the flag must still be set for modelview and
    // projection: it follows the operations, not a comparison of values.
    glPushMatrix();
    glPopMatrix();
    EXPECT_EQ(context()->model_projection_stale, c.stale) << c.mode;
  }
  // A texture LoadIdentity after a modelview change keeps the pending flag.
  glMatrixMode(GL_MODELVIEW);
  // Sets the flag again, which the loop left at 0. The texture call after it must neither set nor
  // clear the flag, or a pending modelview change would be lost.
  glScalef(2, 2, 2);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  EXPECT_EQ(context()->model_projection_stale, 1);
  glMatrixMode(GL_MODELVIEW);
  context()->model_projection_stale = 0;
  glMatrixMode(GL_PROJECTION);  // selecting a stack changes nothing
  EXPECT_EQ(context()->model_projection_stale, 0);
}

TEST_F(MatrixTest, ViewportStoresTheRectangleAndMarksItStale) {
  context()->viewport.stale = 0;
  // Setting the rectangle already in force is a no-op, so the flag cleared above stays 0.
  glViewport(0, 0, 320, 240);  // the current rectangle
  EXPECT_EQ(context()->viewport.stale, 0);
  glViewport(10, 20, 100, -5);  // sizes are not checked
  const GLViewportState& v = context()->viewport;
  EXPECT_EQ(v.origin_x, 10);
  EXPECT_EQ(v.origin_y, 20);
  EXPECT_EQ(v.size_x, 100);
  EXPECT_EQ(v.size_y, -5);
  EXPECT_EQ(v.stale, 1);
  int out[4] = {};
  glGetIntegerv(GL_VIEWPORT, out);
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(out[3], -5);
}

int theCallbackCalls = 0;
// Receives the requested size by pointer and may replace it before the viewport is stored. With
// the origin at (0, 0), 100 x 60 becomes 50 x 30.
int shrink_to_half(GLContext*, int* width, int* height) {
  ++theCallbackCalls;
  *width /= 2;
  *height /= 2;
  return 0;
}

TEST_F(MatrixTest, ViewportResizeCallbackMayChangeTheFarCorner) {
  context()->resize_callback = shrink_to_half;
  glViewport(0, 0, 100, 60);
  EXPECT_EQ(theCallbackCalls, 1);
  EXPECT_EQ(context()->viewport.size_x, 50);
  EXPECT_EQ(context()->viewport.size_y, 30);
}

// Each printed line is one matrix column, so the translation, held in m[0..2][3], appears in the
// last line.
TEST_F(MatrixTest, DumpPrintsColumnByColumn) {
  glTranslatef(1, 2, 3);
  const std::string err = stderr_of([&] { gl_dump_matrix(&top(kMatrixModelview)); });
  EXPECT_EQ(err,
            "1.000000 0.000000 0.000000 0.000000\n"
            "0.000000 1.000000 0.000000 0.000000\n"
            "0.000000 0.000000 1.000000 0.000000\n"
            "1.000000 2.000000 3.000000 1.000000\n");
}

}  // namespace
