// The three benchmark scenes at 320 x 240, drawn alike on the engine's
// renderer (fixelgl_scenes_bench.cpp) and on Mesa (fixelgl_scenes_mesa.cpp):
// - mesh: a lit, smooth, textured torus of 2,000 triangles;
// - quads: 200 large textured quads at different depths;
// - small: 10,000 small smooth triangles.
// Every frame clears colour and depth and draws through client arrays.
// Include after the GL header of the side being measured.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace bench_scenes {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

struct Vertex {
  float x, y, z;
  float nx, ny, nz;
  float s, t;
  float r, g, b, a;
};

struct Scene {
  const char* name;
  std::vector<Vertex> vertices;
  int mode;  // GL_TRIANGLES or GL_QUADS
  bool lit;
  bool textured;
};

// Deterministic numbers in [0, 1).
struct Lcg {
  uint32_t state = 12345;
  float next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f;
  }
};

inline Scene torus_mesh() {
  Scene s{"mesh", {}, GL_TRIANGLES, true, true};
  const int rings = 40, sides = 25;  // 40 * 25 quads = 2,000 triangles
  const float R = 1.0f, r = 0.45f, pi = 3.14159265f;
  auto at = [&](int i, int j) {
    const float u = 2 * pi * i / rings, v = 2 * pi * j / sides;
    Vertex p{};
    p.nx = std::cos(v) * std::cos(u);
    p.ny = std::cos(v) * std::sin(u);
    p.nz = std::sin(v);
    p.x = (R + r * std::cos(v)) * std::cos(u);
    p.y = (R + r * std::cos(v)) * std::sin(u);
    p.z = r * std::sin(v);
    p.s = 4.0f * i / rings;
    p.t = 1.0f * j / sides;
    p.r = p.g = p.b = p.a = 1;
    return p;
  };
  for (int i = 0; i < rings; ++i) {
    for (int j = 0; j < sides; ++j) {
      const Vertex a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      for (const Vertex& v : {a, b, c, a, c, d}) s.vertices.push_back(v);
    }
  }
  return s;
}

inline Scene large_quads() {
  Scene s{"quads", {}, GL_QUADS, false, true};
  Lcg rng;
  for (int q = 0; q < 200; ++q) {
    // About half the screen each (160 x 120 pixels at z = -4), in depth order
    // mixed so that some are hidden and some drawn over.
    const float cx = (rng.next() - 0.5f) * 2.0f, cy = (rng.next() - 0.5f) * 1.5f;
    const float z = -3.0f - rng.next() * 2.0f;
    const float hw = 0.9f * (-z / 4.0f), hh = 0.68f * (-z / 4.0f);
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& c : corners) {
      Vertex v{};
      v.x = cx + c[0] * hw;
      v.y = cy + c[1] * hh;
      v.z = z;
      v.nz = 1;
      v.s = (c[0] + 1) * 0.5f;
      v.t = (c[1] + 1) * 0.5f;
      v.r = v.g = v.b = v.a = 1;
      s.vertices.push_back(v);
    }
  }
  return s;
}

inline Scene small_triangles() {
  Scene s{"small", {}, GL_TRIANGLES, false, false};
  Lcg rng;
  for (int k = 0; k < 10000; ++k) {
    // Triangles of about 4 pixels on a side, spread over the screen.
    const float cx = (rng.next() - 0.5f) * 3.0f, cy = (rng.next() - 0.5f) * 2.2f;
    const float z = -4.0f + rng.next();
    for (int i = 0; i < 3; ++i) {
      Vertex v{};
      const float a = 2.0944f * i + rng.next();
      v.x = cx + 0.025f * std::cos(a);
      v.y = cy + 0.025f * std::sin(a);
      v.z = z;
      v.nz = 1;
      v.r = rng.next();
      v.g = rng.next();
      v.b = rng.next();
      v.a = 1;
      s.vertices.push_back(v);
    }
  }
  return s;
}

inline std::vector<Scene> all_scenes() { return {torus_mesh(), large_quads(), small_triangles()}; }

// 256 x 256 RGB checks.
inline std::vector<unsigned char> texture_image() {
  std::vector<unsigned char> t(256 * 256 * 3);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      unsigned char* p = &t[(y * 256 + x) * 3];
      const bool odd = ((x / 16) ^ (y / 16)) & 1;
      p[0] = odd ? 250 : static_cast<unsigned char>(x);
      p[1] = odd ? 250 : static_cast<unsigned char>(y);
      p[2] = odd ? 250 : 60;
    }
  return t;
}

// State shared by all frames; `texture` is the name to bind.
inline void set_up(unsigned int texture) {
  glViewport(0, 0, kWidth, kHeight);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-0.5f * kWidth / kHeight, 0.5f * kWidth / kHeight, -0.5f, 0.5f, 1, 100);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_DEPTH_TEST);
  glShadeModel(GL_SMOOTH);
  glBindTexture(GL_TEXTURE_2D, static_cast<int>(texture));
  const float pos[4] = {0.5f, 1, 1, 0}, white[4] = {1, 1, 1, 1};
  glLightfv(GL_LIGHT0, GL_POSITION, pos);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
  glEnable(GL_LIGHT0);
  glClearColor(0, 0, 0, 1);
}

// One frame of `scene`.
inline void draw_frame(const Scene& scene) {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glPushMatrix();
  if (scene.lit) {
    glTranslatef(0, 0, -3.2f);
    glRotatef(35, 1, 0, 0);
    glEnable(GL_LIGHTING);
  } else {
    glDisable(GL_LIGHTING);
  }
  if (scene.textured) glEnable(GL_TEXTURE_2D); else glDisable(GL_TEXTURE_2D);
  const Vertex* v = scene.vertices.data();
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, sizeof(Vertex), &v->x);
  if (scene.lit) {
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, sizeof(Vertex), &v->nx);
  }
  if (scene.textured) {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), &v->s);
  } else {
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_FLOAT, sizeof(Vertex), &v->r);
  }
  glDrawArrays(scene.mode, 0, static_cast<int>(scene.vertices.size()));
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glPopMatrix();
}

}  // namespace bench_scenes
