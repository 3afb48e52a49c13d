/*
 * Drives the matrix stacks and the viewport through fixed GL calls and reads the state back as
 * float snapshots; SEQUENCES_ON_MESA picks the GL header that the same calls compile against.
 * run_sequences resets the top matrices, gives each sequence a fresh Recorder and lets it append
 * to one shared vector. Snapshots therefore come in table order, numbered from 0 within each
 * sequence. A GL context must be current before the first call.
 */
#include "sequences.h"

#ifdef SEQUENCES_ON_MESA
#include <GL/gl.h>
#else
#include "fixelgl/gl.h"
#endif

namespace {

struct Recorder {
  std::vector<Snapshot>* out;
  std::string sequence;
  int next = 0;

  // Takes a query name such as GL_MODELVIEW_MATRIX, not a matrix mode, so it reads the top of that
  // stack whichever mode is current. The 16 floats come column by column.
  void matrix(GLenum which) {
    Snapshot s{sequence, next++, std::vector<float>(16)};
    glGetFloatv(which, s.values.data());
    out->push_back(s);
  }
  void viewport() {
    int v[4] = {};
    glGetIntegerv(GL_VIEWPORT, v);
    out->push_back(Snapshot{sequence, next++, {float(v[0]), float(v[1]), float(v[2]), float(v[3])}});
  }
};

// Replaces only the top of each stack, so a sequence must pop what it pushes. Modelview comes last
// because several sequences start without setting a mode.
void reset_stacks() {
  for (GLenum mode : {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW}) {
    glMatrixMode(mode);
    glLoadIdentity();
  }
}

void translate_scale_rotate(Recorder& r) {
  glTranslatef(1, 2, 3);
  r.matrix(GL_MODELVIEW_MATRIX);
  glScalef(2, -0.5f, 4);
  r.matrix(GL_MODELVIEW_MATRIX);
  glRotatef(30, 0, 0, 1);
  r.matrix(GL_MODELVIEW_MATRIX);
  glRotatef(-115, 1, 0, 0);
  glRotatef(250, 0, 1, 0);
  r.matrix(GL_MODELVIEW_MATRIX);
}

void general_axes(Recorder& r) {
  // Angle in degrees, then the axis. Four of the five axes are not of unit length, so glRotatef
  // has to normalise them.
  const float axes[][4] = {{90, 0, 0.5f, 1}, {33, 1, 2, 3}, {-60, -1, 1, 0}, {170, 0.2f, -0.3f, 0.9f}, {30, 0, 0, -1}};
  for (const auto& a : axes) {
    glLoadIdentity();
    glRotatef(a[0], a[1], a[2], a[3]);
    r.matrix(GL_MODELVIEW_MATRIX);
  }
}

void projections(Recorder& r) {
  glMatrixMode(GL_PROJECTION);
  // Bottom 240 and top 0 turn y over: its scale is 2 / (0 - 240) = -1/120 and its offset is +1.
  glOrtho(0, 320, 240, 0, -1, 1);
  r.matrix(GL_PROJECTION_MATRIX);
  glLoadIdentity();
  glFrustum(-1, 1, -0.75f, 0.75f, 1, 100);
  r.matrix(GL_PROJECTION_MATRIX);
  glLoadIdentity();
  glFrustum(-0.5f, 1.5f, -2, 1, 0.5f, 40);
  glOrtho(-3, 5, -1, 2, 0.25f, 8);  // both multiply onto the top
  r.matrix(GL_PROJECTION_MATRIX);
}

void camera_and_stack(Recorder& r) {
  glMatrixMode(GL_PROJECTION);
  glFrustum(-0.4f, 0.4f, -0.3f, 0.3f, 1, 200);
  glMatrixMode(GL_MODELVIEW);
  glRotatef(-20, 1, 0, 0);
  glTranslatef(0, -2, -10);
  glPushMatrix();
  glRotatef(45, 0, 1, 0);
  glScalef(0.5f, 0.5f, 0.5f);
  glTranslatef(3, 0, -1);
  r.matrix(GL_MODELVIEW_MATRIX);
  glPushMatrix();
  glRotatef(10, 1, 1, 1);
  r.matrix(GL_MODELVIEW_MATRIX);
  glPopMatrix();
  // Must show the matrix from before the inner push again, without the 10 degree turn.
  r.matrix(GL_MODELVIEW_MATRIX);
  glPopMatrix();
  r.matrix(GL_MODELVIEW_MATRIX);
  r.matrix(GL_PROJECTION_MATRIX);
}

void load_and_multiply(Recorder& r) {
  const float a[16] = {0.5f, 1, 0, 0, -1, 0.5f, 0, 0, 0, 0, 2, 0, 4, -3, 1.5f, 1};
  // The bottom row is 0.125, 0, 0.5, 1, so the product also exercises the terms that an affine
  // matrix leaves at zero.
  const float b[16] = {1, 0.25f, -0.5f, 0.125f, 2, 1, 0, 0, 0, -1, 1, 0.5f, 1, 2, 3, 1};
  glLoadMatrixf(a);
  r.matrix(GL_MODELVIEW_MATRIX);
  glMultMatrixf(b);
  r.matrix(GL_MODELVIEW_MATRIX);
  glRotatef(12, 0, 1, 0);
  glMultMatrixf(a);
  r.matrix(GL_MODELVIEW_MATRIX);
}

void texture_stack(Recorder& r) {
  glMatrixMode(GL_TEXTURE);
  glTranslatef(0.5f, 0.25f, 0);
  glScalef(2, 2, 1);
  glPushMatrix();
  glRotatef(90, 0, 0, 1);
  r.matrix(GL_TEXTURE_MATRIX);
  glPopMatrix();
  r.matrix(GL_TEXTURE_MATRIX);
  r.matrix(GL_MODELVIEW_MATRIX);  // untouched
}

void viewports(Recorder& r) {
  glViewport(10, 20, 100, 50);
  r.viewport();
  glViewport(0, 0, 320, 240);
  r.viewport();
}

}  // namespace

std::vector<Snapshot> run_sequences() {
  struct Sequence {
    const char* name;
    void (*run)(Recorder&);
  };
  const Sequence sequences[] = {
      {"translate_scale_rotate", translate_scale_rotate},
      {"general_axes", general_axes},
      {"projections", projections},
      {"camera_and_stack", camera_and_stack},
      {"load_and_multiply", load_and_multiply},
      {"texture_stack", texture_stack},
      {"viewports", viewports},
  };
  std::vector<Snapshot> out;
  for (const Sequence& s : sequences) {
    reset_stacks();
    Recorder r{&out, s.name};
    s.run(r);
  }
  return out;
}
