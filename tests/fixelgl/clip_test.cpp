#include "fixelgl/clip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "fixelgl/context.h"
#include "fixelgl/gl.h"
#include "fixelgl/support/line_walk.h"
#include "fixelgl/support/renderer_fixture.h"
#include "fixelgl/texture.h"
#include "fixelgl/vertex.h"
#include "fixelgl/zbuffer.h"
#include "thread_cpu_time.h"

namespace {

sll S(double v) { return static_cast<sll>(v * 4294967296.0); }

// The triangles that reach the triangle routines, as they were then.
struct Drawn {
  GLVertexRecord v[3];
  bool front_routine;
};
std::vector<Drawn> theDrawn;

void record_front(GLContext*, GLVertexRecord* a, GLVertexRecord* b, GLVertexRecord* c) {
  theDrawn.push_back({{*a, *b, *c}, true});
}
void record_back(GLContext*, GLVertexRecord* a, GLVertexRecord* b, GLVertexRecord* c) {
  theDrawn.push_back({{*a, *b, *c}, false});
}

class ClipTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    theDrawn.clear();
    c = context();
    gl_update_viewport_transform(c);
    c->viewport.stale = 0;
    c->front_triangle_drawer = record_front;
    c->back_triangle_drawer = record_back;
  }
  // A vertex from clip coordinates, projected when inside.
  GLVertexRecord vertex(double x, double y, double z, double w = 1.0, int edge_flag = 1) {
    GLVertexRecord v{};
    v.clip = {S(x), S(y), S(z), S(w)};
    v.colour = {S(1.0), S(1.0), S(1.0), S(1.0)};
    v.edge_flag = edge_flag;
    v.clip_code = gl_clip_code(&v.clip);
    if (v.clip_code == 0) gl_project_vertex_to_window(c, &v);
    return v;
  }
  // A vertex placed straight at a raster point.
  GLVertexRecord at(int x, int y, int z = 100 << 14) {
    GLVertexRecord v{};
    v.clip = {0, 0, 0, S(1.0)};
    v.edge_flag = 1;
    v.raster.x = x;
    v.raster.y = y;
    v.raster.z = z;
    v.raster.r = v.raster.g = v.raster.b = 0xFFFF;
    return v;
  }
  uint16_t px(int x, int y) const { return c->zbuffer->colour_buffer[y * (c->zbuffer->line_size / 2) + x]; }
  int drawn_pixels() const {
    int n = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) n += px(x, y) != 0;
    return n;
  }
  void clear_buffers() {
    zb_fill_colour(c->zbuffer, 0);
    zb_fill_depth(c->zbuffer, 0);
  }
  GLContext* c = nullptr;
};

TEST_F(ClipTest, ClipCodesUseTheWidenedW) {
  struct Case {
    double x, y, z, w;
    int code;
  };
  const Case cases[] = {
      {0, 0, 0, 1, 0},          {0, 0, 0, 0, 0},          {-1.00002, 0, 0, 1, 1}, {1.00002, 0, 0, 1, 2},
      {0, -1.00002, 0, 1, 4},   {0, 1.00002, 0, 1, 8},    {0, 0, -1.00002, 1, 16}, {0, 0, 1.00002, 1, 32},
      {1.000005, -1.000005, 1.000005, 1, 0},              {3, 3, 3, 2, 42},        {-3, -3, -3, 2, 21},
      {0, 0, 0, -1, 63},  // behind the eye: outside every plane
  };
  for (const Case& k : cases) {
    const FixedVec4 v = {S(k.x), S(k.y), S(k.z), S(k.w)};
    EXPECT_EQ(gl_clip_code(&v), k.code) << k.x << " " << k.y << " " << k.z << " " << k.w;
  }
  // W = w * (1 + 42,949 / 2^32) to the unit: x = W is inside, one unit more is not.
  const sll widened = 0x10000A7C5LL;
  const FixedVec4 at_w = {widened, sll_neg(widened), 0, kSllOne}, past_w = {widened + 1, 0, -widened - 1, kSllOne};
  EXPECT_EQ(gl_clip_code(&at_w), 0);
  EXPECT_EQ(gl_clip_code(&past_w), 2 | 16);
}

TEST_F(ClipTest, PlaneRoutinesPutTheCutOnThePlane) {
  struct Case {
    int plane;
    FixedVec4 a, b;
    sll t;  // num times the reciprocal of den, each a few units below the quotient
  };
  const Case cases[] = {
      {0, {S(-2), S(1), S(0.5), S(1)}, {S(2), S(-1), S(0.5), S(1)}, 0x3FFFFFFF},  // 1 / 4
      {1, {S(0), 0, 0, S(1)}, {S(3), S(3), 0, S(1)}, 0x55555555},                 // 1 / 3
      {3, {S(0), 0, 0, S(1)}, {0, S(3), S(-3), S(1)}, 0x55555555},
      {4, {0, 0, S(0), S(2)}, {0, 0, S(-4), S(2)}, 0x7FFFFFFE},  // the near plane z = -w: 2 / 4
      {5, {0, 0, S(0), S(1)}, {0, 0, S(2), S(1)}, 0x7FFFFFFF},
      {1, {S(2), 0, 0, S(1)}, {S(2), S(5), 0, S(1)}, 0},  // parallel: den 0 gives t 0
  };
  for (const Case& k : cases) {
    FixedVec4 out{};
    const sll t = gl_clip_plane_procs[k.plane](&out, &k.a, &k.b);
    EXPECT_EQ(t, k.t) << k.plane;
    const sll own[] = {out.x, out.x, out.y, out.y, out.z, out.z};
    EXPECT_EQ(own[k.plane], (k.plane & 1) ? out.w : sll_neg(out.w)) << k.plane;
    EXPECT_EQ(out.w, sll_add(k.a.w, sll_mul(t, sll_sub(k.b.w, k.a.w))));
    if (k.plane / 2 != 1) {
      EXPECT_EQ(out.y, sll_add(k.a.y, sll_mul(t, sll_sub(k.b.y, k.a.y))));
    }
    if (k.plane / 2 != 2) {
      EXPECT_EQ(out.z, sll_add(k.a.z, sll_mul(t, sll_sub(k.b.z, k.a.z))));
    }
  }
  EXPECT_EQ(gl_clip_plane_procs[0], gl_clip_at_xmin);
  EXPECT_EQ(gl_clip_plane_procs[5], gl_clip_at_zmax);
}

TEST_F(ClipTest, FaceTestAndCulling) {
  // Counter-clockwise on screen (raster y down): negative area, front.
  GLVertexRecord a = at(10, 10), b = at(10, 50), d = at(60, 10);
  struct Case {
    int culling;
    GLenum cull_face;
    int front_face;
    int drawn;  // -1 none, 1 front routine, 0 back routine
  };
  const Case cases[] = {
      {0, GL_BACK, 0, 1},  {0, GL_BACK, 1, 0},  {1, GL_BACK, 0, 1},           {1, GL_BACK, 1, -1},
      {1, GL_FRONT, 0, -1}, {1, GL_FRONT, 1, 0}, {1, GL_FRONT_AND_BACK, 0, -1}, {1, GL_FRONT_AND_BACK, 1, -1},
  };
  for (const Case& k : cases) {
    theDrawn.clear();
    c->culling_on = k.culling;
    c->cull_face = k.cull_face;
    c->front_face = k.front_face;
    gl_render_triangle(c, &a, &b, &d);
    if (k.drawn < 0) {
      EXPECT_TRUE(theDrawn.empty());
    } else {
      ASSERT_EQ(theDrawn.size(), 1u);
      EXPECT_EQ(theDrawn[0].front_routine, k.drawn == 1);
    }
  }
  // Zero area: two equal raster points, or three on one line.
  c->culling_on = 0;
  theDrawn.clear();
  GLVertexRecord e = at(10, 10), f = at(10, 10), g = at(40, 70), h = at(20, 20), i = at(30, 30);
  gl_render_triangle(c, &e, &f, &g);
  gl_render_triangle(c, &e, &h, &i);
  EXPECT_TRUE(theDrawn.empty());
  // Wholly outside one plane: dropped before any clipping.
  GLVertexRecord j = vertex(2, 0, 0), k = vertex(3, 1, 0), l = vertex(2, 1, 0.5);
  gl_render_triangle(c, &j, &k, &l);
  EXPECT_TRUE(theDrawn.empty());
}

TEST_F(ClipTest, OneVertexBeyondTheNearPlaneGivesTwoTrianglesWithTheirEdgeFlags) {
  GLVertexRecord q0 = vertex(0, 0.5, -3, 1, 1), q1 = vertex(-0.5, -0.5, 0, 1, 0), q2 = vertex(0.5, -0.5, 0, 1, 1);
  ASSERT_EQ(q0.clip_code, 16);
  // Any rotation of the same triangle cuts the same way.
  GLVertexRecord* orders[3][3] = {{&q0, &q1, &q2}, {&q1, &q2, &q0}, {&q2, &q0, &q1}};
  for (auto& o : orders) {
    theDrawn.clear();
    gl_render_triangle(c, o[0], o[1], o[2]);
    ASSERT_EQ(theDrawn.size(), 2u);
    const Drawn &first = theDrawn[0], &second = theDrawn[1];
    // (A, q1, q2): A's flag from q0 (the cut part of q0 to q1), the diagonal q2 to A off.
    EXPECT_EQ(first.v[0].edge_flag, 1);
    EXPECT_EQ(first.v[1].edge_flag, 0);
    EXPECT_EQ(first.v[2].edge_flag, 0);
    // (B, A, q2): the new edge along the plane on, the diagonal off, q2's own flag back.
    EXPECT_EQ(second.v[0].edge_flag, 1);
    EXPECT_EQ(second.v[1].edge_flag, 0);
    EXPECT_EQ(second.v[2].edge_flag, 1);
    for (const Drawn* d : {&first, &second}) {
      EXPECT_EQ(d->v[0].clip.z, sll_neg(d->v[0].clip.w));
      EXPECT_EQ(d->v[0].clip_code, 0);
    }
    EXPECT_EQ(first.v[0].clip.x, second.v[1].clip.x);  // A is shared
    EXPECT_EQ(first.v[1].raster.x, q1.raster.x);
    EXPECT_EQ(q2.edge_flag, 1);  // restored
    EXPECT_EQ(q1.edge_flag, 0);
  }
}

TEST_F(ClipTest, TwoVerticesBeyondTheNearPlaneGiveOneTriangle) {
  GLVertexRecord q0 = vertex(0, 0.5, 0, 1, 0), q1 = vertex(-0.5, -0.5, -3, 1, 0), q2 = vertex(0.5, -0.5, -2, 1, 1);
  gl_render_triangle(c, &q1, &q2, &q0);
  ASSERT_EQ(theDrawn.size(), 1u);
  const Drawn& d = theDrawn[0];
  EXPECT_EQ(d.v[0].clip.x, q0.clip.x);
  EXPECT_EQ(d.v[0].edge_flag, 0);  // q0's own
  EXPECT_EQ(d.v[1].edge_flag, 1);  // along the plane
  EXPECT_EQ(d.v[2].edge_flag, 1);  // q2's flag: the remaining part of q2 to q0
  EXPECT_EQ(d.v[1].clip.z, sll_neg(d.v[1].clip.w));
  EXPECT_EQ(d.v[2].clip.z, sll_neg(d.v[2].clip.w));
}

TEST_F(ClipTest, CutPiecesTakeTheirEdgeFlagsFromTheCutEdges) {
  // Every combination of the three flags, for one and for two vertices
  // beyond the near plane.
  for (int flags = 0; flags < 8; ++flags) {
    const int f0 = flags & 1, f1 = (flags >> 1) & 1, f2 = (flags >> 2) & 1;
    // One outside (q0): (A, q1, q2) and (B, A, q2).
    GLVertexRecord q0 = vertex(0, 0.5, -3, 1, f0), q1 = vertex(-0.5, -0.5, 0, 1, f1),
                   q2 = vertex(0.5, -0.5, 0, 1, f2);
    theDrawn.clear();
    gl_render_triangle(c, &q0, &q1, &q2);
    ASSERT_EQ(theDrawn.size(), 2u);
    const int want_one[2][3] = {{f0, f1, 0}, {1, 0, f2}};
    for (int piece = 0; piece < 2; ++piece)
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(theDrawn[piece].v[k].edge_flag, want_one[piece][k]) << flags << " piece " << piece << " vertex " << k;
    EXPECT_EQ(q2.edge_flag, f2);
    // Two outside (q1, q2): (q0, A, B).
    GLVertexRecord r0 = vertex(0, 0.5, 0, 1, f0), r1 = vertex(-0.5, -0.5, -3, 1, f1),
                   r2 = vertex(0.5, -0.5, -2, 1, f2);
    theDrawn.clear();
    gl_render_triangle(c, &r0, &r1, &r2);
    ASSERT_EQ(theDrawn.size(), 1u);
    const int want_two[3] = {f0, 1, f2};
    for (int k = 0; k < 3; ++k) EXPECT_EQ(theDrawn[0].v[k].edge_flag, want_two[k]) << flags << " vertex " << k;
  }
}

TEST_F(ClipTest, CutVerticesInterpolateTextureFromTheOutsideVertex) {
  c->texturing_on = 1;
  GLVertexRecord q0 = vertex(0, 0.5, -3), q1 = vertex(-0.5, -0.5, 0), q2 = vertex(0.5, -0.5, 0);
  q0.texture = {S(0.25), S(2.0), 0, S(1.0)};
  q1.texture = {S(1.0), S(0.5), 0, S(1.0)};
  q2.texture = {S(-1.0), S(0.0), 0, S(1.0)};
  gl_render_triangle(c, &q0, &q1, &q2);
  ASSERT_EQ(theDrawn.size(), 2u);
  // A on q0 to q1 and B on q0 to q2, each at the near plane's t from q0.
  FixedVec4 cut{};
  const sll ta = gl_clip_at_zmin(&cut, &q0.clip, &q1.clip);
  const sll tb = gl_clip_at_zmin(&cut, &q0.clip, &q2.clip);
  const GLVertexRecord& a = theDrawn[0].v[0];
  const GLVertexRecord& b = theDrawn[1].v[0];
  EXPECT_EQ(a.texture.x, sll_add(q0.texture.x, sll_mul(sll_sub(q1.texture.x, q0.texture.x), ta)));
  EXPECT_EQ(a.texture.y, sll_add(q0.texture.y, sll_mul(sll_sub(q1.texture.y, q0.texture.y), ta)));
  EXPECT_EQ(b.texture.x, sll_add(q0.texture.x, sll_mul(sll_sub(q2.texture.x, q0.texture.x), tb)));
  EXPECT_EQ(b.texture.y, sll_add(q0.texture.y, sll_mul(sll_sub(q2.texture.y, q0.texture.y), tb)));
  EXPECT_GT(to_d(ta), 0.5);  // the cut lies nearer the inside vertex
  // The raster coordinates follow the interpolated ones.
  EXPECT_EQ(a.raster.s, sll_int(sll_add(sll_mul(a.texture.x, S(4177920)), S(8192))));
  EXPECT_EQ(b.raster.t, sll_int(sll_add(sll_mul(b.texture.y, S(1069547520)), S(2097152))));
}

TEST_F(ClipTest, ClippedVerticesTakeTheirColourFromTheCutEdge) {
  c->lighting_on = 0;
  c->current_color_channels[0] = c->current_color_channels[1] = c->current_color_channels[2] = 0x1234;
  GLVertexRecord q0 = vertex(0, 0.5, -3), q1 = vertex(-0.5, -0.5, 0), q2 = vertex(0.5, -0.5, 0);
  q0.colour = {S(1.0), 0, 0, S(1.0)};
  q1.colour = {0, S(1.0), 0, S(1.0)};
  q2.colour = {0, 0, S(1.0), S(1.0)};
  q1.raster.r = 0x1111;  // an unclipped vertex keeps its bits
  // Smooth: interpolated along the edge; the raster colour follows it.
  c->shade_model = GL_SMOOTH;
  gl_render_triangle(c, &q0, &q1, &q2);
  ASSERT_EQ(theDrawn.size(), 2u);
  const GLVertexRecord& a = theDrawn[0].v[0];  // on q0 to q1 at t = 3 / 4 - ...
  EXPECT_NEAR(to_d(a.colour.x) + to_d(a.colour.y), 1.0, 1e-8);
  EXPECT_GT(to_d(a.colour.y), 0.6);
  EXPECT_EQ(a.raster.r, sll_int(sll_add(sll_mul(a.colour.x, S(63488)), S(1024))));
  EXPECT_EQ(a.raster.g, sll_int(sll_add(sll_mul(a.colour.y, S(64512)), S(512))));
  EXPECT_EQ(a.raster.b, 1024);
  EXPECT_EQ(theDrawn[0].v[1].raster.r, 0x1111);
  // Flat: one vertex outside, so the new vertices take its colour.
  theDrawn.clear();
  c->shade_model = GL_FLAT;
  gl_render_triangle(c, &q0, &q1, &q2);
  ASSERT_EQ(theDrawn.size(), 2u);
  for (const GLVertexRecord* v : {&theDrawn[0].v[0], &theDrawn[1].v[0]}) {
    EXPECT_EQ(v->colour.x, S(1.0));
    EXPECT_EQ(v->raster.r, 64512);
    EXPECT_EQ(v->raster.g, 512);
  }
  // Flat with two outside: the inside vertex's colour.
  theDrawn.clear();
  GLVertexRecord r0 = vertex(0, 0.5, 0), r1 = vertex(-0.5, -0.5, -3), r2 = vertex(0.5, -0.5, -2);
  r0.colour = {0, S(1.0), 0, S(1.0)};
  r1.colour = r2.colour = {S(1.0), 0, 0, S(1.0)};
  gl_render_triangle(c, &r0, &r1, &r2);
  ASSERT_EQ(theDrawn.size(), 1u);
  EXPECT_EQ(theDrawn[0].v[1].colour.y, S(1.0));
  EXPECT_EQ(theDrawn[0].v[2].raster.g, 65024);
}

TEST_F(ClipTest, PolygonModeLineOutlinesTheCutButNotTheDiagonal) {
  c->front_triangle_drawer = c->back_triangle_drawer = gl_stroke_triangle_edges;
  // A triangle whose top vertex is beyond the near plane, drawn as lines.
  GLVertexRecord q0 = vertex(0, 0.9, -3), q1 = vertex(-0.8, -0.8, 0), q2 = vertex(0.8, -0.8, 0);
  gl_render_triangle(c, &q0, &q1, &q2);
  // The bottom edge q1 to q2 is drawn; inside the cut the pieces' diagonal
  // is not: the row halfway between the cut and the bottom has two pixels.
  const int bottom = q1.raster.y;
  int bottom_pixels = 0;
  for (int x = 0; x < kWidth; ++x) bottom_pixels += px(x, bottom) != 0;
  EXPECT_GT(bottom_pixels, 200);
  int cut_row = -1;
  for (int y = 0; y < bottom && cut_row < 0; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (px(x, y) != 0) {
        cut_row = y;
        break;
      }
  ASSERT_GE(cut_row, 0);
  int cut_pixels = 0;
  for (int x = 0; x < kWidth; ++x) cut_pixels += px(x, cut_row) != 0;
  EXPECT_GT(cut_pixels, 10);  // the new edge along the plane
  const int mid = (cut_row + bottom) / 2;
  int mid_pixels = 0;
  for (int x = 0; x < kWidth; ++x) mid_pixels += px(x, mid) != 0;
  EXPECT_EQ(mid_pixels, 2);
}

TEST_F(ClipTest, PolygonModePointPlotsOnlyFlaggedVertices) {
  GLVertexRecord a = at(10, 10), b = at(20, 10), d = at(10, 20);
  b.edge_flag = 0;
  gl_plot_triangle_vertices(c, &a, &b, &d);
  EXPECT_NE(px(10, 10), 0);
  EXPECT_EQ(px(20, 10), 0);
  EXPECT_NE(px(10, 20), 0);
  EXPECT_EQ(drawn_pixels(), 2);
}

TEST_F(ClipTest, QuadsInPointAndLineModeShowTheirCornersAndOutlineOnly) {
  // A square of 41 by 41 pixels through the whole pipeline.
  auto quad = [] {
    glBegin(GL_QUADS);
    glVertex2f(-0.25f, -0.25f);
    glVertex2f(0.25f, -0.25f);
    glVertex2f(0.25f, 0.25f);
    glVertex2f(-0.25f, 0.25f);
    glEnd();
  };
  glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
  quad();
  EXPECT_EQ(drawn_pixels(), 4);
  clear_buffers();
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  quad();
  int left = kWidth, right = -1, top = kHeight, bottom = -1;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (px(x, y) != 0) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  const int w = right - left + 1, h = bottom - top + 1;
  EXPECT_GT(w, 30);
  EXPECT_GT(h, 20);
  EXPECT_EQ(drawn_pixels(), 2 * w + 2 * h - 4);  // the outline, no diagonal
  EXPECT_EQ(px((left + right) / 2, (top + bottom) / 2), 0);
}

TEST_F(ClipTest, LinesAreClippedAtTheCrossingPoint) {
  c->depth_test_enabled = 0;
  GLVertexRecord a = vertex(0, 0, 0), b = vertex(3, 0, 0);
  ASSERT_EQ(b.clip_code, 2);
  gl_render_line(c, &a, &b);
  const int row = a.raster.y;
  for (int x = 0; x < kWidth; ++x) EXPECT_EQ(px(x, row) != 0, x >= a.raster.x) << x;
  EXPECT_EQ(drawn_pixels(), kWidth - a.raster.x);
  // Parallel to a plane and outside it (den 0): nothing, though the codes differ.
  clear_buffers();
  GLVertexRecord e = vertex(1.000005, 0, 0), f = vertex(1.000005, 5, 0);
  ASSERT_EQ(e.clip_code, 0);
  ASSERT_EQ(f.clip_code, 8);
  gl_render_line(c, &e, &f);
  EXPECT_EQ(drawn_pixels(), 0);
  // Both outside one plane: nothing.
  GLVertexRecord g = vertex(-2, 0, 0), h = vertex(-3, 0.5, 0);
  gl_render_line(c, &g, &h);
  EXPECT_EQ(drawn_pixels(), 0);
}

// The ends the line clipper gives, worked out here by its rules: the six
// planes' parameters through the fixed-point reciprocal, the ends at tmin
// and tmax and their projection (no new clip codes). False when rejected.
bool clipped_line_ends(GLContext* c, const GLVertexRecord& p1, const GLVertexRecord& p2, ZRasterPoint* q1,
                       ZRasterPoint* q2) {
  const FixedVec4 &a = p1.clip, &b = p2.clip;
  const sll d[4] = {sll_sub(b.x, a.x), sll_sub(b.y, a.y), sll_sub(b.z, a.z), sll_sub(b.w, a.w)};
  const sll at[3] = {a.x, a.y, a.z};
  sll tmin = 0, tmax = kSllOne;
  for (int plane = 0; plane < 6; ++plane) {
    const int axis = plane / 2;
    const sll den = plane % 2 == 0 ? sll_add(d[axis], d[3]) : sll_sub(d[3], d[axis]);
    const sll num = plane % 2 == 0 ? sll_sub(sll_neg(at[axis]), a.w) : sll_sub(at[axis], a.w);
    const sll t = sll_mul(num, sll_reciprocal(den));
    if (den > 0) {
      if (t > tmax) return false;
      tmin = std::max(tmin, t);
    } else if (den < 0) {
      if (t < tmin) return false;
      tmax = std::min(tmax, t);
    } else if (num > 0) {
      return false;
    }
  }
  for (int end = 0; end < 2; ++end) {
    const sll t = end == 0 ? tmin : tmax;
    GLVertexRecord q = p1;
    q.clip = {sll_add(a.x, sll_mul(d[0], t)), sll_add(a.y, sll_mul(d[1], t)), sll_add(a.z, sll_mul(d[2], t)),
              sll_add(a.w, sll_mul(d[3], t))};
    gl_project_vertex_to_window(c, &q);
    *(end == 0 ? q1 : q2) = q.raster;
  }
  return true;
}

TEST_F(ClipTest, LinesFromFarOutsideDrawThePixelsOfTheirUncutWalk) {
  // Lines from far outside (behind the eye, or at a small w) to a point in
  // view. The coarse plane parameters leave raster ends up to about 2^31
  // pixels out; each line still draws exactly what its uncut walk would,
  // walked here pixel by pixel where that is affordable.
  c->depth_test_enabled = 0;
  struct Far {
    double x, y, w, x2, y2;  // the far end (z 0) and the end in view (z 0, w 1)
    int visible;             // pixels drawn
    bool walk;               // the uncut walk is affordable here
  };
  const Far lines[] = {
      // About 10^6 clip units out: 5.7 * 10^6 steps.
      {599539.27993774414, -0.028550565242767334, -8308.3140850067139, -0.36945272679440677,
       -0.0040680526290088892, 320, true},
      // About 10^7 and 2 * 10^7: 1.9 * 10^7 and 1.1 * 10^8 steps.
      {7761716.8426513672, -0.071944534778594971, -9230.4861545562744, 0.23720469465479255, 0.0015369057655334473,
       320, true},
      {-20361375.80871582, 0.19532895088195801, -8042.5786972045898, -0.39905798435211182, 0.0079172372352331877,
       320, true},
      // About 10^8: 1.8 * 10^9 and 1.3 * 10^9 steps that never enter the view.
      {-78063619.136810303, 6065499.7825622559, -1496.3424205780029, 0.26565756788477302, 0.77476240391843021, 0,
       false},
      {-49363291.263580322, 0.02182304859161377, -2984.3354225158691, -0.29821615200489759,
       -0.0018517971038818359, 0, false},
      // Steep, 1.1 * 10^9 steps down the whole screen.
      {5545318.1266784668, -13219046.592712402, -4619.4648742675781, 0.25918561220169067, -0.79509612312540412,
       240, false},
      // 2^30 clip units out at a small w: 3.6 * 10^9 raster steps.
      {1073741824.0, 0.409415602684021, 0.427490234375, 0.023777890019118786, -0.43975814571604133, 320, false},
  };
  const ZRasterWindow window = gl_raster_window(c);
  double far_seconds = 0;
  for (const Far& l : lines) {
    clear_buffers();
    GLVertexRecord a = vertex(l.x, l.y, 0, l.w), b = vertex(l.x2, l.y2, 0, 1);
    ASSERT_NE(a.clip_code, 0);
    ASSERT_EQ(b.clip_code, 0);
    ZRasterPoint q1, q2;
    ASSERT_TRUE(clipped_line_ends(c, a, b, &q1, &q2)) << l.x;
    const double start = thread_cpu_seconds();
    gl_render_line(c, &a, &b);
    if (!l.walk) far_seconds += thread_cpu_seconds() - start;
    // Processor time, line by line, with a wide margin (under a millisecond
    // in all, under the sanitizers too); their uncut walks take seconds each.
    ASSERT_LT(far_seconds, 1.0) << l.x;
    std::vector<uint16_t> want(kWidth * kHeight, 0);
    ZBufferRecord copy = *c->zbuffer;
    copy.colour_buffer = want.data();
    copy.line_size = kWidth * 2;
    if (l.walk) {
      walk_uncut(kFlat, &copy, q1, q2, &window, 0xFFFF);
    } else {
      // The line between the ends the clipper gives, as the rasteriser
      // draws it (equal to the uncut walk: the rasteriser's suite).
      zb_draw_line_flat(&copy, &q1, &q2, 0xFFFF, &window);
    }
    int visible = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        ASSERT_EQ(px(x, y), want[y * kWidth + x]) << l.x << " at " << x << "," << y;
        visible += px(x, y) != 0;
      }
    EXPECT_EQ(visible, l.visible) << l.x;
  }
}

TEST_F(ClipTest, LinesAreDepthTestedOnlyWithTheDepthTestAndIgnoreTheShadeModel) {
  zb_fill_depth(c->zbuffer, 0xFFFF);
  GLVertexRecord a = at(10, 5), b = at(60, 5);
  c->depth_test_enabled = 1;
  gl_render_line(c, &a, &b);
  EXPECT_EQ(drawn_pixels(), 0);
  c->depth_test_enabled = 0;
  gl_render_line(c, &a, &b);
  EXPECT_EQ(drawn_pixels(), 51);
  // GL_FLAT: ends of different colours still give an interpolated line.
  c->shade_model = GL_FLAT;
  GLVertexRecord d = at(10, 9), e = at(60, 9);
  d.raster.r = d.raster.g = d.raster.b = 0;
  gl_render_line(c, &d, &e);
  EXPECT_EQ(px(10, 9), 0x0000);
  EXPECT_EQ(px(60, 9), 0xFFFF);
  EXPECT_NE(px(35, 9), 0x0000);
  EXPECT_NE(px(35, 9), 0xFFFF);
  // Triangles and points are always depth-tested.
  clear_buffers();
  zb_fill_depth(c->zbuffer, 0xFFFF);
  c->front_triangle_drawer = c->back_triangle_drawer = gl_fill_triangle;
  GLVertexRecord f = at(10, 10), g = at(10, 50), h = at(50, 10);
  f.clip_code = g.clip_code = h.clip_code = 0;
  gl_render_triangle(c, &f, &g, &h);
  gl_render_point(c, &f);
  EXPECT_EQ(drawn_pixels(), 0);
}

TEST_F(ClipTest, SelectionRecordsComplementedDepthsSmallestFirst) {
  unsigned buffer[32] = {};
  c->render_mode = GL_SELECT;
  c->select_buffer = buffer;
  c->select_buffer_size = 32;
  c->select_write_pos = buffer;
  c->select_hit_record = nullptr;
  c->front_triangle_drawer = c->back_triangle_drawer = gl_select_triangle;
  GLVertexRecord a = at(10, 10, 5000), b = at(10, 50, 9000), d = at(50, 10, 7000);
  gl_render_triangle(c, &a, &b, &d);
  EXPECT_EQ(buffer[0], 0u);
  EXPECT_EQ(buffer[1], ~9000u);
  EXPECT_EQ(buffer[2], ~5000u);
  // A line and a point in a new record each.
  c->select_hit_record = nullptr;
  gl_render_line(c, &a, &b);
  EXPECT_EQ(buffer[4], ~9000u);
  EXPECT_EQ(buffer[5], ~5000u);
  c->select_hit_record = nullptr;
  gl_render_point(c, &d);
  EXPECT_EQ(buffer[7], ~7000u);
  EXPECT_EQ(buffer[8], ~7000u);
  // A clipped line reports the depths of its clipped ends.
  c->select_hit_record = nullptr;
  GLVertexRecord e = vertex(0, 0, 0.5), f = vertex(3, 0, -0.5);
  gl_render_line(c, &e, &f);
  GLVertexRecord end = vertex(1, 0, 0.5 - 1.0 / 3);
  // Nearer is larger: the cut end (z 1/6) is the larger depth.
  ASSERT_GT(end.raster.z, e.raster.z);
  EXPECT_NEAR(static_cast<double>(~buffer[10]), static_cast<double>(end.raster.z), 64.0);
  EXPECT_EQ(buffer[11], ~static_cast<unsigned>(e.raster.z));
  EXPECT_EQ(c->select_hit_count, 4);
  EXPECT_EQ(drawn_pixels(), 0);
  // A point outside is neither drawn nor recorded.
  c->select_hit_record = nullptr;
  GLVertexRecord outside = vertex(2, 0, 0);
  gl_render_point(c, &outside);
  EXPECT_EQ(c->select_hit_count, 4);
}

TEST_F(ClipTest, RasterWindowIsTheViewportMetWithTheBuffer) {
  struct Case {
    int x, y, w, h;
    ZRasterWindow expected;
  };
  // glViewport counts y from the bottom; raster rows from the top.
  const Case cases[] = {
      {0, 0, 320, 240, {0, 0, 319, 239}},
      {-10, -10, 100, 100, {0, 150, 89, 239}},
      {300, 0, 100, 50, {300, 190, 319, 239}},
      {20, 30, 40, 50, {20, 160, 59, 209}},
      {0, 0, 0, 10, {0, 0, -1, -1}},
  };
  for (const Case& k : cases) {
    glViewport(k.x, k.y, k.w, k.h);
    gl_update_viewport_transform(c);
    const ZRasterWindow w = gl_raster_window(c);
    if (k.expected.x1 < k.expected.x0) {
      EXPECT_LT(w.x1, w.x0);
      continue;
    }
    EXPECT_EQ(w.x0, k.expected.x0) << k.x << "," << k.y;
    EXPECT_EQ(w.y0, k.expected.y0) << k.x << "," << k.y;
    EXPECT_EQ(w.x1, k.expected.x1) << k.x << "," << k.y;
    EXPECT_EQ(w.y1, k.expected.y1) << k.x << "," << k.y;
  }
}

// Draws a smooth triangle that covers its viewport and reaches just past its
// left edge through the whole pipeline.
void draw_covering_triangle() {
  glBegin(GL_TRIANGLES);
  glColor3f(1, 0, 0);
  glVertex3f(-1.000005f, -1.000005f, 0);
  glColor3f(0, 1, 0);
  glVertex3f(3, -1.000005f, 0);
  glColor3f(0, 0, 1);
  glVertex3f(-1.000005f, 3, 0);
  glEnd();
}

TEST_F(ClipTest, ViewportsOffTheBufferWriteOnlyTheirVisiblePart) {
  glShadeModel(GL_SMOOTH);
  // Reference: the viewport at the buffer's left edge, (0, 0, 100, 50).
  glViewport(0, 0, 100, 50);
  draw_covering_triangle();
  std::vector<uint16_t> reference(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) reference[y * kWidth + x] = px(x, y);
  // The left edge is at raster x = -1; such a write would land in column 319 a row up.
  for (int y = 0; y < kHeight; ++y) EXPECT_EQ(reference[y * kWidth + 319], 0) << y;
  for (int y = 190; y < 240; ++y) EXPECT_NE(reference[y * kWidth + 0], 0) << y;
  // The same viewport moved 300 to the right: the same pixels, cut at the edge.
  clear_buffers();
  glViewport(300, 0, 100, 50);
  draw_covering_triangle();
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint16_t expected = (x >= 300 && y >= 190) ? reference[y * kWidth + x - 300] : 0;
      ASSERT_EQ(px(x, y), expected) << x << "," << y;
    }
  // Hanging off the bottom left: only the part inside the buffer.
  clear_buffers();
  glViewport(-10, -10, 100, 100);
  draw_covering_triangle();
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (x >= 90 || y < 150) {
        ASSERT_EQ(px(x, y), 0) << x << "," << y;
      }
  EXPECT_NE(px(0, 239), 0);
  EXPECT_NE(px(80, 160), 0);
}

// Texel (row, column) holds (row << 8) | column.
std::vector<uint16_t> coordinate_texture() {
  std::vector<uint16_t> t(256 * 256);
  for (int i = 0; i < 256 * 256; ++i) t[i] = static_cast<uint16_t>(i);
  return t;
}

class ClipTextureTest : public ClipTest {
 protected:
  void SetUp() override {
    ClipTest::SetUp();
    texels = coordinate_texture();
    record.levels[0].pixmap = texels.data();
    record.levels[0].width = record.levels[0].height = 256;
    c->texturing_on = 1;
    c->bound_texture = &record;
    c->front_triangle_drawer = c->back_triangle_drawer = gl_fill_triangle;
  }
  void TearDown() override {
    c->bound_texture = nullptr;
    ClipTest::TearDown();
  }
  // A raster vertex with texture coordinates, projected onto the raster s and t.
  GLVertexRecord textured(int x, int y, double s, double t) {
    GLVertexRecord v = at(x, y, 20000 << 14);
    v.texture = {S(s), S(t), 0, S(1.0)};
    v.raster.s = sll_int(sll_add(sll_mul(v.texture.x, S(4177920)), S(8192)));
    v.raster.t = sll_int(sll_add(sll_mul(v.texture.y, S(1069547520)), S(2097152)));
    return v;
  }
  // Texel row of texture coordinate t.
  static int row_of(double t) { return static_cast<int>(std::floor(t * 255.0 + 0.5)) & 255; }
  std::vector<uint16_t> texels;
  GLTextureRecord record{};
};

TEST_F(ClipTextureTest, TextureRepeatsOverSeveralPeriods) {
  const double ranges[][2] = {{0.0, 2.0}, {0.5, 2.5}, {3.0, 5.0}, {-1.5, 1.0}, {0.0, 2.9}};
  for (const auto& range : ranges) {
    clear_buffers();
    const double t0 = range[0], t1 = range[1];
    // t runs down the rows 0 to 200, s across the columns 0 to 100 (0 to 1).
    GLVertexRecord a = textured(0, 0, 0.0, t0), b = textured(0, 200, 0.0, t1), d = textured(100, 0, 1.0, t0);
    gl_render_triangle(c, &a, &b, &d);
    int checked = 0;
    for (int y = 0; y < 200; ++y) {
      const double t = t0 + (t1 - t0) * y / 200.0;
      const uint16_t v = px(0, y);
      int diff = ((v >> 8) - row_of(t)) & 255;
      if (diff > 128) diff -= 256;
      ASSERT_LE(std::abs(diff), 2) << "t " << t0 << " to " << t1 << " row " << y << " texel row " << (v >> 8);
      ++checked;
    }
    // Columns: 0 to 1 across the top row.
    for (int x = 0; x < 100; ++x) EXPECT_NEAR(px(x, 0) & 0xFF, x * 255 / 100, 2) << x;
    EXPECT_EQ(checked, 200);
  }
}

TEST_F(ClipTextureTest, ANullTextureOrAnEmptyImageDrawsUntextured) {
  GLVertexRecord a = textured(0, 0, 0, 0), b = textured(0, 40, 0, 1), d = textured(40, 0, 1, 0);
  for (GLVertexRecord* v : {&a, &b, &d}) v->raster.r = 0xF800, v->raster.g = 0, v->raster.b = 0;
  c->shade_model = GL_SMOOTH;
  c->bound_texture = nullptr;
  gl_render_triangle(c, &a, &b, &d);
  EXPECT_EQ(px(5, 5), 0xF800);
  clear_buffers();
  record.levels[0].pixmap = nullptr;
  c->bound_texture = &record;
  c->shade_model = GL_FLAT;
  gl_render_triangle(c, &a, &b, &d);
  EXPECT_EQ(px(5, 5), 0xF800);
  // With the image back, the texels replace the colour.
  clear_buffers();
  record.levels[0].pixmap = texels.data();
  gl_render_triangle(c, &a, &b, &d);
  EXPECT_EQ(px(0, 0), 0x0000);
  EXPECT_EQ(c->zbuffer->current_texture, texels.data());
  EXPECT_NE(px(20, 10), 0xF800);
}

}  // namespace
