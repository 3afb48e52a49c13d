#include "fixelgl/raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>
#include <utility>
#include <vector>

#include "fixelgl/support/line_walk.h"
#include "thread_cpu_time.h"

namespace {

constexpr uint16_t kSentinel = 0xDEAD;

// A z-buffer on plain host memory: a width x height view at (ox, oy) of a
// larger colour backing (so writes outside the view can be seen), and a
// depth array with guard words before and after it.
struct Canvas {
  static constexpr int kGuard = 64;
  int width, height, backing_width, backing_height, ox, oy;
  std::vector<uint16_t> colour;
  std::vector<uint16_t> depth;
  ZBufferRecord zb{};

  Canvas(int w, int h, int margin = 0)
      : width(w), height(h), backing_width(w + 2 * margin), backing_height(h + 2 * margin), ox(margin), oy(margin),
        colour(static_cast<size_t>(backing_width) * backing_height, 0),
        depth(static_cast<size_t>(w) * h + 2 * kGuard, 0) {
    zb.width = w;
    zb.height = h;
    zb.line_size = backing_width * 2;
    zb.mode = kZbModeRgb565;
    zb.colour_buffer = colour.data() + oy * backing_width + ox;
    zb.depth_buffer = depth.data() + kGuard;
    if (margin > 0) fill_margin(kSentinel);
    std::fill(depth.begin(), depth.begin() + kGuard, kSentinel);
    std::fill(depth.end() - kGuard, depth.end(), kSentinel);
  }
  void fill_margin(uint16_t v) {
    for (int y = 0; y < backing_height; ++y)
      for (int x = 0; x < backing_width; ++x)
        if (x < ox || x >= ox + width || y < oy || y >= oy + height) colour[y * backing_width + x] = v;
  }
  uint16_t& px(int x, int y) { return colour[(y + oy) * backing_width + x + ox]; }
  uint16_t& z(int x, int y) { return depth[kGuard + y * width + x]; }
  bool guards_intact() const {
    for (int i = 0; i < kGuard; ++i)
      if (depth[i] != kSentinel || depth[depth.size() - 1 - i] != kSentinel) return false;
    for (int y = 0; y < backing_height; ++y)
      for (int x = 0; x < backing_width; ++x)
        if ((x < ox || x >= ox + width || y < oy || y >= oy + height) && colour[y * backing_width + x] != kSentinel)
          return false;
    return true;
  }
  std::set<std::pair<int, int>> drawn() {
    std::set<std::pair<int, int>> s;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (px(x, y) != 0) s.insert({x, y});
    return s;
  }
  // First and last drawn column of each row (-1, -1 for an empty row).
  std::vector<std::pair<int, int>> spans() {
    std::vector<std::pair<int, int>> out;
    for (int y = 0; y < height; ++y) {
      int a = -1, b = -1;
      for (int x = 0; x < width; ++x)
        if (px(x, y) != 0) {
          if (a < 0) a = x;
          b = x;
        }
      out.push_back({a, b});
    }
    return out;
  }
};

ZRasterPoint P(int x, int y, int depth = 100, int r = 0xFFFF, int g = 0xFFFF, int b = 0xFFFF, int s = 0, int t = 0) {
  ZRasterPoint p{};
  p.x = x;
  p.y = y;
  p.z = depth << 14;
  p.r = r;
  p.g = g;
  p.b = b;
  p.s = s;
  p.t = t;
  return p;
}

using PixelSet = std::set<std::pair<int, int>>;

TEST(RasterPackTest, PixelPackingTakesTheTopBitsOfEachChannel) {
  EXPECT_EQ(zb_pack_colour(64512, 65024, 64512), 0xFFFF);  // lit 1.0
  EXPECT_EQ(zb_pack_colour(1024, 512, 1024), 0x0000);      // lit 0
  EXPECT_EQ(zb_pack_colour(0xF800, 0, 0), 0xF800);
  EXPECT_EQ(zb_pack_colour(0, 0xFC00, 0), 0x07E0);
  EXPECT_EQ(zb_pack_colour(0, 0, 0xF800), 0x001F);
  EXPECT_EQ(zb_pack_colour(0x87FF, 0x83FF, 0x87FF), 0x8410);  // low bits dropped
}

TEST(RasterLineTest, BresenhamPixelSetsAreTheSameInBothDirections) {
  struct Case {
    int x1, y1, x2, y2;
    PixelSet expected;
  };
  const Case cases[] = {
      {2, 2, 2, 2, {{2, 2}}},
      {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {0, 0, 2, 5, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}},
      {5, 0, 0, 2, {{5, 0}, {4, 0}, {3, 1}, {2, 1}, {1, 2}, {0, 2}}},
      {1, 3, 5, 3, {{1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}}},
      {4, 1, 4, 4, {{4, 1}, {4, 2}, {4, 3}, {4, 4}}},
      {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
  };
  for (const Case& k : cases) {
    for (int reversed = 0; reversed < 2; ++reversed) {
      Canvas c(8, 8);
      ZRasterPoint a = P(k.x1, k.y1), b = P(k.x2, k.y2);
      if (reversed) std::swap(a, b);
      zb_draw_line_flat(&c.zb, &a, &b, 0x1234);
      EXPECT_EQ(c.drawn(), k.expected) << k.x1 << "," << k.y1 << " to " << k.x2 << "," << k.y2;
      Canvas d(8, 8);
      zb_draw_line_shaded_depth(&d.zb, &a, &b);
      EXPECT_EQ(d.drawn(), k.expected);
    }
  }
}

TEST(RasterLineTest, ShadedLineRunsFromTheFirstColourTowardsTheLast) {
  Canvas c(8, 2);
  ZRasterPoint a = P(0, 0, 100, 0x0000, 0, 0), b = P(4, 0, 100, 0xFFFF, 0, 0);
  zb_draw_line_shaded(&c.zb, &a, &b);
  // red << 8 grows by (0xFFFF << 8) / 4 per pixel.
  EXPECT_EQ(c.px(0, 0), 0x0000);
  EXPECT_EQ(c.px(1, 0), 0x3800);
  EXPECT_EQ(c.px(2, 0), 0x7800);
  EXPECT_EQ(c.px(3, 0), 0xB800);
  EXPECT_EQ(c.px(4, 0), 0xF800);
  // The dispatcher picks the flat drawer when both ends pack alike.
  Canvas d(8, 2);
  ZRasterPoint e = P(0, 1, 100, 0xF800, 0, 0), f = P(5, 1, 100, 0xFFFF, 0, 0);
  zb_draw_line(&d.zb, &e, &f);
  for (int x = 0; x <= 5; ++x) EXPECT_EQ(d.px(x, 1), 0xF800);
}

TEST(RasterDepthTest, EqualDepthPassesNearerWinsFartherFails) {
  Canvas c(4, 4);
  ZRasterPoint p = P(1, 1, 500, 0xF800, 0, 0);
  zb_plot_point(&c.zb, &p);
  EXPECT_EQ(c.px(1, 1), 0xF800);
  EXPECT_EQ(c.z(1, 1), 500);
  ZRasterPoint farther = P(1, 1, 499, 0, 0xFFFF, 0);
  zb_plot_point(&c.zb, &farther);
  EXPECT_EQ(c.px(1, 1), 0xF800);
  ZRasterPoint equal = P(1, 1, 500, 0, 0, 0xFFFF);
  zb_plot_point(&c.zb, &equal);
  EXPECT_EQ(c.px(1, 1), 0x001F);
  // Depth 0 (the far plane) passes against a cleared buffer.
  ZRasterPoint far_plane = P(2, 2, 0, 0xFFFF, 0xFFFF, 0xFFFF);
  zb_plot_point(&c.zb, &far_plane);
  EXPECT_EQ(c.px(2, 2), 0xFFFF);

  // Filled triangles test the same way: z >> 14 against the stored depth.
  Canvas t(8, 8);
  ZRasterPoint a = P(0, 0, 300, 0xF800, 0, 0), b = P(7, 0, 300, 0xF800, 0, 0), d = P(0, 7, 300, 0xF800, 0, 0);
  zb_raster_triangle_flat(&t.zb, &a, &b, &d);
  EXPECT_EQ(t.px(0, 0), 0xF800);
  EXPECT_EQ(t.z(0, 0), 300);
  for (ZRasterPoint* q : {&a, &b, &d}) {
    q->z = 299 << 14;
    q->b = 0xFFFF;
  }
  zb_raster_triangle_flat(&t.zb, &a, &b, &d);
  EXPECT_EQ(t.px(0, 0), 0xF800);
  for (ZRasterPoint* q : {&a, &b, &d}) q->z = 300 << 14;
  zb_raster_triangle_flat(&t.zb, &a, &b, &d);
  EXPECT_EQ(t.px(0, 0), 0xF81F);
  EXPECT_EQ(t.px(3, 3), 0xF81F);

  // Depth-tested lines: only where the line is at least as near.
  Canvas l(8, 1);
  for (int x = 0; x < 8; ++x) l.z(x, 0) = 200;
  ZRasterPoint l1 = P(0, 0, 100), l2 = P(7, 0, 300);
  zb_draw_line_flat_depth(&l.zb, &l1, &l2, 0x07E0);
  // z runs 100 .. 300 in steps of (200 << 14) / 7.
  EXPECT_EQ(l.drawn(), (PixelSet{{4, 0}, {5, 0}, {6, 0}, {7, 0}}));
  zb_draw_line_flat(&l.zb, &l1, &l2, 0x07E0);
  EXPECT_EQ(l.drawn().size(), 8u);
}

TEST(RasterDepthTest, DepthsPastSixteenBitsAreStoredAsTheNearest) {
  // The near plane maps to z >> 14 = 65,536: it passes every test and is
  // stored as 0xFFFF by points, lines and every fill.
  const int32_t near_z = (1 << 30) + 8190;
  auto nearest = [near_z](int x, int y) {
    ZRasterPoint p = P(x, y, 0, 0xF800, 0, 0);
    p.z = near_z;
    return p;
  };
  Canvas c(8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) c.z(x, y) = 0xFFFF;
  ZRasterPoint p = nearest(1, 1);
  zb_plot_point(&c.zb, &p);
  EXPECT_EQ(c.px(1, 1), 0xF800);
  EXPECT_EQ(c.z(1, 1), 0xFFFF);
  ZRasterPoint l1 = nearest(0, 2), l2 = nearest(7, 2);
  zb_draw_line_flat_depth(&c.zb, &l1, &l2, 0x07E0);
  zb_draw_line_shaded_depth(&c.zb, &l1, &l2);  // both ends pack alike: one colour
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(c.px(x, 2), 0xF800) << x;
    EXPECT_EQ(c.z(x, 2), 0xFFFF) << x;
  }
  const std::vector<uint16_t> tex(256 * 256, 0x001F);
  zb_use_texture_pixmap(&c.zb, tex.data());
  for (int fill = 0; fill < 4; ++fill) {
    for (int y = 3; y < 8; ++y)
      for (int x = 0; x < 8; ++x) c.px(x, y) = 0;
    ZRasterPoint a = nearest(0, 3), b = nearest(7, 3), d = nearest(0, 7);
    switch (fill) {
      case 0: zb_raster_triangle_flat(&c.zb, &a, &b, &d); break;
      case 1: zb_raster_triangle_smooth(&c.zb, &a, &b, &d); break;
      case 2: zb_raster_triangle_textured(&c.zb, &a, &b, &d); break;
      default: zb_raster_triangle_textured_perspective(&c.zb, &a, &b, &d); break;
    }
    EXPECT_NE(c.px(1, 4), 0) << fill;
    EXPECT_EQ(c.z(1, 4), 0xFFFF) << fill;
    EXPECT_EQ(c.z(0, 7), 0xFFFF) << fill;
  }
}

TEST(RasterTriangleTest, SpanEndsFollowTheEdgeWalk) {
  struct Case {
    ZRasterPoint a, b, c;
    std::vector<std::pair<int, int>> spans;  // rows 0..5
  };
  const std::pair<int, int> none{-1, -1};
  const Case cases[] = {
      // Two points on the top row: part 1 only; both end rows drawn.
      {P(0, 0), P(4, 0), P(0, 4), {{0, 4}, {0, 3}, {0, 2}, {0, 1}, {0, 0}, none}},
      // Right edge in 16.16 steps: the bottom row ends short of x = 5.
      {P(0, 0), P(0, 3), P(5, 3), {{0, 0}, {0, 1}, {0, 3}, {0, 4}, none, none}},
      // Left edge with a fraction: the error term takes the larger step first.
      {P(4, 0), P(0, 3), P(4, 3), {{4, 4}, {3, 4}, {2, 4}, {0, 4}, none, none}},
      // The same triangle given in another order draws the same spans.
      {P(0, 3), P(4, 3), P(4, 0), {{4, 4}, {3, 4}, {2, 4}, {0, 4}, none, none}},
  };
  for (const Case& k : cases) {
    Canvas c(6, 6);
    ZRasterPoint a = k.a, b = k.b, d = k.c;
    zb_raster_triangle_flat(&c.zb, &a, &b, &d);
    EXPECT_EQ(c.spans(), k.spans);
    Canvas s(6, 6);
    a = k.a, b = k.b, d = k.c;
    zb_raster_triangle_smooth(&s.zb, &a, &b, &d);
    EXPECT_EQ(s.spans(), k.spans);
  }
}

TEST(RasterTriangleTest, SmoothFillGivesTheExactColourWordsAndDepths) {
  // Set-up and edge walk worked through step by step, apart from this code:
  // the gradients round towards minus infinity (rounding the gradients down
  // the edge to nearest instead turns the blue of (0, 5) one step up).
  Canvas c(6, 6);
  ZRasterPoint a = P(1, 3, 0, 3274, 23145, 37632), b = P(0, 5, 0, 2986, 6121, 16384), d = P(3, 3, 0, 54927, 53144, 6770);
  a.z = 418293681;
  b.z = 469912291;
  d.z = 350127244;
  zb_raster_triangle_smooth(&c.zb, &a, &b, &d);
  const struct {
    int x, y;
    uint16_t colour, depth;
  } want[] = {{1, 3, 0x0AD2, 25530}, {2, 3, 0x74AA, 23450}, {3, 3, 0xD663, 21370}, {1, 4, 0x3AA9, 26065},
              {0, 5, 0x08A7, 28681}};
  for (const auto& w : want) {
    EXPECT_EQ(c.px(w.x, w.y), w.colour) << w.x << "," << w.y;
    EXPECT_EQ(c.z(w.x, w.y), w.depth) << w.x << "," << w.y;
  }
  EXPECT_EQ(c.drawn().size(), 5u);
}

TEST(RasterTriangleTest, DegenerateTrianglesDrawNothing) {
  Canvas c(8, 8);
  ZRasterPoint a = P(0, 2), b = P(3, 2), d = P(7, 2);
  zb_raster_triangle_flat(&c.zb, &a, &b, &d);
  ZRasterPoint e = P(1, 1), f = P(1, 1), g = P(5, 6);
  zb_raster_triangle_smooth(&c.zb, &e, &f, &g);
  ZRasterPoint h = P(0, 0), i = P(2, 2), j = P(4, 4);
  zb_raster_triangle_flat(&c.zb, &h, &i, &j);
  EXPECT_TRUE(c.drawn().empty());
}

TEST(RasterTriangleTest, TrianglesSharingAnEdgeBothDrawIt) {
  Canvas c1(10, 10), c2(10, 10);
  ZRasterPoint a = P(0, 0), b = P(9, 9), d = P(0, 9), e = P(9, 0);
  zb_raster_triangle_flat(&c1.zb, &a, &b, &d);
  ZRasterPoint a2 = a, b2 = b;
  zb_raster_triangle_flat(&c2.zb, &a2, &e, &b2);
  const PixelSet s1 = c1.drawn(), s2 = c2.drawn();
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(s1.count({i, i})) << i;
    EXPECT_TRUE(s2.count({i, i})) << i;
  }
}

TEST(RasterTriangleTest, FlatColourIsThatOfTheLowestPoint) {
  const ZRasterPoint top = P(3, 0, 100, 0xF800, 0, 0), left = P(0, 4, 100, 0, 0xFC00, 0),
                     low = P(6, 7, 100, 0, 0, 0xF800);
  const ZRasterPoint orders[3][3] = {{top, left, low}, {low, top, left}, {left, low, top}};
  for (const auto& o : orders) {
    Canvas c(8, 8);
    ZRasterPoint a = o[0], b = o[1], d = o[2];
    zb_raster_triangle_flat(&c.zb, &a, &b, &d);
    for (const auto& xy : c.drawn()) EXPECT_EQ(c.px(xy.first, xy.second), 0x001F);
    EXPECT_FALSE(c.drawn().empty());
  }
}

TEST(RasterTriangleTest, SmoothColourChannelsStayApart) {
  // One colour everywhere: exactly that colour.
  Canvas c(16, 16);
  ZRasterPoint a = P(0, 0, 100, 0x9000, 0x6000, 0x3000), b = P(15, 2, 100, 0x9000, 0x6000, 0x3000),
               d = P(4, 15, 100, 0x9000, 0x6000, 0x3000);
  zb_raster_triangle_smooth(&c.zb, &a, &b, &d);
  const uint16_t same = zb_pack_colour(0x9000, 0x6000, 0x3000);
  ASSERT_FALSE(c.drawn().empty());
  for (const auto& xy : c.drawn()) EXPECT_EQ(c.px(xy.first, xy.second), same);

  // Green falls across each row (its borrows reach the guard bit), red and
  // blue stay as they are; then blue rises to the top with green at 0.
  Canvas g(16, 8);
  ZRasterPoint e = P(0, 0, 100, 0x8000, 0xFFFF, 0x8000), f = P(15, 0, 100, 0x8000, 0x0000, 0x8000),
               h = P(0, 7, 100, 0x8000, 0xFFFF, 0x8000);
  zb_raster_triangle_smooth(&g.zb, &e, &f, &h);
  for (int y = 0; y < 8; ++y) {
    int previous = 0x3F;
    for (int x = 0; x < 16; ++x) {
      const uint16_t v = g.px(x, y);
      if (v == 0) continue;
      EXPECT_EQ(v & 0xF81F, 0x8010) << x << "," << y;
      const int green = (v >> 5) & 0x3F;
      EXPECT_LE(green, previous);
      previous = green;
    }
  }
  EXPECT_EQ(g.px(0, 0), 0x87F0);
  Canvas b2(16, 8);
  ZRasterPoint i = P(0, 0, 100, 0x0000, 0x0000, 0x0000), j = P(15, 0, 100, 0x0000, 0x0000, 0xFFFF),
               k = P(0, 7, 100, 0x0000, 0x0000, 0x0000);
  zb_raster_triangle_smooth(&b2.zb, &i, &j, &k);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(b2.px(x, 0) & 0xFFE0, 0) << x;
  EXPECT_GE(b2.px(15, 0), 0x001D);
}

// Texel (row, column) holds (row << 8) | column, so a pixel tells where it sampled.
std::vector<uint16_t> coordinate_texture() {
  std::vector<uint16_t> t(256 * 256);
  for (int i = 0; i < 256 * 256; ++i) t[i] = static_cast<uint16_t>(i);
  return t;
}

TEST(RasterTextureTest, PerspectiveFillWithConstantDepthSamplesLinearly) {
  const std::vector<uint16_t> tex = coordinate_texture();
  Canvas c(32, 32);
  zb_use_texture_pixmap(&c.zb, tex.data());
  EXPECT_EQ(c.zb.current_texture, tex.data());
  // Column = (s >> 14) & 255, row = (t >> 22) & 255; one texel per pixel.
  ZRasterPoint a = P(0, 0, 20000, 0, 0, 0, 0 << 14, 0 << 22), b = P(31, 0, 20000, 0, 0, 0, 31 << 14, 0),
               d = P(0, 31, 20000, 0, 0, 0, 0, 31 << 22);
  for (ZRasterPoint* p : {&a, &b, &d}) {
    p->s += 1 << 13;  // texel centres
    p->t += 1 << 21;
  }
  zb_raster_triangle_textured_perspective(&c.zb, &a, &b, &d);
  EXPECT_EQ(a.sz, static_cast<float>(a.s) * static_cast<float>(a.z));
  EXPECT_EQ(d.tz, static_cast<float>(d.t) * static_cast<float>(d.z));
  int checked = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x + y <= 30; ++x) {
      const uint16_t v = c.px(x, y);
      EXPECT_NEAR(v & 0xFF, x, 1) << x << "," << y;
      EXPECT_NEAR(v >> 8, y, 1) << x << "," << y;
      ++checked;
    }
  EXPECT_GT(checked, 400);
}

TEST(RasterTextureTest, PerspectiveFillKeepsItsScaleAtEveryDepth) {
  // 1/z comes from z with its 14 fraction bits, so s is recovered from s * z
  // alike near the far plane, in the middle and at the near plane.
  const std::vector<uint16_t> tex = coordinate_texture();
  for (const int32_t z : {1 << 13, 1 << 24, 3 << 28, (1 << 30) - 1}) {
    Canvas c(128, 4);
    zb_use_texture_pixmap(&c.zb, tex.data());
    ZRasterPoint a = P(0, 0, 0, 0, 0, 0, 1 << 13, 1 << 21), b = P(127, 0, 0, 0, 0, 0, (127 << 14) | (1 << 13), 1 << 21),
                 d = P(0, 3, 0, 0, 0, 0, 1 << 13, (3 << 22) | (1 << 21));
    a.z = b.z = d.z = z;
    zb_raster_triangle_textured_perspective(&c.zb, &a, &b, &d);
    for (int x = 0; x < 128; ++x) {
      ASSERT_NEAR(c.px(x, 0) & 0xFF, x, 1) << "z " << z << " x " << x;
      ASSERT_EQ(c.px(x, 0) >> 8, 0) << "z " << z << " x " << x;
    }
  }
}

TEST(RasterTextureTest, TexelsAreWrittenUnchangedAndCoordinatesWrap) {
  const std::vector<uint16_t> tex = coordinate_texture();
  Canvas c(8, 8);
  zb_use_texture_pixmap(&c.zb, tex.data());
  // s and t far outside one period: only the texel bits count.
  const int s = (3 << 22) | (7 << 14) | 0x1FFF, t = static_cast<int>((2u << 30) | (9u << 22) | (1u << 21));
  ZRasterPoint a = P(0, 0, 100, 0x1234, 0, 0, s, t), b = P(7, 0, 100, 0, 0, 0, s, t), d = P(0, 7, 100, 0, 0, 0, s, t);
  zb_raster_triangle_textured_perspective(&c.zb, &a, &b, &d);
  EXPECT_EQ(c.px(0, 0), (9 << 8) | 7);
  EXPECT_EQ(c.px(3, 3), (9 << 8) | 7);
  // The affine fill masks s too: a high s never reads beyond the texture.
  Canvas e(8, 8);
  zb_use_texture_pixmap(&e.zb, tex.data());
  const int big_s = 0x7FC00000 | (5 << 14);
  ZRasterPoint f = P(0, 0, 100, 0, 0, 0, big_s, 3 << 22), g = P(7, 0, 100, 0, 0, 0, big_s, 3 << 22),
               h = P(0, 7, 100, 0, 0, 0, big_s, 3 << 22);
  zb_raster_triangle_textured(&e.zb, &f, &g, &h);
  EXPECT_EQ(e.px(2, 2), (3 << 8) | 5);
}

TEST(RasterTextureTest, WithoutATextureBothTexturedFillsFillFlat) {
  for (int perspective = 0; perspective < 2; ++perspective) {
    Canvas c(8, 8);
    ZRasterPoint a = P(0, 0, 100, 0xF800, 0, 0), b = P(7, 0, 100, 0xF800, 0, 0), d = P(0, 7, 100, 0, 0, 0xF800);
    if (perspective) zb_raster_triangle_textured_perspective(&c.zb, &a, &b, &d);
    else zb_raster_triangle_textured(&c.zb, &a, &b, &d);
    EXPECT_EQ(c.px(1, 1), 0x001F);
  }
}

// Draws the same scene onto a 16 x 16 buffer inside a sentinel margin and onto
// a 48 x 48 buffer shifted by the margin: nothing may land outside the small
// buffer, and inside it every pixel and depth must match the large one.
template <typename Draw>
void expect_clipped_writes_match(Draw draw, const ZRasterWindow* window = nullptr) {
  constexpr int kMargin = 16;
  Canvas small(16, 16, kMargin);
  Canvas large(48, 48);
  draw(&small.zb, 0, window);
  ZRasterWindow shifted{};
  if (window) shifted = {window->x0 + kMargin, window->y0 + kMargin, window->x1 + kMargin, window->y1 + kMargin};
  draw(&large.zb, kMargin, window ? &shifted : nullptr);
  EXPECT_TRUE(small.guards_intact());
  const ZRasterWindow w = zb_write_window(&small.zb, window);
  int visible = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool in = x >= w.x0 && x <= w.x1 && y >= w.y0 && y <= w.y1;
      const uint16_t expected = in ? large.px(x + kMargin, y + kMargin) : 0;
      EXPECT_EQ(small.px(x, y), expected) << x << "," << y;
      EXPECT_EQ(small.z(x, y), in ? large.z(x + kMargin, y + kMargin) : 0) << x << "," << y;
      visible += small.px(x, y) != 0;
    }
  EXPECT_GT(visible, 0);
}

TEST(RasterWindowTest, WritesOutsideTheBufferAreSkippedAndTheRestIsUnchanged) {
  const std::vector<uint16_t> tex = coordinate_texture();
  auto pts = [](int o, ZRasterPoint* a, ZRasterPoint* b, ZRasterPoint* d) {
    // Half off the buffer on every side, one vertex at raster -1.
    *a = P(-1 + o, -1 + o, 1000, 0xF800, 0x1000, 0x0400, 0, 0);
    *b = P(25 + o, 4 + o, 3000, 0x0400, 0xFC00, 0x2000, 40 << 14, 3 << 22);
    *d = P(6 + o, 30 + o, 2000, 0x3000, 0x2000, 0xF800, 9 << 14, 50 << 22);
  };
  expect_clipped_writes_match([&](ZBufferRecord* zb, int o, const ZRasterWindow* w) {
    ZRasterPoint a, b, d;
    pts(o, &a, &b, &d);
    zb_raster_triangle_smooth(zb, &a, &b, &d, w);
  });
  expect_clipped_writes_match([&](ZBufferRecord* zb, int o, const ZRasterWindow* w) {
    ZRasterPoint a, b, d;
    pts(o, &a, &b, &d);
    zb_raster_triangle_flat(zb, &a, &b, &d, w);
  });
  for (int perspective = 0; perspective < 2; ++perspective) {
    expect_clipped_writes_match([&](ZBufferRecord* zb, int o, const ZRasterWindow* w) {
      ZRasterPoint a, b, d;
      pts(o, &a, &b, &d);
      zb_use_texture_pixmap(zb, tex.data());
      if (perspective) zb_raster_triangle_textured_perspective(zb, &a, &b, &d, w);
      else zb_raster_triangle_textured(zb, &a, &b, &d, w);
    });
  }
  expect_clipped_writes_match([&](ZBufferRecord* zb, int o, const ZRasterWindow* w) {
    ZRasterPoint a, b, d;
    pts(o, &a, &b, &d);
    zb_draw_line_shaded_depth(zb, &a, &b, w);
    zb_draw_line_flat(zb, &b, &d, 0x1234, w);
    zb_draw_line_shaded(zb, &d, &a, w);
    ZRasterPoint e = P(-1 + o, 5 + o, 50, 0xFFFF, 0, 0), f = P(16 + o, 7 + o, 50, 0xFFFF, 0, 0);
    zb_draw_line_flat_depth(zb, &e, &f, 0x4321, w);
    ZRasterPoint g = P(-1 + o, 3 + o), h = P(5 + o, 16 + o), i = P(3 + o, 3 + o);
    zb_plot_point(zb, &g, w);
    zb_plot_point(zb, &h, w);
    zb_plot_point(zb, &i, w);
  });
  // A viewport inside the buffer limits the writes the same way.
  const ZRasterWindow viewport{3, 2, 12, 9};
  expect_clipped_writes_match(
      [&](ZBufferRecord* zb, int o, const ZRasterWindow* w) {
        ZRasterPoint a, b, d;
        pts(o, &a, &b, &d);
        zb_raster_triangle_smooth(zb, &a, &b, &d, w);
      },
      &viewport);
}

TEST(RasterWindowTest, WriteWindowIsTheBufferMetWithTheViewport) {
  Canvas c(320, 240);
  const ZRasterWindow whole = zb_write_window(&c.zb, nullptr);
  EXPECT_EQ(whole.x0, 0);
  EXPECT_EQ(whole.y0, 0);
  EXPECT_EQ(whole.x1, 319);
  EXPECT_EQ(whole.y1, 239);
  const ZRasterWindow off{300, -10, 399, 49};
  const ZRasterWindow met = zb_write_window(&c.zb, &off);
  EXPECT_EQ(met.x0, 300);
  EXPECT_EQ(met.y0, 0);
  EXPECT_EQ(met.x1, 319);
  EXPECT_EQ(met.y1, 49);
  // A triangle wholly outside the window writes nothing.
  const ZRasterWindow left{0, 0, 9, 239};
  ZRasterPoint a = P(20, 20), b = P(60, 20), d = P(20, 60);
  zb_raster_triangle_smooth(&c.zb, &a, &b, &d, &left);
  EXPECT_TRUE(c.drawn().empty());
}

// ---- Lines cut to the write window --------------------------------------

constexpr LineKind kLineKinds[] = {kFlat, kShaded, kFlatDepth, kShadedDepth};
constexpr uint16_t kLineColour = 0x5A5A;

void draw_kind(LineKind kind, ZBufferRecord* zb, const ZRasterPoint& a, const ZRasterPoint& b,
               const ZRasterWindow* w) {
  switch (kind) {
    case kFlat: zb_draw_line_flat(zb, &a, &b, kLineColour, w); break;
    case kShaded: zb_draw_line_shaded(zb, &a, &b, w); break;
    case kFlatDepth: zb_draw_line_flat_depth(zb, &a, &b, kLineColour, w); break;
    default: zb_draw_line_shaded_depth(zb, &a, &b, w); break;
  }
}

// The uncut walk with the suite's line colour.
void uncut_walk(LineKind kind, ZBufferRecord* zb, ZRasterPoint p1, ZRasterPoint p2, const ZRasterWindow* window) {
  walk_uncut(kind, zb, p1, p2, window, kLineColour);
}

// 128-bit unsigned values for exact comparisons of products below 2^128.
struct Wide {
  uint64_t hi, lo;
  bool operator>=(const Wide& o) const { return hi != o.hi ? hi > o.hi : lo >= o.lo; }
};
Wide wide_product(uint64_t a, uint64_t b, uint64_t plus = 0) {
  const uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
  const uint64_t low = a0 * b0, m1 = a0 * b1, m2 = a1 * b0;
  const uint64_t mid = (low >> 32) + (m1 & 0xFFFFFFFFu) + (m2 & 0xFFFFFFFFu);
  Wide w{a1 * b1 + (m1 >> 32) + (m2 >> 32) + (mid >> 32), (mid << 32) | (low & 0xFFFFFFFFu)};
  w.lo += plus;
  if (w.lo < plus) ++w.hi;
  return w;
}

// The same pixels without walking, column by column (x major) or row by row
// (y major) across the window: after k steps the walk has taken D diagonal
// steps, the least D with 2 * major * D + major >= 2 * minor * k, since the
// error term 2 * minor * (k + 1) - major - 2 * major * D never exceeds
// 2 * minor and drops below it at every diagonal step.
void closed_form_line(LineKind kind, ZBufferRecord* zb, ZRasterPoint p1, ZRasterPoint p2,
                      const ZRasterWindow* window) {
  const ZRasterWindow w = zb_write_window(zb, window);
  if (p1.y > p2.y || (p1.y == p2.y && p1.x > p2.x)) std::swap(p1, p2);
  const int64_t dx = int64_t{p2.x} - p1.x, dy = int64_t{p2.y} - p1.y;
  const int64_t adx = dx < 0 ? -dx : dx;
  const int64_t n = std::max(adx, dy);
  const LineValues v(p1, p2, n);
  const int sx = dx < 0 ? -1 : 1;
  const bool x_major = adx >= dy;
  const int64_t major = x_major ? adx : dy, minor = x_major ? dy : adx;
  const int lo = x_major ? w.x0 : w.y0, hi = x_major ? w.x1 : w.y1;
  for (int c = lo; c <= hi; ++c) {
    const int64_t k = x_major ? (c - int64_t{p1.x}) * sx : c - int64_t{p1.y};
    if (k < 0 || k > n) continue;
    int64_t d = 0;
    if (minor > 0) {
      d = std::max<int64_t>(0, static_cast<int64_t>(static_cast<double>(minor) * static_cast<double>(k) /
                                                    static_cast<double>(major)) - 2);
      const Wide need = wide_product(static_cast<uint64_t>(2 * minor), static_cast<uint64_t>(k));
      while (!(wide_product(static_cast<uint64_t>(2 * major), static_cast<uint64_t>(d), static_cast<uint64_t>(major)) >=
               need))
        ++d;
    }
    const int64_t x = x_major ? c : p1.x + sx * d;
    const int64_t y = x_major ? p1.y + d : c;
    if (x < w.x0 || x > w.x1 || y < w.y0 || y > w.y1) continue;
    const uint32_t k32 = static_cast<uint32_t>(k);
    write_line_pixel(kind, zb, x, y, v.r + k32 * v.dr, v.g + k32 * v.dg, v.b + k32 * v.db, v.z + k32 * v.dz,
                     kLineColour);
  }
}

// Two canvases with the same random depths: the line drawn by the drawer on
// one and by a reference on the other must leave the same bits, and nothing
// outside the buffer.
// Adds the pixels the line wrote to *visible when given.
template <typename Reference>
void expect_line_as(Reference reference, LineKind kind, const ZRasterPoint& a, const ZRasterPoint& b,
                    const ZRasterWindow* window, uint32_t depth_seed, const char* what, int* visible = nullptr) {
  constexpr int kW = 40, kH = 30;
  Canvas drawn(kW, kH, 8), want(kW, kH, 8);
  uint32_t seed = depth_seed;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      seed = seed * 1664525u + 1013904223u;
      drawn.z(x, y) = want.z(x, y) = static_cast<uint16_t>(seed >> 16);
    }
  draw_kind(kind, &drawn.zb, a, b, window);
  reference(kind, &want.zb, a, b, window);
  ASSERT_TRUE(drawn.guards_intact()) << what;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      ASSERT_EQ(drawn.px(x, y), want.px(x, y))
          << what << " kind " << kind << " (" << a.x << "," << a.y << ") to (" << b.x << "," << b.y << ") at " << x
          << "," << y;
      ASSERT_EQ(drawn.z(x, y), want.z(x, y)) << what << " kind " << kind << " at " << x << "," << y;
      if (visible != nullptr && drawn.px(x, y) != 0) ++*visible;
    }
}

struct Lcg {
  uint32_t seed;
  uint32_t next() { return seed = seed * 1664525u + 1013904223u; }
  int range(int lo, int hi) {
    return static_cast<int>(lo + static_cast<int64_t>((uint64_t{next()} * (static_cast<uint64_t>(hi - lo) + 1)) >> 32));
  }
  ZRasterPoint point(int lo_x, int hi_x, int lo_y, int hi_y) {
    ZRasterPoint p{};
    p.x = range(lo_x, hi_x);
    p.y = range(lo_y, hi_y);
    p.z = static_cast<int32_t>(next());
    p.r = range(0, 0xFFFF);
    p.g = range(0, 0xFFFF);
    p.b = range(0, 0xFFFF);
    return p;
  }
  // No window, one inside the buffer, one off its edges, or an empty one.
  const ZRasterWindow* window(ZRasterWindow* storage) {
    switch (range(0, 3)) {
      case 0: return nullptr;
      case 1: *storage = {range(0, 20), range(0, 15), range(20, 39), range(15, 29)}; break;
      case 2: *storage = {range(-10, 10), range(-10, 10), range(30, 50), range(20, 40)}; break;
      default: *storage = {range(10, 20), range(10, 20), range(0, 9), range(0, 30)}; break;
    }
    return storage;
  }
};

TEST(RasterLineCutTest, RandomLinesDrawWhatTheUncutWalkDraws) {
  Lcg rng{7};
  // Ends around the buffer and its window, and some a few thousand pixels
  // away, in every direction.
  for (int i = 0; i < 3000; ++i) {
    const int reach = i % 3 == 0 ? 4000 : 60;
    ZRasterPoint a = rng.point(-reach, 40 + reach, -reach, 30 + reach);
    ZRasterPoint b = i % 2 ? rng.point(-20, 60, -20, 50) : rng.point(-reach, 40 + reach, -reach, 30 + reach);
    ZRasterWindow storage;
    const ZRasterWindow* w = rng.window(&storage);
    const LineKind kind = kLineKinds[i % 4];
    expect_line_as(uncut_walk, kind, a, b, w, rng.next(), "random");
    // The closed form used for the far lines below gives the same bits.
    expect_line_as(closed_form_line, kind, a, b, w, rng.next(), "closed form");
    if (HasFatalFailure()) return;
  }
}

TEST(RasterLineCutTest, FarLinesDrawWhatTheUncutWalkDraws) {
  // From inside the buffer, or from just outside it, to ends 10^6 and 10^8
  // pixels away in all eight octants, and lines that only pass the buffer.
  const ZRasterWindow window{3, 2, 36, 27};
  struct Far {
    int64_t distance;
    bool whole_walk;  // the uncut walk is affordable
  };
  for (const Far far : {Far{1000000, true}, Far{100000000, false}}) {
    const int d = static_cast<int>(far.distance);
    const int e = d / 3 + 17;  // a second, less steep, slope
    const ZRasterPoint ends[] = {P(d, e), P(e, d), P(-e, d), P(-d, e), P(-d, -e), P(-e, -d), P(e, -d), P(d, -e)};
    const ZRasterPoint starts[] = {P(20, 15, 300, 0xF800, 0x07E0, 0x001F), P(-5, 12, 50000, 0x1234, 0xFEDC, 0x8000)};
    int i = 0;
    auto far_end = [](ZRasterPoint p) {
      p.z = 7 << 24;
      p.r = 0x0400, p.g = 0xFFFF, p.b = 0x7777;
      return p;
    };
    int visible = 0;
    for (const ZRasterPoint& start : starts)
      for (const ZRasterPoint& target : ends) {
        const ZRasterPoint end = far_end(target);
        const LineKind kind = kLineKinds[i++ % 4];
        for (const ZRasterWindow* w : {static_cast<const ZRasterWindow*>(nullptr), &window}) {
          if (far.whole_walk) expect_line_as(uncut_walk, kind, start, end, w, 99, "far");
          expect_line_as(closed_form_line, kind, end, start, w, 98, "far, reversed", &visible);
        }
      }
    EXPECT_GT(visible, 100);
    if (!far.whole_walk) {
      // One of them against the whole uncut walk (10^8 steps).
      expect_line_as(uncut_walk, kShadedDepth, starts[0], far_end(P(d, e)), &window, 97, "far, whole walk");
    }
  }
}

TEST(RasterLineCutTest, LinesAcrossTheWholeIntegerRangeCostOnlyTheirVisiblePixels) {
  // Ends at 2^30 and at the limits of int: the uncut walks would take up to
  // 2^32 steps. Compared with the closed form, and all of them well inside
  // a generous time bound.
  const int big = 1 << 30;
  const int lo = INT32_MIN, hi = INT32_MAX;
  struct Line {
    ZRasterPoint a, b;
  };
  const Line lines[] = {
      {P(20, 15), P(big, big / 3)},
      {P(big, -big + 7), P(-big + 5, big - 3)},
      {P(lo, 14), P(hi, 16)},      // 2^32 - 1 steps: n wraps in 32 bits, the values do not step
      {P(lo, lo), P(hi, hi)},              // the diagonal through the whole range
      {P(hi, lo + 40), P(lo + 40, hi)},    // and the other one
      {P(7, lo), P(9, hi)},                // nearly vertical
      {P(lo, lo + 1), P(hi, hi)},          // just off the diagonal
      {P(lo, -1000000007), P(hi, 1000000009)},
      {P(-big, big), P(big, -big + 30)},
      {P(lo, lo), P(hi - 50, lo)},         // these two never enter the buffer
      {P(lo + 41, lo), P(hi, hi - 41)},
  };
  auto enters = [&](const Line& l) { return &l < &lines[9]; };
  const double start = thread_cpu_seconds();
  for (const Line& l : lines) {
    int visible = 0;
    for (LineKind kind : kLineKinds) {
      ZRasterPoint a = l.a, b = l.b;
      a.z = 1 << 29, b.z = -(1 << 29);
      b.r = 0, b.g = 0x8000;
      expect_line_as(closed_form_line, kind, a, b, nullptr, 5, "whole range", &visible);
      expect_line_as(closed_form_line, kind, b, a, nullptr, 6, "whole range, reversed", &visible);
    }
    EXPECT_EQ(visible > 0, enters(l)) << (&l - lines);
    // Processor time, line by line, with a wide margin (milliseconds in all,
    // under the sanitizers or the emulator too); walking them pixel by pixel
    // takes minutes.
    ASSERT_LT(thread_cpu_seconds() - start, 2.0) << (&l - lines);
  }
}

}  // namespace

namespace {

// A fixed scene of every drawer, with points up to a few pixels outside the
// buffer and random depths, colours and texture coordinates; the digest of
// the colour and depth buffers must come out the same on every host.
uint64_t scene_digest() {
  uint32_t seed = 12345;
  auto next = [&seed](int lo, int hi) {
    seed = seed * 1664525u + 1013904223u;
    const uint32_t range = static_cast<uint32_t>(int64_t{hi} - lo + 1);
    return static_cast<int>(int64_t{lo} + static_cast<int64_t>((uint64_t{seed} * range) >> 32));
  };
  const std::vector<uint16_t> tex = coordinate_texture();
  Canvas c(64, 48);
  zb_use_texture_pixmap(&c.zb, tex.data());
  const ZRasterWindow window{2, 1, 60, 45};
  auto point = [&]() {
    ZRasterPoint p{};
    p.x = next(-3, 66);
    p.y = next(-3, 50);
    p.z = next(1 << 13, (1 << 30) - 1);
    p.r = next(1024, 64512);
    p.g = next(512, 65024);
    p.b = next(1024, 64512);
    p.s = next(-(1 << 24), 1 << 24);
    p.t = next(-(1 << 30), 1 << 30);
    return p;
  };
  for (int i = 0; i < 400; ++i) {
    ZRasterPoint a = point(), b = point(), d = point();
    const ZRasterWindow* w = (i & 4) ? &window : nullptr;
    switch (i % 4) {
      case 0: zb_raster_triangle_flat(&c.zb, &a, &b, &d, w); break;
      case 1: zb_raster_triangle_smooth(&c.zb, &a, &b, &d, w); break;
      case 2: zb_raster_triangle_textured(&c.zb, &a, &b, &d, w); break;
      default: zb_raster_triangle_textured_perspective(&c.zb, &a, &b, &d, w); break;
    }
    if (i % 8 == 0) {
      zb_draw_line_shaded_depth(&c.zb, &a, &b, w);
      zb_draw_line_flat(&c.zb, &b, &d, 0x5A5A, w);
      zb_draw_line_shaded(&c.zb, &d, &a, w);
      zb_draw_line_flat_depth(&c.zb, &a, &d, 0xA5A5, w);
      zb_plot_point(&c.zb, &b, w);
    }
  }
  EXPECT_TRUE(c.guards_intact());
  uint64_t h = 14695981039346656037ull;
  auto mix = [&h](uint16_t v) {
    h = (h ^ (v & 0xFF)) * 1099511628211ull;
    h = (h ^ (v >> 8)) * 1099511628211ull;
  };
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      mix(c.px(x, y));
      mix(c.z(x, y));
    }
  return h;
}

TEST(RasterDigestTest, SceneGivesTheSameBitsOnEveryHost) {
  EXPECT_EQ(scene_digest(), 14747491761292201294ull);
}

}  // namespace
