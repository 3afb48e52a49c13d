#include "images_scenes.h"

#include <cmath>
#include <cstring>
#include <sstream>

#ifdef SCENES_ON_MESA
#include <GL/gl.h>
#else
#include "fixelgl/gl.h"
#endif

namespace {

// The state every scene starts from.
void reset_state() {
  for (GLenum mode : {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW}) {
    glMatrixMode(mode);
    glLoadIdentity();
  }
  glViewport(0, 0, kImageWidth, kImageHeight);
  glDisable(GL_LIGHTING);
  for (int i = 0; i < 8; ++i) glDisable(GL_LIGHT0 + i);
  glDisable(GL_CULL_FACE);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_COLOR_MATERIAL);
  glEnable(GL_DEPTH_TEST);
  glFrontFace(GL_CCW);
  glCullFace(GL_BACK);
  glShadeModel(GL_SMOOTH);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
  const float ambient[4] = {0.2f, 0.2f, 0.2f, 1};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
  const float mat_ambient[4] = {0.2f, 0.2f, 0.2f, 1}, mat_diffuse[4] = {0.8f, 0.8f, 0.8f, 1};
  const float zero[4] = {0, 0, 0, 1};
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, mat_ambient);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, mat_diffuse);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, zero);
  glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, zero);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 0);
  glColor4f(1, 1, 1, 1);
  glNormal3f(0, 0, 1);
#ifdef SCENES_ON_MESA
  // Mesa's depth runs the other way (smaller is nearer); ours passes on
  // greater or equal, which is Mesa's GL_LEQUAL. Texels replace the colour,
  // nearest sample, repeating, as ours always do.
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_DITHER);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
#endif
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void perspective(float fovy_tan_half = 0.5f, float near_plane = 1, float far_plane = 50) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  const float h = near_plane * fovy_tan_half, w = h * kImageWidth / kImageHeight;
  glFrustum(-w, w, -h, h, near_plane, far_plane);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

void pixel_ortho() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kImageWidth, kImageHeight, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

// ---- Geometry ----

void cube(float s) {
  // Six faces, counter-clockwise seen from outside, one colour each.
  static const float faces[6][4][3] = {
      {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},      {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}},
      {{1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}},      {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}},
      {{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}},      {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},
  };
  static const float colours[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}};
  glBegin(GL_QUADS);
  for (int f = 0; f < 6; ++f) {
    glColor3f(colours[f][0], colours[f][1], colours[f][2]);
    for (int k = 0; k < 4; ++k) glVertex3f(faces[f][k][0] * s, faces[f][k][1] * s, faces[f][k][2] * s);
  }
  glEnd();
}

// A unit sphere of quad strips with outward normals; rings from the south
// pole. `half` keeps only the far half (z <= 0), open towards the eye.
void sphere(int slices, int stacks, bool half = false) {
  const float pi = 3.14159265f;
  for (int i = 0; i < stacks; ++i) {
    const float a0 = -pi / 2 + pi * i / stacks, a1 = -pi / 2 + pi * (i + 1) / stacks;
    glBegin(GL_QUAD_STRIP);
    for (int j = 0; j <= slices; ++j) {
      const float b = half ? pi + pi * j / slices : 2 * pi * j / slices;
      for (float a : {a0, a1}) {  // counter-clockwise seen from outside
        const float x = std::cos(a) * std::cos(b), y = std::sin(a), z = std::cos(a) * std::sin(b);
        glNormal3f(x, y, z);
        glVertex3f(x, y, z);
      }
    }
    glEnd();
  }
}

void sphere_scene_prelude() {
  perspective(0.5f, 1, 20);
  glTranslatef(0, 0, -3.2f);
  glEnable(GL_LIGHTING);
  glEnable(GL_CULL_FACE);
}

void light(int n, const float* position, const float* diffuse, const float* specular = nullptr,
           const float* ambient = nullptr) {
  const GLenum l = GL_LIGHT0 + n;
  glLightfv(l, GL_POSITION, position);
  glLightfv(l, GL_DIFFUSE, diffuse);
  const float zero[4] = {0, 0, 0, 1};
  glLightfv(l, GL_SPECULAR, specular != nullptr ? specular : zero);
  glLightfv(l, GL_AMBIENT, ambient != nullptr ? ambient : zero);
  glLightf(l, GL_SPOT_CUTOFF, 180);
  glLightf(l, GL_SPOT_EXPONENT, 0);
  glLightf(l, GL_CONSTANT_ATTENUATION, 1);
  glLightf(l, GL_LINEAR_ATTENUATION, 0);
  glLightf(l, GL_QUADRATIC_ATTENUATION, 0);
  glEnable(l);
}

// 256 x 256 RGB texture: 8 x 8 checks of two colours; the bottom-left check
// (the first rows, t = 0) is red, a blue stripe marks the first 8 columns.
std::vector<unsigned char> check_texture() {
  std::vector<unsigned char> t(256 * 256 * 3);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      unsigned char* p = &t[(y * 256 + x) * 3];
      const bool odd = ((x / 32) + (y / 32)) & 1;
      p[0] = odd ? 255 : 230;
      p[1] = odd ? 255 : 40;
      p[2] = odd ? 255 : 40;
      if (x < 8) p[0] = 0, p[1] = 0, p[2] = 255;
      if (y < 8) p[0] = 0, p[1] = 200, p[2] = 0;
    }
  }
  return t;
}

unsigned int make_texture() {
  static unsigned int name = 0;
  if (name == 0) {
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);

#ifdef SCENES_ON_MESA
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
#endif
    std::vector<unsigned char> texels = check_texture();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 256, 256, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
  }
  glBindTexture(GL_TEXTURE_2D, name);
  return name;
}

// ---- Scenes ----

void ortho_quad() {
  glMatrixMode(GL_PROJECTION);
  glOrtho(-1, 1, -1, 1, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glColor3f(0.2f, 0.6f, 0.9f);
  glBegin(GL_QUADS);
  glVertex2f(-0.5f, -0.4f);
  glVertex2f(0.6f, -0.4f);
  glVertex2f(0.6f, 0.7f);
  glVertex2f(-0.5f, 0.7f);
  glEnd();
}

void cube_culled(GLenum front) {
  perspective();
  glTranslatef(0, 0, -6);
  glRotatef(30, 1, 0, 0);
  glRotatef(40, 0, 1, 0);
  glEnable(GL_CULL_FACE);
  glFrontFace(front);
  glShadeModel(GL_FLAT);  // one colour per face, given before its first vertex
  cube(1.2f);
}

void cube_ccw() { cube_culled(GL_CCW); }
void cube_cw() { cube_culled(GL_CW); }

// Strips, fans and quad strips of mixed winding with back faces culled:
// only the counter-clockwise parts show.
void strip_fan_winding() {
  pixel_ortho();  // y down: counter-clockwise in the window is clockwise here
  glEnable(GL_CULL_FACE);
  glFrontFace(GL_CCW);
  glBegin(GL_TRIANGLE_STRIP);
  for (int i = 0; i < 8; ++i) {
    glColor3f(i / 7.0f, 1 - i / 7.0f, 0.5f);
    glVertex2f(20 + i * 16.0f, (i & 1) ? 70 : 20);
  }
  glEnd();
  glFrontFace(GL_CW);
  glBegin(GL_TRIANGLE_FAN);
  glColor3f(1, 1, 1);
  glVertex2f(230, 60);
  for (int i = 0; i <= 6; ++i) {
    const float a = i * 0.9f;
    glColor3f(0.5f + 0.5f * std::cos(a), 0.5f, 0.5f + 0.5f * std::sin(a));
    glVertex2f(230 + 50 * std::cos(a), 60 + 50 * std::sin(a));
  }
  glEnd();
  // Reversed fan: culled whole.
  glBegin(GL_TRIANGLE_FAN);
  glVertex2f(230, 180);
  for (int i = 0; i <= 4; ++i) glVertex2f(230 + 40 * std::cos(-i * 1.0f), 180 + 40 * std::sin(-i * 1.0f));
  glEnd();
  glBegin(GL_QUAD_STRIP);
  for (int i = 0; i < 6; ++i) {
    glColor3f(0.2f, i / 5.0f, 1 - i / 5.0f);
    glVertex2f(20 + i * 25.0f, 200);
    glVertex2f(20 + i * 25.0f, 130 + (i & 1) * 15.0f);
  }
  glEnd();
}

void line_loop() {
  pixel_ortho();
  glBegin(GL_LINE_LOOP);
  for (int i = 0; i < 10; ++i) {
    const float a = i * 3.14159265f / 5, r = (i & 1) ? 40.0f : 100.0f;
    glColor3f(1, (i & 1) ? 1.0f : 0.3f, 0.2f);
    glVertex2f(160 + r * std::sin(a) + 0.5f, 120 - r * std::cos(a) + 0.5f);
  }
  glEnd();
}

// Outlines in line mode: a hexagon, two quads, and a fan whose inner edges we
// never draw; Mesa is given the fan as triangles with those edges' flags off.
void polygon_line_mode() {
  pixel_ortho();
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  glColor3f(1, 1, 0);
  glBegin(GL_POLYGON);
  for (int i = 0; i < 6; ++i) glVertex2f(80.5f + 50 * std::cos(i * 1.0471976f), 70.5f + 50 * std::sin(i * 1.0471976f));
  glEnd();
  glColor3f(0, 1, 1);
  glBegin(GL_QUADS);
  glVertex2f(180.5f, 30.5f), glVertex2f(290.5f, 30.5f), glVertex2f(290.5f, 100.5f), glVertex2f(180.5f, 100.5f);
  glVertex2f(200.5f, 140.5f), glVertex2f(300.5f, 150.5f), glVertex2f(280.5f, 220.5f), glVertex2f(190.5f, 200.5f);
  glEnd();
  glColor3f(1, 0.5f, 1);
  const float fan[5][2] = {{90.5f, 190.5f}, {30.5f, 150.5f}, {150.5f, 150.5f}, {150.5f, 230.5f}, {30.5f, 230.5f}};
#ifdef SCENES_ON_MESA
  glBegin(GL_TRIANGLES);
  for (int k = 1; k + 1 < 5; ++k) {
    glEdgeFlag(k == 1);
    glVertex2fv(fan[0]);
    glEdgeFlag(1);
    glVertex2fv(fan[k]);
    glEdgeFlag(k + 1 == 4);
    glVertex2fv(fan[k + 1]);
  }
  glEnd();
  glEdgeFlag(1);
#else
  glBegin(GL_TRIANGLE_FAN);
  for (const auto& v : fan) glVertex2fv(v);
  glEnd();
#endif
}

void smooth_gradients() {
  pixel_ortho();
  glBegin(GL_TRIANGLES);
  glColor3f(1, 0, 0), glVertex2f(20, 220);
  glColor3f(0, 1, 0), glVertex2f(150, 220);
  glColor3f(0, 0, 1), glVertex2f(85, 20);
  glEnd();
  // OpenGL leaves the split of a quad to the implementation: the quad's
  // colours are affine in its position, so either split gives one picture.
  glBegin(GL_QUADS);
  glColor3f(0, 0, 0.2f), glVertex2f(170, 20);
  glColor3f(1, 0, 0.2f), glVertex2f(300, 20);
  glColor3f(1, 1, 0.2f), glVertex2f(300, 220);
  glColor3f(0, 1, 0.2f), glVertex2f(170, 220);
  glEnd();
}

// Our colours are interpolated linearly in the window, OpenGL's with the
// perspective division; across a triangle that reaches from behind the near
// plane to 8 units away they differ by most of the range. So each triangle
// has one colour here, and the scene checks the cut and the depth order
// along it.
void near_plane_triangle() {
  perspective(0.5f, 1, 50);
  glBegin(GL_TRIANGLES);
  glColor3f(0.9f, 0.2f, 0.1f);
  glVertex3f(-2, -1, 0.5f);  // behind the near plane
  glVertex3f(2, -1.2f, -8);
  glVertex3f(-1, 2, -8);
  glColor3f(0.1f, 0.7f, 0.3f);
  glVertex3f(1.5f, 1.5f, 0.8f);  // behind the near plane, crossing the first
  glVertex3f(-2.5f, 0.5f, -6);
  glVertex3f(1.0f, -2.0f, -6);
  glEnd();
}

void half_off_screen() {
  pixel_ortho();
  glBegin(GL_TRIANGLES);
  glColor3f(1, 1, 0), glVertex2f(-150, 60);
  glColor3f(0, 1, 1), glVertex2f(200, -90);
  glColor3f(1, 0, 1), glVertex2f(150, 200);
  glEnd();
}

// Lit sphere on the left, then lighting off and an unlit quad with no matrix
// call between, then lighting on again and a second lit sphere.
void lighting_toggle() {
  perspective(0.5f, 1, 20);
  const float pos[4] = {1, 1, 1, 0}, white[4] = {1, 1, 1, 1};
  light(0, pos, white);
  glTranslatef(-1.6f, 0, -5);
  glEnable(GL_LIGHTING);
  sphere(20, 12);
  glDisable(GL_LIGHTING);
  glColor3f(0.9f, 0.3f, 0.1f);
  glBegin(GL_QUADS);
  glVertex3f(1.0f, -0.6f, 0), glVertex3f(2.2f, -0.6f, 0), glVertex3f(2.2f, 0.6f, 0), glVertex3f(1.0f, 0.6f, 0);
  glEnd();
  glEnable(GL_LIGHTING);
  glTranslatef(3.2f, 1.2f, 0);
  glScalef(0.5f, 0.5f, 0.5f);
  sphere(20, 12);
}

void lit_ambient() {
  sphere_scene_prelude();
  const float global[4] = {0.6f, 0.5f, 0.3f, 1};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
  const float mat[4] = {0.9f, 0.8f, 0.7f, 1};
  glMaterialfv(GL_FRONT, GL_AMBIENT, mat);
  sphere(24, 16);
}

void lit_directional() {
  sphere_scene_prelude();
  const float pos[4] = {-1, 1, 1, 0}, diffuse[4] = {1, 0.9f, 0.6f, 1};
  light(0, pos, diffuse);
  sphere(24, 16);
}

void lit_positional() {
  sphere_scene_prelude();
  const float pos[4] = {1.5f, 0.5f, 1.5f, 1}, diffuse[4] = {0.7f, 0.9f, 1, 1};
  light(1, pos, diffuse);
  glLightf(GL_LIGHT1, GL_LINEAR_ATTENUATION, 0.2f);
  sphere(24, 16);
}

// A quad's split into two triangles is the implementation's choice; where
// one corner is inside the spot's cone and the others are not, the split
// decides which half shows the light. A fine sphere keeps that to the cone's
// edge.
void lit_spot() {
  sphere_scene_prelude();
  // Our glLightfv reads four values for every parameter.
  const float pos[4] = {0, 0, 3, 1}, diffuse[4] = {1, 1, 1, 1}, dir[4] = {0.1f, 0.15f, -1, 0};
  light(2, pos, diffuse);
  glLightfv(GL_LIGHT2, GL_SPOT_DIRECTION, dir);
  glLightf(GL_LIGHT2, GL_SPOT_CUTOFF, 20);
  glLightf(GL_LIGHT2, GL_SPOT_EXPONENT, 4);
  sphere(96, 64);
}

void lit_specular() {
  sphere_scene_prelude();
  const float pos[4] = {1, 1, 2, 0}, diffuse[4] = {0.5f, 0.2f, 0.2f, 1}, spec[4] = {1, 1, 1, 1};
  light(0, pos, diffuse, spec);
  glMaterialfv(GL_FRONT, GL_SPECULAR, spec);
  glMaterialf(GL_FRONT, GL_SHININESS, 20);
  sphere(24, 16);
}

// The inside of two far half spheres, lit from the eye's side: one-sided
// lighting leaves the left dark (the outward normals face away from the
// light), two-sided lights the right. Our two-sided lighting drops the sign
// of the dot products where OpenGL negates the normals of back faces; seen
// from inside, every face is a back face, and with the light along the
// viewing axis no outward normal of the far half faces it, so the two agree
// (a light from the side would light the inner wall's far side in ours and
// not in OpenGL). Ours keeps the
// front material for both faces, so the scene gives both faces one material.
void lit_two_sided() {
  perspective(0.5f, 1, 20);
  glEnable(GL_LIGHTING);
  const float pos[4] = {0, 0, 1, 0}, white[4] = {1, 1, 1, 1};
  light(0, pos, white);
  const float diffuse[4] = {0.2f, 0.9f, 0.3f, 1};
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
  for (int side = 0; side < 2; ++side) {
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, side);
    glPushMatrix();
    glTranslatef(side == 0 ? -1.25f : 1.25f, 0, -4.5f);
    sphere(24, 16, true);
    glPopMatrix();
  }
}

// The perspective mapper divides by the window depth, which is an affine
// function of 1/w, c0 + c1 / w, rather than 1/w itself; the far plane at 1000
// keeps c0 small beside c1 / w over the floor's 2 to 30 units.
void textured_floor() {
  perspective(0.5f, 1, 1000);
  glTranslatef(0, -1.5f, 0);
  glEnable(GL_TEXTURE_2D);
  make_texture();
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0), glVertex3f(-6, 0, -2);
  glTexCoord2f(1, 0), glVertex3f(6, 0, -2);
  glTexCoord2f(1, 1), glVertex3f(6, 0, -30);
  glTexCoord2f(0, 1), glVertex3f(-6, 0, -30);
  glEnd();
}

void texture_repeat() {
  pixel_ortho();
  glEnable(GL_TEXTURE_2D);
  make_texture();
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0), glVertex2f(10, 230);
  glTexCoord2f(2, 0), glVertex2f(170, 230);
  glTexCoord2f(2, 2), glVertex2f(170, 70);
  glTexCoord2f(0, 2), glVertex2f(10, 70);
  glTexCoord2f(0.5f, 0.25f), glVertex2f(190, 140);
  glTexCoord2f(1.75f, 0.25f), glVertex2f(310, 140);
  glTexCoord2f(1.75f, 1.5f), glVertex2f(310, 10);
  glTexCoord2f(0.5f, 1.5f), glVertex2f(190, 10);
  glEnd();
}

// Three named quads at different depths and a fourth off the view: the hit
// records' names, and their order by nearest depth.
std::vector<int64_t> select_three_quads() {
  perspective(0.5f, 1, 50);
  static unsigned int buffer[256];
  glSelectBuffer(256, buffer);
  glRenderMode(GL_SELECT);
  glInitNames();
  glPushName(0);
  const float quads[4][3] = {{-1.5f, 0, -6}, {0, 0.5f, -9}, {1.5f, -0.5f, -4}, {40, 0, -5}};
  for (int q = 0; q < 4; ++q) {
    glLoadName(static_cast<unsigned int>(q + 1));
    glBegin(GL_QUADS);
    const float* c = quads[q];
    glVertex3f(c[0] - 0.5f, c[1] - 0.5f, c[2]), glVertex3f(c[0] + 0.5f, c[1] - 0.5f, c[2]);
    glVertex3f(c[0] + 0.5f, c[1] + 0.5f, c[2]), glVertex3f(c[0] - 0.5f, c[1] + 0.5f, c[2]);
    glEnd();
  }
  const int hits = glRenderMode(GL_RENDER);
  std::vector<int64_t> out{hits};
  // Per record: its name count and names, then the rank of its minimum depth.
  std::vector<std::pair<unsigned int, int64_t>> depth_of;
  unsigned int* p = buffer;
  for (int h = 0; h < hits; ++h) {
    const unsigned int n = p[0], zmin = p[1];
    out.push_back(n);
    for (unsigned int k = 0; k < n; ++k) out.push_back(p[3 + k]);
    depth_of.emplace_back(zmin, h);
    p += 3 + n;
  }
  for (size_t i = 0; i < depth_of.size(); ++i) {
    int rank = 0;
    for (const auto& d : depth_of) rank += d.first < depth_of[i].first;
    out.push_back(rank);
  }
  return out;
}

}  // namespace

std::vector<SceneResult> run_image_scenes(FrameReader read_frame) {
  struct Scene {
    const char* name;
    void (*draw)();
  } scenes[] = {
      {"ortho_quad", ortho_quad},
      {"cube_cull_ccw", cube_ccw},
      {"cube_cull_cw", cube_cw},
      {"strip_fan_winding", strip_fan_winding},
      {"line_loop", line_loop},
      {"polygon_line_mode", polygon_line_mode},
      {"smooth_gradients", smooth_gradients},
      {"near_plane_triangle", near_plane_triangle},
      {"half_off_screen", half_off_screen},
      {"lighting_toggle", lighting_toggle},
      {"lit_ambient", lit_ambient},
      {"lit_directional", lit_directional},
      {"lit_positional", lit_positional},
      {"lit_spot", lit_spot},
      {"lit_specular", lit_specular},
      {"lit_two_sided", lit_two_sided},
      {"textured_floor", textured_floor},
      {"texture_repeat", texture_repeat},
  };
  std::vector<SceneResult> out;
  for (const Scene& s : scenes) {
    reset_state();
    s.draw();
#ifdef SCENES_ON_MESA
    glFinish();
#endif
    out.push_back(SceneResult{s.name, read_frame(), {}});
  }
  reset_state();
  out.push_back(SceneResult{"select_three_quads", {}, select_three_quads()});
  return out;
}

std::string scene_results_to_bytes(const std::vector<SceneResult>& results) {
  std::string out;
  for (const SceneResult& r : results) {
    if (!r.frame.empty()) {
      out += "frame " + r.name + "\n";
      for (uint16_t p : r.frame) {
        out.push_back(static_cast<char>(p & 0xFF));
        out.push_back(static_cast<char>(p >> 8));
      }
    } else {
      std::ostringstream line;
      line << "values " << r.name << ' ' << r.values.size();
      for (int64_t v : r.values) line << ' ' << v;
      out += line.str() + "\n";
    }
  }
  return out;
}

std::vector<SceneResult> scene_results_from_bytes(const std::string& bytes) {
  std::vector<SceneResult> out;
  size_t at = 0;
  const size_t frame_bytes = static_cast<size_t>(kImageWidth) * kImageHeight * 2;
  while (at < bytes.size()) {
    const size_t end = bytes.find('\n', at);
    if (end == std::string::npos) break;
    std::istringstream head(bytes.substr(at, end - at));
    at = end + 1;
    std::string kind;
    SceneResult r;
    head >> kind >> r.name;
    if (kind == "frame") {
      if (bytes.size() - at < frame_bytes) break;
      r.frame.resize(frame_bytes / 2);
      for (size_t i = 0; i < r.frame.size(); ++i) {
        r.frame[i] = static_cast<uint16_t>(static_cast<unsigned char>(bytes[at + 2 * i]) |
                                           (static_cast<unsigned char>(bytes[at + 2 * i + 1]) << 8));
      }
      at += frame_bytes;
    } else if (kind == "values") {
      size_t n = 0;
      head >> n;
      r.values.resize(n);
      for (int64_t& v : r.values) head >> v;
    } else {
      break;
    }
    out.push_back(r);
  }
  return out;
}
