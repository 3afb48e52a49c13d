// Drawing through the renderer: polygons, billboards and 3D text, checked in
// the frame read back from the simulated display.
#include "media/renderer_2d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "fixelgl/gl.h"
#include "media/image_files.h"
#include "support/graphics_fixture.h"

namespace {

constexpr Rgb565 kRed = 0xF800;
constexpr Rgb565 kGreen = 0x07E0;
constexpr Rgb565 kBlue = 0x001F;
constexpr Rgb565 kKey = 0xF810;

struct Box {
  int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;  // inclusive
  int count = 0;
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};

class Renderer2dTest : public GraphicsFixture {
 protected:
  void SetUp() override {
    GraphicsFixture::SetUp();
    theGraphics->colour_scale = 1.0f;  // as every frame step sets it
    glClear(GL_DEPTH_BUFFER_BIT);
  }

  // The frame just drawn, as the display shows it after the flip.
  // The next frame starts black with a cleared depth buffer.
  static std::vector<uint16_t> shown() {
    theScreen.flip();
    std::vector<uint16_t> frame = sim::displayed_frame();
    theScreen.clear();
    glClear(GL_DEPTH_BUFFER_BIT);
    return frame;
  }
  static uint16_t at(const std::vector<uint16_t>& f, int x, int y) { return f[static_cast<size_t>(y) * 320 + x]; }
  // Bounding box of the pixels of `frame` that are `colour`.
  static Box box_of(const std::vector<uint16_t>& frame, uint16_t colour) {
    Box b;
    for (int y = 0; y < 240; ++y) {
      for (int x = 0; x < 320; ++x) {
        if (at(frame, x, y) != colour) continue;
        b.x0 = std::min(b.x0, x);
        b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x);
        b.y1 = std::max(b.y1, y);
        ++b.count;
      }
    }
    return b;
  }
  static int count_not(const std::vector<uint16_t>& frame, uint16_t colour) {
    return static_cast<int>(std::count_if(frame.begin(), frame.end(), [&](uint16_t p) { return p != colour; }));
  }

  // Sprite n made from a w x h picture whose pixel (x, y) (row 0 at the top)
  // is `rgb`; an RgbColour equal to the load key is transparent.
  static void make_sprite(int n, int w, int h, const std::function<RgbColour(int, int)>& rgb) {
    RgbaImage picture;
    ASSERT_TRUE(picture.resize(w, h));
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const RgbColour c = rgb(x, y);
        uint8_t* p = picture.pixel(x, y);
        const bool key = c == theGraphics->settings.load_key;
        p[0] = key ? 0 : c & 0xFF;
        p[1] = key ? 0 : (c >> 8) & 0xFF;
        p[2] = key ? 0 : (c >> 16) & 0xFF;
        p[3] = key ? 0 : 255;
      }
    }
    theGraphics->sprites[n].from_rgba(picture, theGraphics->settings.load_key, nullptr);
    theGraphics->texture_width[n] = theGraphics->image_width[n] = w;
    theGraphics->texture_height[n] = theGraphics->image_height[n] = h;
  }

  // Screen pixels as coordinates: glOrtho (0, 320, 240, 0).
  static void pixel_projection() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 320, 240, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
  }
  // Units as pixels about the screen's centre, y up: glOrtho (-160, 160, -120, 120).
  static void centred_projection() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-160, 160, -120, 120, -100, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
  }
};

TEST_F(Renderer2dTest, PolygonVerticesCarryScaledColoursAndTheKeyAsAlpha) {
  theGraphics->begin_polygon(-1);
  EXPECT_EQ(thePolygonTexture, -1);
  EXPECT_GT(thePolygonBuffer.capacity, 8);
  theGraphics->add_polygon_vertex(1, 2, 5, 6, 0x0000FF);
  theGraphics->add_polygon_vertex(3, 4, 0, 0, 0x8000FF);  // the load key
  theGraphics->colour_scale = 0.5f;
  theGraphics->add_polygon_vertex(5, 6, 0, 0, 0xFF8000);
  ASSERT_EQ(thePolygonBuffer.count, 3);
  const PolygonVertex& a = thePolygonBuffer.items[0];
  EXPECT_EQ(a.x, 1.0f);
  EXPECT_EQ(a.y, 2.0f);
  EXPECT_EQ(a.r, 1.0f);
  EXPECT_EQ(a.g, 0.0f);
  EXPECT_EQ(a.b, 0.0f);
  EXPECT_EQ(a.a, 1.0f);
  EXPECT_EQ(thePolygonBuffer.items[1].a, 0.0f);
  EXPECT_EQ(thePolygonBuffer.items[1].r, 1.0f);
  const PolygonVertex& c = thePolygonBuffer.items[2];
  EXPECT_FLOAT_EQ(c.r, 0.0f);
  EXPECT_FLOAT_EQ(c.g, 128.0f / 255.0f * 0.5f);
  EXPECT_FLOAT_EQ(c.b, 0.5f);

  // Texture coordinates are fractions of the texture size, v counted from
  // the bottom (the texture's rows are upside down).
  make_sprite(7, 40, 20, [](int, int) { return 0xFFFFFFu; });
  theGraphics->texture_width[7] = 64;
  theGraphics->texture_height[7] = 32;
  theGraphics->begin_polygon(7);
  EXPECT_EQ(thePolygonBuffer.count, 0);
  theGraphics->add_polygon_vertex(0, 0, 16, 5, 0xFFFFFF);
  EXPECT_FLOAT_EQ(thePolygonBuffer.items[0].u, 0.25f);
  EXPECT_FLOAT_EQ(thePolygonBuffer.items[0].v, 15.0f / 32.0f);
  // The BASIC commands truncate x and y.
  add_polygon_vertex(2.9, -1.7, 0, 0, 255);
  EXPECT_EQ(thePolygonBuffer.items[1].x, 2.0f);
  EXPECT_EQ(thePolygonBuffer.items[1].y, -1.0f);
}

TEST_F(Renderer2dTest, UntexturedPolygonIsFilledWithItsVertexColours) {
  pixel_projection();
  begin_polygon(-1);
  for (auto xy : {std::pair<int, int>{40, 30}, {120, 30}, {120, 90}, {40, 90}}) {
    add_polygon_vertex(xy.first, xy.second, 0, 0, 0x0000FF);
  }
  end_polygon();
  // Afterwards: flat shading, texturing on, colour material off, the current
  // colour back at the colour scale.
  EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), 1);
  EXPECT_EQ(glIsEnabled(GL_COLOR_MATERIAL), 0);
  const std::vector<uint16_t> frame = shown();
  const Box red = box_of(frame, kRed);
  EXPECT_EQ(count_not(frame, 0), red.count) << "only red pixels";
  // Pixel coordinates scale by (320 - 0.5) / 320 in the window mapping.
  EXPECT_NEAR(red.x0, 40, 1);
  EXPECT_NEAR(red.x1, 119, 1);
  EXPECT_NEAR(red.y0, 30, 1);
  EXPECT_NEAR(red.y1, 89, 1);
  EXPECT_EQ(red.count, red.width() * red.height()) << "a filled rectangle";

  // A smooth polygon: red at the left, blue at the right.
  pixel_projection();
  begin_polygon(-1);
  add_polygon_vertex(10, 10, 0, 0, 0x0000FF);
  add_polygon_vertex(210, 10, 0, 0, 0xFF0000);
  add_polygon_vertex(210, 50, 0, 0, 0xFF0000);
  add_polygon_vertex(10, 50, 0, 0, 0x0000FF);
  end_polygon();
  const std::vector<uint16_t> smooth = shown();
  // Red falls and blue rises along the row, from full at one end to about
  // nothing at the other.
  int last_red = 32, last_blue = -1;
  for (int x = 12; x <= 206; x += 2) {
    const uint16_t p = at(smooth, x, 30);
    ASSERT_LE(p >> 11, last_red) << x;
    ASSERT_GE(p & 0x1F, last_blue) << x;
    last_red = p >> 11;
    last_blue = p & 0x1F;
  }
  EXPECT_GE(at(smooth, 12, 30) >> 11, 29);
  EXPECT_LE(at(smooth, 12, 30) & 0x1F, 2);
  EXPECT_LE(last_red, 3);
  EXPECT_GE(last_blue, 28);
}

TEST_F(Renderer2dTest, TexturedPolygonShowsTheSpriteUprightWithItsKeyPixels) {
  // 32 x 32: top half green, bottom half blue, a key-coloured column at the left.
  make_sprite(3, 32, 32, [](int x, int y) -> RgbColour {
    if (x < 8) return 0x8000FF;
    return y < 16 ? 0x00FF00 : 0xFF0000;
  });
  pixel_projection();
  begin_polygon(3);
  add_polygon_vertex(100, 100, 0, 0, 0xFFFFFF);
  add_polygon_vertex(164, 100, 32, 0, 0xFFFFFF);
  add_polygon_vertex(164, 164, 32, 32, 0xFFFFFF);
  add_polygon_vertex(100, 164, 0, 32, 0xFFFFFF);
  end_polygon();
  EXPECT_NE(theGraphics->sprite_textures[3][0], 0u) << "made on first binding";
  const std::vector<uint16_t> frame = shown();
  const Box green = box_of(frame, kGreen), blue = box_of(frame, kBlue), key = box_of(frame, kKey);
  EXPECT_NEAR(green.y0, 100, 1);
  EXPECT_NEAR(green.y1, 131, 1);
  EXPECT_NEAR(blue.y0, 132, 1);
  EXPECT_NEAR(blue.y1, 163, 1);
  // The renderer has no colour-key test: the sprite's transparent texels
  // reach the frame in the key colour.
  EXPECT_NEAR(key.x0, 100, 1);
  EXPECT_NEAR(key.x1, 115, 1);
  EXPECT_NEAR(green.x0, 116, 1);
  EXPECT_EQ(green.count + blue.count + key.count, count_not(frame, 0));
}

TEST_F(Renderer2dTest, BillboardStandsOnThePointAndFacesTheCamera) {
  // A 64 x 32 sprite: red above, green below.
  make_sprite(5, 64, 32, [](int, int y) -> RgbColour { return y < 16 ? 0x0000FF : 0x00FF00; });
  struct Case {
    const char* name;
    std::function<void()> camera;
  } cases[] = {
      {"identity", [] {}},
      {"turned about z", [] { glRotatef(90, 0, 0, 1); }},
      {"turned about y", [] { glRotatef(-60, 0, 1, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    centred_projection();
    c.camera();
    glClear(GL_DEPTH_BUFFER_BIT);
    theGraphics->draw_billboard(5, 0, 0, 0, 1.0f);
    EXPECT_EQ(thePolygonTexture, 5);
    EXPECT_EQ(theGraphics->quads.count, 4);
    const std::vector<uint16_t> frame = shown();
    const Box red = box_of(frame, kRed), green = box_of(frame, kGreen);
    // 32 units wide centred on x = 0 (screen column 160), rising 16 units from
    // y = 0 (screen row 120); a unit is (320 - 0.5) / 320 pixels.
    EXPECT_NEAR(red.x0, 144, 1);
    EXPECT_NEAR(red.x1, 175, 1);
    EXPECT_NEAR(green.y1, 119, 1);
    EXPECT_NEAR(red.y0, 104, 1);
    EXPECT_NEAR(green.y0, 112, 1) << "the picture's top is at the top";
    EXPECT_EQ(red.count + green.count, count_not(frame, 0));
    // Spans and edges include both end pixels: 33 x 17.
    EXPECT_NEAR(red.count + green.count, 32 * 16, 2 * (32 + 16) + 1);
  }
  // Size 2 doubles both sides.
  centred_projection();
  theGraphics->draw_billboard(5, 10, -50, 0, 2.0f);
  const std::vector<uint16_t> frame = shown();
  const Box red = box_of(frame, kRed), green = box_of(frame, kGreen);
  EXPECT_NEAR(red.x0, 170 - 32, 1);
  EXPECT_NEAR(red.x1, 170 + 31, 1);
  EXPECT_NEAR(red.y0, 170 - 32, 1);
  EXPECT_NEAR(green.y1, 169, 1);
}

// The font picture of the tests: 128 x 64 (16 by 8 cells of 8 x 8); cell 'A'
// is green, cell 'B' blue, the rest black.
class Text3dTest : public Renderer2dTest {
 protected:
  static RgbColour font_pixel(int x, int y) {
    const int g = (y / 8) * 16 + x / 8;
    if (g == 'A') return 0x00FF00;
    if (g == 'B') return 0xFF0000;
    return 0;
  }
  void SetUp() override {
    Renderer2dTest::SetUp();
    make_sprite(kTextSpriteBase + 2, 128, 64, font_pixel);
    RgbaImage picture;
    ASSERT_TRUE(picture.resize(128, 64));
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 128; ++x) {
        const RgbColour c = font_pixel(x, y);
        uint8_t* p = picture.pixel(x, y);
        p[0] = c & 0xFF;
        p[1] = (c >> 8) & 0xFF;
        p[2] = (c >> 16) & 0xFF;
        p[3] = 255;
      }
    }
    theGraphics->fonts[2].cut_glyphs(picture);
  }
};

TEST_F(Text3dTest, QuadsOfTheGlyphsAreCentredOnThePoint) {
  centred_projection();
  glEnable(GL_CULL_FACE);
  glEnable(GL_LIGHTING);
  theGraphics->draw_text_3d(2, "ABA", 0, 0, 0, 1.0f);
  EXPECT_EQ(glIsEnabled(GL_CULL_FACE), 1) << "restored";
  EXPECT_EQ(glIsEnabled(GL_LIGHTING), 1) << "restored";
  glDisable(GL_CULL_FACE);
  glDisable(GL_LIGHTING);
  EXPECT_EQ(theGraphics->quads.count, 12);
  const std::vector<uint16_t> frame = shown();
  const Box green = box_of(frame, kGreen), blue = box_of(frame, kBlue);
  // Three 8-unit glyphs: 24 units from x = -12, standing on y = 0.
  EXPECT_NEAR(green.x0, 148, 1);
  EXPECT_NEAR(green.x1, 171, 1);
  // The middle glyph is B, the outer ones A (the last column of a glyph may
  // sample its neighbour's cell: spans include their right end).
  for (int x = 149; x <= 170; ++x) {
    const int cell = (x - 148) % 8;
    if (cell == 0 || cell == 7) continue;
    EXPECT_EQ(at(frame, x, 116), x >= 156 && x < 164 ? kBlue : kGreen) << x;
  }
  EXPECT_NEAR(green.y0, 112, 1);
  EXPECT_NEAR(green.y1, 119, 1);
  EXPECT_EQ(green.count + blue.count, count_not(frame, 0)) << "the other cells are black";

  // Size 2 and a camera turned about z: the text still reads left to right
  // across the screen.
  centred_projection();
  glRotatef(90, 0, 0, 1);
  theGraphics->draw_text_3d(2, "AB", 0, 0, 0, 2.0f);
  const std::vector<uint16_t> turned = shown();
  const Box g2 = box_of(turned, kGreen), b2 = box_of(turned, kBlue);
  EXPECT_NEAR(g2.x0, 144, 1);
  EXPECT_NEAR(g2.x1, 159, 1);
  EXPECT_NEAR(b2.x0, 160, 1);
  EXPECT_NEAR(b2.x1, 175, 1);
  EXPECT_NEAR(b2.y0, 104, 1);
}

TEST_F(Text3dTest, FlatTextStandsCentredOnTheProjectedPoint) {
  struct Case {
    const char* name;
    int vx, vy, vw, vh;  // the graphics viewport, y from the top
    float px, py;        // the point, in the centred projection's units
    int left, top;       // where the text "AB" must be drawn on the screen
  } cases[] = {
      {"whole screen", 0, 0, 320, 240, 0, 0, 160 - 8, 120 - 8},
      {"whole screen, off centre", 0, 0, 320, 240, 80, 60, 240 - 8, 60 - 8},
      {"top-left quarter", 0, 0, 160, 120, 0, 0, 80 - 8, 60 - 8},
      {"bottom-right quarter", 160, 120, 160, 120, 0, 0, 240 - 8, 180 - 8},
      {"bottom-left quarter", 0, 120, 160, 120, 0, 0, 80 - 8, 180 - 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    theGraphics->set_viewport(c.vx, c.vy, c.vw, c.vh);
    // As the 3D engine sets it: the renderer counts y from the bottom.
    glViewport(c.vx, 240 - c.vh - c.vy, c.vw, c.vh);
    centred_projection();
    theGraphics->draw_text_3d(2, "AB", c.px, c.py, 0, 0.0f);
    const std::vector<uint16_t> frame = shown();
    const Box green = box_of(frame, kGreen), blue = box_of(frame, kBlue);
    // Glyph positions are exact: the blitter draws the font at whole pixels.
    EXPECT_NEAR(green.x0, c.left, 1);
    EXPECT_NEAR(green.y0, c.top, 1);
    EXPECT_EQ(green.width(), 8);
    EXPECT_EQ(green.height(), 8);
    EXPECT_EQ(blue.x0, green.x0 + 8);
    EXPECT_EQ(blue.y0, green.y0);
  }
}

TEST_F(Text3dTest, FlatTextBehindTheEyeOrFarOffDrawsNothing) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-1, 1, -0.75f, 0.75f, 1, 100);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_LIGHTING);
  struct Case {
    const char* name;
    float x, y, z;
  } cases[] = {
      {"behind the eye", 0, 0, 5},  // w = -5: drew mirrored text once
      {"in the eye plane", 1, 1, 0},
      {"just in front, far to the side", 3e9f, -3e9f, -1e-3f},  // beyond the int range: saturated
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    theGraphics->draw_text_3d(2, "ABABAB", c.x, c.y, c.z, 0.0f);
    EXPECT_EQ(count_not(shown(), 0), 0);
    EXPECT_EQ(glIsEnabled(GL_LIGHTING), 1);
  }
  // In front of the eye it shows.
  theGraphics->draw_text_3d(2, "AB", 0, 0, -10, 0.0f);
  EXPECT_GT(count_not(shown(), 0), 0);
}

TEST_F(Renderer2dTest, UnknownSpritesAndEmptyTextDrawNothing) {
  centred_projection();
  theGraphics->draw_billboard(9, 0, 0, 0, 1.0f);  // free: a zero-size quad
  theGraphics->draw_text_3d(2, "", 0, 0, 0, 1.0f);
  theGraphics->draw_text_3d(2, "", 0, 0, 0, 0.0f);
  theGraphics->draw_billboard(70000, 0, 0, 0, 1.0f);
  theGraphics->draw_text_3d(40, "A", 0, 0, 0, 1.0f);
  theGraphics->draw_text_3d(-70000, "A", 0, 0, 0, 0.0f);
  EXPECT_EQ(count_not(shown(), 0), 0);
}

}  // namespace
