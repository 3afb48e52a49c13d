// The vertex pipeline: window mapping, clip codes, derived matrices, lit and
// unlit raster colours, assembly of every primitive and its edge flags.
#include "fixelgl/vertex.h"

#include <gtest/gtest.h>

#include <cstring>

#include "fixelgl/gl.h"
#include "fixelgl/support/renderer_fixture.h"
#include "fixelgl/zbuffer.h"

namespace {

class VertexTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }

  static const GLVertexRecord& vertex(int i) { return theGLContext->vertex_buffer[i]; }

  // The raster point of one vertex sent as a point.
  static ZRasterPoint raster_of(float x, float y, float z) {
    glBegin(GL_POINTS);
    glVertex3f(x, y, z);
    glEnd();
    return vertex(0).raster;
  }

  static uint16_t pixel(int x, int y) {
    const ZBufferRecord* zb = theGLContext->zbuffer;
    return zb->colour_buffer[y * (zb->line_size / 2) + x];
  }

  // Any lit pixel within one pixel of (x, y).
  static bool lit_near(int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (pixel(x + dx, y + dy) != 0) return true;
    return false;
  }

  static int lit_count() {
    int n = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) n += pixel(x, y) != 0;
    return n;
  }
};

void load_projection(const float* m) {
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(m);
  glMatrixMode(GL_MODELVIEW);
}

TEST_F(VertexTest, FullScreenWindowMappingGivesTheExactRasterPoints) {
  const struct {
    float x, y, z;
    int rx, ry, rz;
  } cases[] = {
      {0, 0, 0, 159, 119, 536879103},           // the viewport's translation
      {1, 1, 0, 319, 0, 536879103},             // top right, row 0 at the top
      {-1, -1, 0, 0, 239, 536879103},           // bottom left
      {0, 0, 1, 159, 119, 8192},                // far plane: z >> 14 = 0
      {0, 0, -1, 159, 119, 1073750014},         // near plane: z >> 14 = 65,536
      {0.5f, -0.25f, 0.5f, 239, 149, 268443647},
  };
  for (const auto& c : cases) {
    const ZRasterPoint r = raster_of(c.x, c.y, c.z);
    EXPECT_EQ(r.x, c.rx) << c.x << "," << c.y << "," << c.z;
    EXPECT_EQ(r.y, c.ry) << c.x << "," << c.y << "," << c.z;
    EXPECT_EQ(r.z, c.rz) << c.x << "," << c.y << "," << c.z;
  }
  // The near plane's depth passes against the nearest stored depth and is
  // stored as the nearest 16-bit depth, not wrapped round to the farthest.
  const ZBufferRecord* zb = context()->zbuffer;
  zb->depth_buffer[119 * zb->width + 159] = 0xFFFF;
  raster_of(0, 0, -1);
  EXPECT_EQ(pixel(159, 119), 0xFFFF);
  EXPECT_EQ(zb->depth_buffer[119 * zb->width + 159], 0xFFFF);
}

TEST_F(VertexTest, GivenWIsIgnoredAndTheProjectedWDividesOut) {
  glBegin(GL_POINTS);
  glVertex4f(0.5f, -0.25f, 0.5f, 7.0f);
  glEnd();
  EXPECT_EQ(vertex(0).raster.x, 239);
  EXPECT_EQ(vertex(0).raster.y, 149);
  EXPECT_EQ(vertex(0).object.w, sll_from_int(7));
  EXPECT_EQ(vertex(0).clip.w, kSllOne);

  // Affine projection whose last row is (0, 0, 0, 2): w = 2 from m33 alone.
  const float scale_w[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2};
  load_projection(scale_w);
  glBegin(GL_POINTS);
  glVertex3f(1, 1, 1);
  glEnd();
  EXPECT_EQ(context()->model_projection_affine, 1);
  EXPECT_EQ(vertex(0).clip.w, sll_from_int(2));
  EXPECT_EQ(vertex(0).raster.x, 239);
  EXPECT_EQ(vertex(0).raster.y, 59);
  EXPECT_EQ(vertex(0).raster.z, 268443647);

  // A perspective row (0, 0, -1, 0): w = -z.
  const float perspective[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -1, 0, 0, 0, 0};
  load_projection(perspective);
  glBegin(GL_POINTS);
  glVertex3f(1, 1, -2);
  glEnd();
  EXPECT_EQ(context()->model_projection_affine, 0);
  EXPECT_EQ(vertex(0).clip.w, sll_from_int(2));
  EXPECT_EQ(vertex(0).raster.x, 239);
}

TEST_F(VertexTest, ZeroClipCoordinatesLandAtTheTranslation) {
  const float zero[16] = {};
  load_projection(zero);
  const ZRasterPoint r = raster_of(0.3f, 0.6f, 0.9f);
  EXPECT_EQ(vertex(0).clip_code, 0);
  EXPECT_EQ(r.x, 159);
  EXPECT_EQ(r.y, 119);
  EXPECT_EQ(r.z, 536879103);
}

TEST_F(VertexTest, ClipCodesUseTheWidenedW) {
  const struct {
    float x, y, z;
    int code;
  } cases[] = {
      {-2, 0, 0, 1}, {2, 0, 0, 2}, {0, -2, 0, 4},         {0, 2, 0, 8},         {0, 0, -2, 16},
      {0, 0, 2, 32}, {2, 2, 2, 42}, {1.000005f, 0, 0, 0}, {1.00002f, 0, 0, 2}, {-1.000005f, 0, 0, 0},
  };
  for (const auto& c : cases) {
    raster_of(c.x, c.y, c.z);
    EXPECT_EQ(vertex(0).clip_code, c.code) << c.x << "," << c.y << "," << c.z;
  }
}

TEST_F(VertexTest, ViewportYCountsFromTheBottomOfTheBuffer) {
  // The 3D camera passes (x, screen height - h - y, w, h) for a rectangle
  // whose y counts from the top: (10, 20, 100, 50) from the top is row 20.
  glViewport(10, 240 - 50 - 20, 100, 50);
  ZRasterPoint r = raster_of(-1, 1, 0);
  EXPECT_EQ(r.x, 10);
  EXPECT_EQ(r.y, 20);
  r = raster_of(1, -1, 0);
  EXPECT_EQ(r.x, 109);
  EXPECT_EQ(r.y, 69);

  glViewport(10, 20, 100, 50);  // 20 rows above the bottom: rows 170 to 219
  r = raster_of(-1, 1, 0);
  EXPECT_EQ(r.y, 170);
  r = raster_of(-1, -1, 0);
  EXPECT_EQ(r.y, 219);

  glViewport(0, 0, 320, 240);
  r = raster_of(-1, -1, 0);
  EXPECT_EQ(r.y, 239);
  EXPECT_EQ(context()->viewport.translation.y, 0x77BFFFFF10LL);  // no offset on the full screen
}

TEST_F(VertexTest, SwitchingLightingWithoutAMatrixCallUsesFreshMatrices) {
  glEnable(GL_LIGHTING);
  glTranslatef(0.5f, 0, 0);
  glBegin(GL_POINTS);
  glVertex3f(0, 0, 0);
  glEnd();
  EXPECT_EQ(vertex(0).clip.x, kSllHalf);
  glDisable(GL_LIGHTING);
  glBegin(GL_POINTS);
  glVertex3f(0, 0, 0);
  glEnd();
  EXPECT_EQ(vertex(0).clip.x, kSllHalf);  // not the product from before the translation

  glTranslatef(0.25f, 0, 0);
  glBegin(GL_POINTS);
  glVertex3f(0, 0, 0);
  glEnd();
  glEnable(GL_LIGHTING);
  glNormal3f(1, 0, 0);
  glBegin(GL_POINTS);
  glVertex3f(0, 0, 0);
  glEnd();
  // The normal matrix follows the translated modelview (a translation keeps normals).
  EXPECT_NEAR(to_d(vertex(0).normal.x), 1.0, 1e-8);
  EXPECT_EQ(vertex(0).clip.x, kSllHalf + kSllHalf / 2);
}

TEST_F(VertexTest, LitVerticesUseTheWholeModelviewAndNormaliseOnRequest) {
  glEnable(GL_LIGHTING);
  // Row 3 of the modelview is (0, 0, 0.5, 1): the eye w of (1, 0, 2) is 2.
  const float modelview[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0.5f, 0, 0, 0, 1};
  glLoadMatrixf(modelview);
  glNormal3f(0, 0, 1);
  raster_of(1, 0, 2);
  EXPECT_EQ(vertex(0).eye.w, sll_from_int(2));
  EXPECT_EQ(vertex(0).clip.w, sll_from_int(2));
  EXPECT_EQ(vertex(0).raster.x, 239);
  // A scaled modelview shortens the normal unless GL_NORMALIZE is on.
  glLoadIdentity();
  glScalef(2, 2, 2);
  raster_of(0, 0, 0);
  EXPECT_NEAR(to_d(vertex(0).normal.z), 0.5, 1e-8);
  glEnable(GL_NORMALIZE);
  raster_of(0, 0, 0);
  EXPECT_NEAR(to_d(vertex(0).normal.z), 1.0, 1e-8);
}

TEST_F(VertexTest, TextureMatrixIsCheckedAtEveryBegin) {
  glEnable(GL_TEXTURE_2D);
  glTexCoord2f(0.5f, 0.25f);
  raster_of(0, 0, 0);
  EXPECT_EQ(vertex(0).texture.x, kSllHalf);
  glMatrixMode(GL_TEXTURE);
  glTranslatef(0.25f, 0, 0);
  glMatrixMode(GL_MODELVIEW);
  const ZRasterPoint r = raster_of(0, 0, 0);
  EXPECT_EQ(vertex(0).texture.x, kSllHalf + kSllHalf / 2);
  // s = int(0.75 * 4,177,920) + 8,192, t = int(0.25 * 1,069,547,520) + 2,097,152.
  EXPECT_EQ(r.s, 3133440 + 8192);
  EXPECT_EQ(r.t, 267386880 + 2097152);
}

TEST_F(VertexTest, RasterColourIsTheChannelsUnlitAndTheLitColourLit) {
  glColor3f(0.25f, 0.5f, 0.75f);
  ZRasterPoint r = raster_of(0, 0, 0);
  EXPECT_EQ(r.r, context()->current_color_channels[0]);
  EXPECT_EQ(r.g, context()->current_color_channels[1]);
  EXPECT_EQ(r.b, context()->current_color_channels[2]);

  glEnable(GL_LIGHTING);
  const float white[4] = {1, 1, 1, 1};
  const float black[4] = {0, 0, 0, 1};
  glMaterialfv(GL_FRONT, GL_EMISSION, white);
  r = raster_of(0, 0, 0);
  EXPECT_EQ(r.r, 64512);
  EXPECT_EQ(r.g, 65024);
  EXPECT_EQ(r.b, 64512);
  glMaterialfv(GL_FRONT, GL_EMISSION, black);
  glMaterialfv(GL_FRONT, GL_AMBIENT, black);
  r = raster_of(0, 0, 0);
  EXPECT_EQ(r.r, 1024);
  EXPECT_EQ(r.g, 512);
  EXPECT_EQ(r.b, 1024);
}

TEST_F(VertexTest, PolygonsAndUnknownModesGrowTheBufferAndDrawOnlyPolygons) {
  glBegin(42);
  for (int i = 0; i < 20; ++i) glVertex2f(0, 0);
  glEnd();
  EXPECT_EQ(context()->vertex_buffer_capacity, 256);
  EXPECT_EQ(lit_count(), 0);

  glBegin(GL_POLYGON);
  glVertex2f(-0.5f, -0.5f);
  glVertex2f(0.5f, -0.5f);
  glEnd();
  EXPECT_EQ(lit_count(), 0);  // two vertices: no polygon
}

TEST_F(VertexTest, LineLoopClosesOnlyWithThreeVertices) {
  glBegin(GL_LINE_LOOP);
  glVertex2f(-0.5f, 0.5f);
  glVertex2f(0.5f, 0.5f);
  glEnd();
  const int one_line = lit_count();
  EXPECT_GT(one_line, 100);

  glClear(GL_COLOR_BUFFER_BIT);
  glBegin(GL_LINE_STRIP);
  glVertex2f(-0.5f, 0.5f);
  glEnd();
  EXPECT_EQ(lit_count(), 0);

  glBegin(GL_LINE_LOOP);
  glVertex2f(-0.5f, 0.5f);
  glVertex2f(0.5f, 0.5f);
  glVertex2f(0.5f, -0.5f);
  glEnd();
  EXPECT_TRUE(lit_near(159, 119));  // the closing line runs through the centre
}

TEST_F(VertexTest, PointsOutsideTheViewVolumeAreNotDrawn) {
  glBegin(GL_POINTS);
  glVertex2f(0, 0);
  glVertex2f(2, 0);
  glVertex3f(0, 0, -3);
  glEnd();
  EXPECT_EQ(lit_count(), 1);
  EXPECT_NE(pixel(159, 119), 0);
}

TEST_F(VertexTest, TriangleStripKeepsTheWindingOfItsFirstTriangle) {
  glEnable(GL_CULL_FACE);  // back faces dropped: both halves must be front faces
  glBegin(GL_TRIANGLE_STRIP);
  glVertex2f(-0.5f, 0.5f);
  glVertex2f(-0.5f, -0.5f);
  glVertex2f(0.5f, 0.5f);
  glVertex2f(0.5f, -0.5f);
  glEnd();
  EXPECT_NE(pixel(100, 70), 0);   // upper left half (a, b, c)
  EXPECT_NE(pixel(220, 170), 0);  // lower right half (c, b, d)
}

// A square from (-0.5, -0.5) to (0.5, 0.5) drawn in line mode by each
// primitive: its four sides are outlined and its diagonal is not.
struct SquareCase {
  const char* name;
  int mode;
  float v[6][2];
  int count;
};

void PrintTo(const SquareCase& c, std::ostream* os) { *os << c.name; }

class OutlineTest : public VertexTest, public ::testing::WithParamInterface<SquareCase> {};

TEST_P(OutlineTest, InnerEdgesAreNotDrawn) {
  const SquareCase& sq = GetParam();
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  glBegin(sq.mode);
  for (int i = 0; i < sq.count; ++i) glVertex2f(sq.v[i][0], sq.v[i][1]);
  glEnd();
  // Sides of the square (raster 79..239 across, 59..179 down).
  EXPECT_TRUE(lit_near(159, 60)) << "top";
  EXPECT_TRUE(lit_near(159, 179)) << "bottom";
  EXPECT_TRUE(lit_near(80, 119)) << "left";
  EXPECT_TRUE(lit_near(239, 119)) << "right";
  // No diagonal through the centre.
  EXPECT_FALSE(lit_near(159, 119));
  EXPECT_FALSE(lit_near(119, 89));
  EXPECT_FALSE(lit_near(199, 89));
}

INSTANTIATE_TEST_SUITE_P(
    Primitives, OutlineTest,
    ::testing::Values(
        SquareCase{"fan", GL_TRIANGLE_FAN, {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}}, 4},
        SquareCase{"strip", GL_TRIANGLE_STRIP, {{-0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}}, 4},
        SquareCase{"polygon", GL_POLYGON, {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}}, 4},
        SquareCase{"quads", GL_QUADS, {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}}, 4},
        SquareCase{"quad_strip", GL_QUAD_STRIP, {{-0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}}, 4},
        SquareCase{"fan_of_five",
                   GL_TRIANGLE_FAN,
                   {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.0f}, {0.5f, 0.5f}, {-0.5f, 0.5f}},
                   5},
        SquareCase{"strip_of_six",
                   GL_TRIANGLE_STRIP,
                   {{-0.5f, 0.5f}, {-0.5f, -0.5f}, {0.0f, 0.5f}, {0.0f, -0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}},
                   6}),
    [](const ::testing::TestParamInfo<SquareCase>& info) { return std::string(info.param.name); });

TEST_F(VertexTest, QuadStripDrawsTheEdgeBetweenItsQuads) {
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  glBegin(GL_QUAD_STRIP);
  const float v[6][2] = {{-0.5f, 0.5f}, {-0.5f, -0.5f}, {0, 0.5f}, {0, -0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}};
  for (const auto& p : v) glVertex2f(p[0], p[1]);
  glEnd();
  EXPECT_TRUE(lit_near(159, 119));   // the shared side x = 0
  EXPECT_FALSE(lit_near(119, 119));  // no diagonal in the left quad
  EXPECT_FALSE(lit_near(199, 119));  // nor in the right one
}

TEST_F(VertexTest, QuadKeepsTheThirdVertexsOwnEdgeFlag) {
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  glBegin(GL_QUADS);
  glVertex2f(-0.5f, -0.5f);
  glVertex2f(0.5f, -0.5f);
  glEdgeFlag(0);
  glVertex2f(0.5f, 0.5f);  // its edge, the top side, is not a boundary
  glEdgeFlag(1);
  glVertex2f(-0.5f, 0.5f);
  glEnd();
  EXPECT_FALSE(lit_near(159, 60));
  EXPECT_TRUE(lit_near(159, 179));
  EXPECT_TRUE(lit_near(80, 119));
  EXPECT_TRUE(lit_near(239, 119));
  EXPECT_EQ(vertex(2).edge_flag, 0);
  EXPECT_EQ(vertex(0).edge_flag, 1);
}

TEST_F(VertexTest, PointModeFanOfASquarePlotsEachCornerOnce) {
  glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
  glBegin(GL_TRIANGLE_FAN);
  glVertex2f(-0.5f, -0.5f);
  glVertex2f(0.5f, -0.5f);
  glVertex2f(0.5f, 0.5f);
  glVertex2f(-0.5f, 0.5f);
  glEnd();
  EXPECT_EQ(lit_count(), 4);
}

TEST_F(VertexTest, LitTriangleReachesTheRasteriser) {
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);  // along +z onto a +z normal: 0.04 + 0.8 in each channel
  glNormal3f(0, 0, 1);
  glBegin(GL_TRIANGLES);
  glVertex2f(-0.5f, -0.5f);
  glVertex2f(0.5f, -0.5f);
  glVertex2f(0, 0.5f);
  glEnd();
  // 0.84 on the channel scales: red and blue int(0.84 * 63,488) + 1,024 =
  // 54,353, green int(0.84 * 64,512) + 512 = 54,702; packed 0xD6BA.
  EXPECT_EQ(vertex(0).raster.r, 54353);
  EXPECT_EQ(vertex(0).raster.g, 54702);
  EXPECT_EQ(pixel(159, 119), 0xD6BA);
}

}  // namespace
