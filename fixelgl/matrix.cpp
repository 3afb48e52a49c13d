/*
 * Changes the top of whichever matrix stack glopMatrixMode selected, and keeps the viewport.
 * Matrices are indexed m[row][column] and act on column vectors, so translation sits in column 3.
 * Rotation, projection and general products build a local matrix and pass it to multiply_top,
 * while translate and scale update the top's columns directly. A change to the modelview or
 * projection stack must also set model_projection_stale, or vertices would go on using old derived
 * matrices.
 */
#include "fixelgl/matrix.h"

#include <cstdio>

#include "fixelgl/context.h"
#include "platform/engine_assert.h"

namespace {

// Computed at compile time, so a rotation multiplies instead of dividing.
constexpr sll kInv180 = sll_reciprocal(sll_from_int(180));

// Changes of the modelview or projection top make the derived matrices stale.
void mark_changed(GLContext* c) {
  if (c->matrix_mode != kMatrixTexture) c->model_projection_stale = 1;
}

// Element (i, j) of the matrix held in OpenGL column order in cells 1..16.
void matrix_from_cells(FixedMatrix4* m, const GLParam* p) {
  // The x translation is the thirteenth value in column order: i = 0 and j = 3 read p[13] into
  // m[0][3].
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m->m[i][j] = p[1 + 4 * j + i].f;
}

void multiply_top(GLContext* c, const FixedMatrix4* m) {
  gl_matrix_multiply_in_place(gl_current_matrix(c), m);
  mark_changed(c);
}

}  // namespace

void glopMatrixMode(GLContext* c, GLParam* p) {
  switch (p[1].i) {
    case GL_MODELVIEW: c->matrix_mode = kMatrixModelview; break;
    case GL_PROJECTION: c->matrix_mode = kMatrixProjection; break;
    case GL_TEXTURE: c->matrix_mode = kMatrixTexture; break;
    default: ENGINE_ASSERT(0);
  }
}

void glopLoadMatrix(GLContext* c, GLParam* p) {
  matrix_from_cells(gl_current_matrix(c), p);
  mark_changed(c);
}

void glopLoadIdentity(GLContext* c, GLParam*) {
  gl_matrix_set_identity(gl_current_matrix(c));
  mark_changed(c);
}

void glopMultMatrix(GLContext* c, GLParam* p) {
  FixedMatrix4 m;
  matrix_from_cells(&m, p);
  multiply_top(c, &m);
}

void glopPushMatrix(GLContext* c, GLParam*) {
  const int n = c->matrix_mode;
  // The pointer addresses the top entry itself, so the difference plus 1 is the present depth.
  // With a maximum of 2, the first push passes and the second fails.
  ENGINE_ASSERT((c->matrix_stack_ptr[n] - c->matrix_stack[n] + 1 ) < c->matrix_stack_depth_max[n]);
  // The new top starts as a copy, so drawing goes on unchanged until the next matrix operation,
  // and a pop brings back the saved one.
  FixedMatrix4* top = c->matrix_stack_ptr[n];
  c->matrix_stack_ptr[n] = top + 1;
  *c->matrix_stack_ptr[n] = *top;
  mark_changed(c);
}

void glopPopMatrix(GLContext* c, GLParam*) {
  const int n = c->matrix_mode;
  // The bottom entry has to stay, as every other operation here works on an existing top.
  ENGINE_ASSERT(c->matrix_stack_ptr[n] > c->matrix_stack[n]);
  c->matrix_stack_ptr[n] -= 1;
  mark_changed(c);
}

// Takes the angle in degrees and an axis of any length.
void glopRotate(GLContext* c, GLParam* p) {
  sll a = sll_mul(sll_mul(p[1].f, kSllPi), kInv180);
  sll x = p[2].f, y = p[3].f, z = p[4].f;
  // One bit for each nonzero axis component. A single bit means a coordinate axis, which needs no
  // square root; only the sign of the component matters then. Axis (0, -2, 0) gives code 2 and a
  // turn by -a about y.
  const int code = (x != 0 ? 4 : 0) | (y != 0 ? 2 : 0) | (z != 0 ? 1 : 0);
  FixedMatrix4 r;
  switch (code) {
    case 0:
      gl_matrix_set_identity(&r);
      break;
    case 4:
      gl_matrix_make_rotation(&r, x < 0 ? sll_neg(a) : a, 0);
      break;
    case 2:
      gl_matrix_make_rotation(&r, y < 0 ? sll_neg(a) : a, 1);
      break;
    case 1:
      gl_matrix_make_rotation(&r, z < 0 ? sll_neg(a) : a, 2);
      break;
    default: {
      const sll s = sll_add(sll_add(sll_mul(x, x), sll_mul(y, y)), sll_mul(z, z));
      // Very small components can square to 0: 2^-20 squared is below the smallest step, 2^-32.
      // The top is then left alone instead of inverting 0.
      if (s == 0) return;
      const sll k = sll_reciprocal(sll_sqrt(s));
      x = sll_mul(x, k);
      y = sll_mul(y, k);
      z = sll_mul(z, k);
      const sll cs = sll_cos(a), sn = sll_sin(a), d = sll_sub(kSllOne, cs);
      auto m = [](sll u, sll v) { return sll_mul(u, v); };
      // The usual axis-angle matrix for a unit axis. For 90 degrees about (0.707, 0.707, 0), cs is
      // 0 and sn is 1, so m[0][0] and m[0][1] are about 0.5 and m[0][2] about 0.707.
      r.m[0][0] = sll_add(m(x, x), m(cs, sll_sub(kSllOne, m(x, x))));
      r.m[1][1] = sll_add(m(y, y), m(cs, sll_sub(kSllOne, m(y, y))));
      r.m[2][2] = sll_add(m(z, z), m(cs, sll_sub(kSllOne, m(z, z))));
      r.m[0][1] = sll_sub(m(m(x, y), d), m(z, sn));
      r.m[1][0] = sll_add(m(m(x, y), d), m(z, sn));
      r.m[0][2] = sll_add(m(m(x, z), d), m(y, sn));
      r.m[2][0] = sll_sub(m(m(x, z), d), m(y, sn));
      r.m[1][2] = sll_sub(m(m(y, z), d), m(x, sn));
      r.m[2][1] = sll_add(m(m(y, z), d), m(x, sn));
      r.m[0][3] = r.m[1][3] = r.m[2][3] = 0;
      r.m[3][0] = r.m[3][1] = r.m[3][2] = 0;
      r.m[3][3] = kSllOne;
      break;
    }
  }
  multiply_top(c, &r);
}

void glopTranslate(GLContext* c, GLParam* p) {
  FixedMatrix4* m = gl_current_matrix(c);
  const sll x = p[1].f, y = p[2].f, z = p[3].f;
  // Multiplying by a translation changes column 3 alone, to M * (x, y, z, 1). Columns 0 to 2 are
  // just read, so the update can run in place.
  for (int i = 0; i < 4; ++i)
    m->m[i][3] = sll_add(sll_add(sll_add(sll_mul(m->m[i][0], x), sll_mul(m->m[i][1], y)), sll_mul(m->m[i][2], z)),
                         m->m[i][3]);
  mark_changed(c);
}

void glopScale(GLContext* c, GLParam* p) {
  FixedMatrix4* m = gl_current_matrix(c);
  // Multiplying by a scale matrix scales columns 0 to 2 and leaves the translation column as it
  // is.
  for (int i = 0; i < 4; ++i) {
    m->m[i][0] = sll_mul(m->m[i][0], p[1].f);
    m->m[i][1] = sll_mul(m->m[i][1], p[2].f);
    m->m[i][2] = sll_mul(m->m[i][2], p[3].f);
  }
  mark_changed(c);
}

void glopViewport(GLContext* c, GLParam* p) {
  GLViewportState& v = c->viewport;
  const int x = p[1].i, y = p[2].i, width = p[3].i, height = p[4].i;
  // Compared with the stored sizes, which the callback may have altered. Repeating such a request
  // therefore calls it again.
  if (x == v.origin_x && y == v.origin_y && width == v.size_x && height == v.size_y) return;
  // Sizes are stored as given; the arithmetic wraps instead of overflowing.
  int wanted_x = static_cast<int>(static_cast<uint32_t>(x) + static_cast<uint32_t>(width));
  int wanted_y = static_cast<int>(static_cast<uint32_t>(y) + static_cast<uint32_t>(height));
  // The callback receives the far edges, not the sizes, and may change them. For x = 10 and width
  // 300 it sees 310; if it writes 300, the stored width becomes 290.
  if (c->resize_callback != nullptr) c->resize_callback(c, &wanted_x, &wanted_y);
  v.origin_x = x;
  v.origin_y = y;
  v.size_x = static_cast<int>(static_cast<uint32_t>(wanted_x) - static_cast<uint32_t>(x));
  v.size_y = static_cast<int>(static_cast<uint32_t>(wanted_y) - static_cast<uint32_t>(y));
  v.stale = 1;
}

// Needs l != r, b != t and n != f, since each difference is inverted.
void glopFrustum(GLContext* c, GLParam* p) {
  const sll l = p[1].f, r = p[2].f, b = p[3].f, t = p[4].f, n = p[5].f, f = p[6].f;
  auto div = [](sll a, sll d) { return sll_mul(a, sll_reciprocal(d)); };
  const sll two_n = sll_mul(kSllTwo, n);
  FixedMatrix4 m = {};
  m.m[0][0] = div(two_n, sll_sub(r, l));
  m.m[1][1] = div(two_n, sll_sub(t, b));
  m.m[0][2] = div(sll_add(r, l), sll_sub(r, l));
  m.m[1][2] = div(sll_add(t, b), sll_sub(t, b));
  m.m[2][2] = div(sll_neg(sll_add(f, n)), sll_sub(f, n));
  // With n = 1 and f = 3 the third row is -2z - 3. Depth z = -1 gives -1 and z = -3 gives 3, which
  // after division by w = -z become -1 and 1.
  m.m[2][3] = div(sll_neg(sll_mul(sll_shl(f, 1), n)), sll_sub(f, n));
  m.m[3][2] = -kSllOne;
  multiply_top(c, &m);
}

void glopOrtho(GLContext* c, GLParam* p) {
  const sll l = p[1].f, r = p[2].f, b = p[3].f, t = p[4].f, n = p[5].f, f = p[6].f;
  const sll rl = sll_sub(r, l), fn = sll_sub(f, n), tb = sll_sub(t, b);
  // A box without extent in some direction leaves the matrix unchanged.
  if (rl == 0 || fn == 0 || tb == 0) return;
  const sll irl = sll_reciprocal(rl), itb = sll_reciprocal(tb), ifn = sll_reciprocal(fn);
  FixedMatrix4 m = {};
  m.m[0][0] = sll_mul(kSllTwo, irl);
  m.m[1][1] = sll_mul(kSllTwo, itb);
  m.m[2][2] = sll_mul(-kSllTwo, ifn);
  // Centres the box: l = 0 and r = 320 give a scale of 2/320 and an offset of -1, so x = 0 maps to
  // -1 and x = 320 to 1.
  m.m[0][3] = sll_neg(sll_mul(sll_add(r, l), irl));
  m.m[1][3] = sll_neg(sll_mul(sll_add(t, b), itb));
  m.m[2][3] = sll_neg(sll_mul(sll_add(f, n), ifn));
  m.m[3][3] = kSllOne;
  multiply_top(c, &m);
}

void gl_dump_matrix(const FixedMatrix4* m) {
  for (int i = 0; i < 4; ++i)
    std::fprintf(stderr, "%f %f %f %f\n", sll_to_double(m->m[0][i]), sll_to_double(m->m[1][i]),
                 sll_to_double(m->m[2][i]), sll_to_double(m->m[3][i]));
}
