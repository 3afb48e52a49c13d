// The entry points that submit one operation each: the arguments become the
// operation's cells (floats through sll_from_float) and gl_submit_op runs,
// records or prints it.
#include "fixelgl/channels.h"
#include "fixelgl/context.h"
#include "fixelgl/op_table.h"
#include "platform/engine_assert.h"

namespace {

// Builds an operation's cells on the stack.
struct Op {
  // Room for the operation code and 16 arguments, which a matrix fills completely. The adders do
  // not check the bound, so a longer operation needs a larger array.
  GLParam cells[17] = {};
  int n = 0;
  // The code takes cell 0, so arguments start at cell 1 in the order of the chained calls. That
  // order is the operation's layout and must match what its handler reads.
  explicit Op(int op) { cells[n++].i = op; }
  Op& i(int32_t v) {
    cells[n++].i = v;
    return *this;
  }
  // Converts to the fixed-point form of the cells, whereas i stores its integer unconverted.
  Op& f(float v) {
    cells[n++].f = sll_from_float(v);
    return *this;
  }
  // Takes a value that is already fixed-point: a converted integer, or 0 to fill unused cells.
  Op& s(sll v) {
    cells[n++].f = v;
    return *this;
  }
  // Stores the address alone; the data behind it is not copied here.
  Op& p(void* v) {
    cells[n++].p = v;
    return *this;
  }
  // The cells die with this object, at the latest when the calling function returns, so whatever
  // must outlive the call has to be copied out of them.
  void submit() { gl_submit_op(cells); }
};

// Passes the 16 elements in the order they are stored, which for GL is column by column.
void submit_matrix(int op, const float* m) {
  Op o(op);
  for (int k = 0; k < 16; ++k) o.f(m[k]);
  o.submit();
}

}  // namespace

void glColor4f(float r, float g, float b, float a) {
  // Carries the colour twice: cells 1 to 4 hold the four components in fixed point, cells 5 to 7
  // red, green and blue as integer channels. Alpha has no integer channel. The other colour calls
  // come through here, so they get both forms too.
  Op(kOpColor).f(r).f(g).f(b).f(a).i(gl_red_channel(r)).i(gl_green_channel(g)).i(gl_blue_channel(b)).submit();
}
void glColor3f(float r, float g, float b) { glColor4f(r, g, b, 1.0f); }
void glColor3fv(const float* v) { glColor4f(v[0], v[1], v[2], 1.0f); }
void glColor4fv(const float* v) { glColor4f(v[0], v[1], v[2], v[3]); }

// The shorter forms fill in t = 0, r = 0 and q = 1, so one operation serves them all.
void glTexCoord4f(float s, float t, float r, float q) { Op(kOpTexCoord).f(s).f(t).f(r).f(q).submit(); }
void glTexCoord1f(float s) { glTexCoord4f(s, 0.0f, 0.0f, 1.0f); }
void glTexCoord2f(float s, float t) { glTexCoord4f(s, t, 0.0f, 1.0f); }
void glTexCoord3f(float s, float t, float r) { glTexCoord4f(s, t, r, 1.0f); }
void glTexCoord1fv(const float* v) { glTexCoord4f(v[0], 0.0f, 0.0f, 1.0f); }
void glTexCoord2fv(const float* v) { glTexCoord4f(v[0], v[1], 0.0f, 1.0f); }
void glTexCoord3fv(const float* v) { glTexCoord4f(v[0], v[1], v[2], 1.0f); }
void glTexCoord4fv(const float* v) { glTexCoord4f(v[0], v[1], v[2], v[3]); }

void glEdgeFlag(int flag) { Op(kOpEdgeFlag).i(flag).submit(); }

void glNormal3f(float x, float y, float z) { Op(kOpNormal).f(x).f(y).f(z).submit(); }
void glNormal3fv(const float* v) { glNormal3f(v[0], v[1], v[2]); }

void glBegin(int mode) { Op(kOpBegin).i(mode).submit(); }
void glEnd() { Op(kOpEnd).submit(); }

// The shorter forms fill in z = 0 and w = 1, which makes the vertex a plain point that translation
// moves.
void glVertex4f(float x, float y, float z, float w) { Op(kOpVertex).f(x).f(y).f(z).f(w).submit(); }
void glVertex2f(float x, float y) { glVertex4f(x, y, 0.0f, 1.0f); }
void glVertex3f(float x, float y, float z) { glVertex4f(x, y, z, 1.0f); }
void glVertex2fv(const float* v) { glVertex4f(v[0], v[1], 0.0f, 1.0f); }
void glVertex3fv(const float* v) { glVertex4f(v[0], v[1], v[2], 1.0f); }
void glVertex4fv(const float* v) { glVertex4f(v[0], v[1], v[2], v[3]); }
void glVertex4i(int x, int y, int z, int w) {
  // Integers are converted directly and skip float, which holds whole numbers exactly only up to
  // 16777216.
  Op(kOpVertex).s(sll_from_int(x)).s(sll_from_int(y)).s(sll_from_int(z)).s(sll_from_int(w)).submit();
}
void glVertex3i(int x, int y, int z) { glVertex4i(x, y, z, 1); }
void glVertex2i(int x, int y) { glVertex4i(x, y, 0, 1); }
void glVertex4iv(const int* v) { glVertex4i(v[0], v[1], v[2], v[3]); }
void glVertex3iv(const int* v) { glVertex4i(v[0], v[1], v[2], 1); }
void glVertex2iv(const int* v) { glVertex4i(v[0], v[1], 0, 1); }

// Enabling and disabling share one operation; the second argument, 1 or 0, tells them apart.
void glEnable(int cap) { Op(kOpEnableDisable).i(cap).i(1).submit(); }
void glDisable(int cap) { Op(kOpEnableDisable).i(cap).i(0).submit(); }

void glMatrixMode(int mode) { Op(kOpMatrixMode).i(mode).submit(); }
void glLoadMatrixf(const float* m) { submit_matrix(kOpLoadMatrix, m); }
void glMultMatrixf(const float* m) { submit_matrix(kOpMultMatrix, m); }
void glLoadIdentity() { Op(kOpLoadIdentity).submit(); }
void glPushMatrix() { Op(kOpPushMatrix).submit(); }
void glPopMatrix() { Op(kOpPopMatrix).submit(); }
void glRotatef(float angle, float x, float y, float z) { Op(kOpRotate).f(angle).f(x).f(y).f(z).submit(); }
void glTranslatef(float x, float y, float z) { Op(kOpTranslate).f(x).f(y).f(z).submit(); }
void glScalef(float x, float y, float z) { Op(kOpScale).f(x).f(y).f(z).submit(); }
void glViewport(int x, int y, int width, int height) { Op(kOpViewport).i(x).i(y).i(width).i(height).submit(); }
void glFrustum(float left, float right, float bottom, float top, float near_plane, float far_plane) {
  Op(kOpFrustum).f(left).f(right).f(bottom).f(top).f(near_plane).f(far_plane).submit();
}
void glOrtho(float left, float right, float bottom, float top, float near_plane, float far_plane) {
  Op(kOpOrtho).f(left).f(right).f(bottom).f(top).f(near_plane).f(far_plane).submit();
}

void glMaterialfv(int mode, int pname, const float* v) {
  ENGINE_ASSERT(mode == GL_FRONT || mode == GL_BACK || mode==GL_FRONT_AND_BACK);
  Op o(kOpMaterial);
  o.i(mode).i(pname);
  // Shininess is a single number, so only v[0] is read and the caller may pass the address of one
  // float. The zeros keep the operation at seven cells, as for the colours.
  if (pname == GL_SHININESS)
    o.f(v[0]).s(0).s(0).s(0);
  else
    o.f(v[0]).f(v[1]).f(v[2]).f(v[3]);
  o.submit();
}
void glMaterialf(int mode, int pname, float value) {
  // The same layout as glMaterialfv, with the value first and three zeros after it.
  Op(kOpMaterial).i(mode).i(pname).f(value).s(0).s(0).s(0).submit();
}
void glColorMaterial(int face, int mode) { Op(kOpColorMaterial).i(face).i(mode).submit(); }
void glLightfv(int light, int pname, const float* v) {
  // Four floats are read whatever pname is, so v must point to at least four.
  Op(kOpLight).i(light).i(pname).f(v[0]).f(v[1]).f(v[2]).f(v[3]).submit();
}
void glLightf(int light, int pname, float value) { Op(kOpLight).i(light).i(pname).f(value).s(0).s(0).s(0).submit(); }
void glLightModelfv(int pname, const float* v) { Op(kOpLightModel).i(pname).f(v[0]).f(v[1]).f(v[2]).f(v[3]).submit(); }
void glLightModelf(int pname, float value) { Op(kOpLightModel).i(pname).f(value).s(0).s(0).s(0).submit(); }
void glLightModeli(int pname, int value) {
  // The integer becomes fixed-point, so the cell has the same form as in glLightModelf.
  Op(kOpLightModel).i(pname).s(sll_from_int(value)).s(0).s(0).s(0).submit();
}

void glClear(int mask) { Op(kOpClear).i(mask).submit(); }
void glClearColor(float r, float g, float b, float a) { Op(kOpClearColor).f(r).f(g).f(b).f(a).submit(); }
void glClearDepth(float depth) { Op(kOpClearDepth).f(depth).submit(); }

void glInitNames() { Op(kOpInitNames).submit(); }
// The cast keeps the 32 bits: name 0xFFFFFFFF travels as -1 in the signed cell.
void glPushName(unsigned int name) { Op(kOpPushName).i(static_cast<int32_t>(name)).submit(); }
void glPopName() { Op(kOpPopName).submit(); }
void glLoadName(unsigned int name) { Op(kOpLoadName).i(static_cast<int32_t>(name)).submit(); }

void glTexImage2D(int target, int level, int components, int width, int height, int border, int format, int type,
                  void* pixels) {
  // Eight integers fill cells 1 to 8 and the pixel address cell 9.
  Op(kOpTexImage2D).i(target).i(level).i(components).i(width).i(height).i(border).i(format).i(type).p(pixels).submit();
}
void glBindTexture(int target, int texture) { Op(kOpBindTexture).i(target).i(texture).submit(); }
void glTexEnvi(int target, int pname, int param) {
  // The parameter travels as an integer in cell 3, followed by four zero cells. The float form
  // converts its parameter first and then comes through here.
  Op(kOpTexEnv).i(target).i(pname).i(param).s(0).s(0).s(0).s(0).submit();
}
void glTexEnvf(int target, int pname, float param) { glTexEnvi(target, pname, float_to_int_saturated(param)); }
void glTexParameteri(int target, int pname, int param) {
  Op(kOpTexParameter).i(target).i(pname).i(param).s(0).s(0).s(0).s(0).submit();
}
void glTexParameterf(int target, int pname, float param) {
  glTexParameteri(target, pname, float_to_int_saturated(param));
}
void glPixelStorei(int pname, int param) { Op(kOpPixelStore).i(pname).i(param).submit(); }

void glShadeModel(int mode) {
  // The mode is checked here, at the caller's own call, before the operation is run or recorded.
  ENGINE_ASSERT(mode == GL_FLAT || mode == GL_SMOOTH);
  Op(kOpShadeModel).i(mode).submit();
}
void glCullFace(int mode) {
  ENGINE_ASSERT(mode == GL_BACK || mode == GL_FRONT || mode == GL_FRONT_AND_BACK);
  Op(kOpCullFace).i(mode).submit();
}
void glFrontFace(int mode) {
  ENGINE_ASSERT(mode == GL_CCW || mode == GL_CW);
  // The cell holds 0 for counter-clockwise and 1 for clockwise, not the GL constant, unlike the
  // modes of glCullFace and glPolygonMode.
  Op(kOpFrontFace).i(mode == GL_CCW ? 0 : 1).submit();
}
void glPolygonMode(int face, int mode) {
  ENGINE_ASSERT(face == GL_BACK || face == GL_FRONT || face == GL_FRONT_AND_BACK);
  ENGINE_ASSERT(mode == GL_POINT || mode == GL_LINE || mode==GL_FILL);
  Op(kOpPolygonMode).i(face).i(mode).submit();
}
void glHint(int target, int mode) { Op(kOpHint).i(target).i(mode).submit(); }
