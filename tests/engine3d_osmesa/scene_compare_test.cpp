// Scenes drawn by the 3D engine compared with Mesa drawing the same calls.
//
// Each scene is drawn by the object store on the engine's renderer while the
// renderer records every operation; the record becomes a call script that
// the reference program replays on Mesa. The two pictures are compared pixel
// by pixel on the RGB565 scale.
//
// Thresholds: a pixel matches when every channel is within 24 of Mesa's
// (out of 255). RGB565 keeps 5 or 6 bits a channel (steps of 8 and 4), and
// the engine lights in 32.32 fixed point with a specular table and colours
// on a 16-bit scale, so a lit surface differs by up to two steps; 24 leaves a
// third. At most 1.5 % of the pixels may differ beyond that: the two
// rasterisers place edge pixels by different rules (the engine snaps vertices
// to whole pixels), which moves outlines by a pixel; these scenes show 0.1 to
// 0.5 %.
// Each scene also has to cover a good part of the screen, so that an empty
// picture cannot pass.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine3d/commands_3d.h"
#include "engine3d/object_store.h"
#include "engine3d_osmesa/call_script.h"
#include "fixelgl/context.h"
#include "fixelgl/gl.h"
#include "fixelgl/render_target.h"
#include "media/graphics.h"
#include "media/image565.h"
#include "media/image_files.h"
#include "media/commands_2d.h"
#include "media/renderer_2d.h"
#include "memory/upper_memory.h"
#include "platform/sim/sim_control.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kChannelTolerance = 24;
constexpr double kMaxDifferentShare = 0.015;

struct Rgb {
  int r, g, b;
};

// The picture as 8-bit channels, row 0 at the top.
using Picture = std::vector<Rgb>;

class SceneCompareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gl_stop_renderer();
    sim::reset();
    testing::internal::CaptureStdout();
    UpperInit();
    testing::internal::GetCapturedStdout();
    back_buffer_ = reinterpret_cast<uint16_t*>(theUpperBase + (0x3381000 - 0x2000000));
    gl_start_renderer(kWidth, kHeight, back_buffer_);
    graphics_ = std::make_unique<OpenGLRainbows>();
    graphics_->settings.width = kWidth;
    graphics_->settings.height = kHeight;
    graphics_->settings.viewport_w = kWidth;
    graphics_->settings.viewport_h = kHeight;
    graphics_->colour_scale = 1.0f;
    graphics_->bound_sprite_a = -1;
    scene_ = std::make_unique<Rainbows3D>(graphics_.get());
  }
  void TearDown() override {
    scene_.reset();
    graphics_.reset();
    gl_stop_renderer();
  }

  // Draws the scene (after a cleared frame, begin and camera) while recording.
  template <typename Draw>
  std::string draw(Draw body) {
    begin_call_recording();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    scene_->begin_3d(1.0f, 200.0f, 60.0f);
    body();
    return end_call_recording();
  }

  Picture engine_picture() const {
    Picture p(kWidth * kHeight);
    const int line = theGLContext->zbuffer->line_size / 2;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const uint16_t c = back_buffer_[y * line + x];
        const int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
        p[y * kWidth + x] = {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
      }
    return p;
  }

  static Picture mesa_picture(const std::string& script) {
    char name[] = "/tmp/scene_script_XXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    if (fd < 0) return {};
    close(fd);
    std::ofstream(name) << script;
    const std::string command = std::string(REFERENCE_PROGRAM) + " " + name;
    FILE* in = popen(command.c_str(), "r");
    std::vector<unsigned char> bytes(kWidth * kHeight * 4);
    const size_t got = in != nullptr ? std::fread(bytes.data(), 1, bytes.size(), in) : 0;
    const int status = in != nullptr ? pclose(in) : -1;
    if (std::getenv("SCENE_COMPARE_DUMP") == nullptr) std::remove(name);
    EXPECT_EQ(status, 0) << "the reference program failed";
    EXPECT_EQ(got, bytes.size());
    Picture p(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const unsigned char* s = &bytes[((kHeight - 1 - y) * kWidth + x) * 4];
        p[y * kWidth + x] = {s[0], s[1], s[2]};
      }
    return p;
  }

  // Compares the engine's picture with Mesa's for the script.
  void expect_like_mesa(const std::string& script, double min_covered, double max_share = kMaxDifferentShare) {
    const Picture ours = engine_picture();
    const Picture mesa = mesa_picture(script);
    ASSERT_EQ(mesa.size(), ours.size());
    int different = 0, covered = 0;
    for (size_t k = 0; k < ours.size(); ++k) {
      const Rgb& a = ours[k];
      const Rgb& b = mesa[k];
      if (std::abs(a.r - b.r) > kChannelTolerance || std::abs(a.g - b.g) > kChannelTolerance ||
          std::abs(a.b - b.b) > kChannelTolerance)
        ++different;
      if (b.r + b.g + b.b > 0) ++covered;
    }
    if (const char* dir = std::getenv("SCENE_COMPARE_DUMP")) {
      // Both pictures side by side, for a look at a failure.
      const std::string name = std::string(dir) + "/" +
                               testing::UnitTest::GetInstance()->current_test_info()->name() + ".ppm";
      std::ofstream out(name, std::ios::binary);
      out << "P6\n" << kWidth * 2 << " " << kHeight << "\n255\n";
      for (int y = 0; y < kHeight; ++y)
        for (const Picture* p : {&ours, &mesa})
          for (int x = 0; x < kWidth; ++x) {
            const Rgb& c = (*p)[y * kWidth + x];
            out.put(static_cast<char>(c.r)).put(static_cast<char>(c.g)).put(static_cast<char>(c.b));
          }
    }
    const double n = static_cast<double>(ours.size());
    std::printf("%d of %d pixels differ beyond %d; Mesa covers %.1f %%\n", different, static_cast<int>(n),
                kChannelTolerance, 100.0 * covered / n);
    EXPECT_LE(different / n, max_share) << different << " pixels differ";
    EXPECT_GE(covered / n, min_covered) << "Mesa's picture covers too little";
  }

  uint16_t* back_buffer_ = nullptr;
  std::unique_ptr<OpenGLRainbows> graphics_;
  std::unique_ptr<Rainbows3D> scene_;
};

struct Corner {
  float x, y, z, nx, ny, nz;
  uint32_t colour;
  float u = 0, v = 0;
};

// One frame of triangles (three corners each) with normals and colours.
MeshFrame frame_of(const std::vector<Corner>& corners) {
  MeshFrame frame;
  CornerVertex code = {};
  code.colour_word = kStripCodeList;
  code.r = code.g = code.b = 1.0f;
  frame.source_vertices.append(code);
  for (const Corner& c : corners) {
    CornerVertex v = {};
    v.position[0] = c.x;
    v.position[1] = c.y;
    v.position[2] = c.z;
    v.normal[0] = c.nx;
    v.normal[1] = c.ny;
    v.normal[2] = c.nz;
    colour_to_corner(c.colour, v);
    v.u = c.u;
    v.v = c.v;
    frame.source_vertices.append(v);
  }
  return frame;
}

// A box of the given half sizes around (cx, cy, cz), one colour a face.
std::vector<Corner> box(float cx, float cy, float cz, float hx, float hy, float hz, const uint32_t colours[6]) {
  std::vector<Corner> out;
  const float n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  const float h[3] = {hx, hy, hz};
  for (int f = 0; f < 6; ++f) {
    const int a = f / 2;              // the face's axis
    const int u = (a + 1) % 3, v = (a + 2) % 3;
    const float s = n[f][a];
    float quad[4][3];
    const float su[4] = {-1, 1, 1, -1}, sv[4] = {-1, -1, 1, 1};
    for (int k = 0; k < 4; ++k) {
      quad[k][a] = s * h[a];
      quad[k][u] = su[k] * h[u];
      quad[k][v] = (s > 0 ? sv[k] : -sv[k]) * h[v];
    }
    for (int k : {0, 1, 2, 0, 2, 3})
      out.push_back({cx + quad[k][0], cy + quad[k][1], cz + quad[k][2], n[f][0], n[f][1], n[f][2], colours[f]});
  }
  return out;
}

MeshObjectX world_mesh(std::vector<MeshFrame>&& frames) {
  MeshObjectX mesh;
  for (MeshFrame& f : frames) append_frame(mesh, std::move(f));
  mesh.pack_frames();
  mesh.build_render_vertices();
  mesh.compute_bounds();
  return mesh;
}

void put_world(Rainbows3D& scene, int n, MeshObjectX&& mesh) {
  ObjectSlot& slot = scene.slots[n];
  resize_mesh_array(&slot.meshes, slot.meshes.count + 1);
  slot.meshes.items[slot.meshes.count++] = std::move(mesh);
  slot.world = 1;
  slot.loaded = 1;
}

const uint32_t kGreys[6] = {0xC0C0C0, 0xC0C0C0, 0xC0C0C0, 0xC0C0C0, 0xC0C0C0, 0xC0C0C0};
const uint32_t kFaces[6] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF, 0xFFFF00};

TEST_F(SceneCompareTest, LitWorldWithHeadLightAndDirectionalLight) {
  // A floor, a tall block and a wide one, a mesh each, in one world slot.
  std::vector<MeshFrame> floor, tall, wide;
  floor.push_back(frame_of(box(0, -1.1f, 0, 8, 0.1f, 8, kGreys)));
  tall.push_back(frame_of(box(-2, 1, 0, 1, 2, 1, kFaces)));
  wide.push_back(frame_of(box(2.5f, 0, 1, 1.5f, 1, 1.5f, kGreys)));
  put_world(*scene_, 1, world_mesh(std::move(floor)));
  put_world(*scene_, 1, world_mesh(std::move(tall)));
  put_world(*scene_, 1, world_mesh(std::move(wide)));
  const std::string script = draw([&] {
    scene_->set_cull_mode(-1);
    scene_->setup_camera(4, 5, 12, 0, 0, 0);
    scene_->set_light(0, 0x606060, 0, 0, 0, 0, 0, 0, 180, 0);         // head light
    scene_->set_light(1, 0x80C0FF, 0, 0, 0, -1, -2, -0.5f, 180, 0);  // directional
    scene_->draw_object(1, 0, 0, 0, 0);
  });
  expect_like_mesa(script, 0.25);
}

TEST_F(SceneCompareTest, CulledCubeShowsItsInsideWithClockwiseFrontFaces) {
  // A cube of six colours built point by point, its faces counter-clockwise
  // from outside. With clockwise front faces the outside is culled and the
  // far faces are seen from within.
  scene_->start_object(2, 0);
  const std::vector<Corner> corners = box(0, 0, 0, 1, 1, 1, kFaces);
  for (const Corner& c : corners) scene_->add_vertex(c.x, c.y, c.z, 0, 0, c.colour);
  scene_->end_object();
  const auto cube = [&](int8_t cull) {
    return draw([&] {
      scene_->setup_camera(2.5f, 2, 3.5f, 0, 0, 0);
      scene_->set_cull_mode(cull);
      scene_->levels[0].rotations[0] = {20, 0, 1, 0};
      scene_->levels[0].rotation_count = 1;
      scene_->draw_object(2, 0, 0, 0, 0);
    });
  };
  expect_like_mesa(cube(1), 0.15);
  const Picture inside = engine_picture();
  expect_like_mesa(cube(-1), 0.15);
  const Picture outside = engine_picture();
  int changed = 0;
  for (size_t k = 0; k < inside.size(); ++k)
    changed += inside[k].r != outside[k].r || inside[k].g != outside[k].g || inside[k].b != outside[k].b;
  EXPECT_GT(changed, 5000);  // the culling decided what shows
}

TEST_F(SceneCompareTest, BlendedFramesOfALitMesh) {
  // Two frames of a block, the second moved and stretched; drawn halfway.
  std::vector<MeshFrame> frames;
  frames.push_back(frame_of(box(-2, 0, 0, 1, 1, 1, kFaces)));
  frames.push_back(frame_of(box(2, 0.5f, 0, 1.5f, 2, 1, kFaces)));
  put_world(*scene_, 3, world_mesh(std::move(frames)));
  const std::string script = draw([&] {
    scene_->setup_camera(1, 3, 8, 0, 0, 0);
    scene_->set_cull_mode(-1);
    scene_->set_light(2, 0xFFFFFF, 0, 0, 0, -0.5f, -1, -1, 180, 0);
    scene_->draw_object(3, 0, 1, 0.5f, 0);
  });
  expect_like_mesa(script, 0.05);
}

TEST_F(SceneCompareTest, TexturedWorldMesh) {
  // A 64 by 64 checker of 16-pixel squares as the world's one texture,
  // repeated four times across a floor seen at a slant.
  RgbaImage checker;
  ASSERT_TRUE(checker.resize(64, 64));
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = checker.pixel(x, y);
      const bool light = ((x / 16) + (y / 16)) % 2 == 0;
      p[0] = light ? 250 : 40;
      p[1] = light ? 220 : 60;
      p[2] = light ? 40 : 200;
      p[3] = 255;
    }
  Image565 image;
  image.from_rgba(checker, 0, nullptr);
  const int name = image.make_texture();
  ASSERT_NE(name, 0);
  std::vector<Corner> floor;
  const Corner c[4] = {{-6, 0, -6, 0, 1, 0, 0xFFFFFF, 0, 0}, {6, 0, -6, 0, 1, 0, 0xFFFFFF, 4, 0},
                       {6, 0, 6, 0, 1, 0, 0xFFFFFF, 4, 4}, {-6, 0, 6, 0, 1, 0, 0xFFFFFF, 0, 4}};
  for (int k : {0, 3, 2, 0, 2, 1}) floor.push_back(c[k]);
  std::vector<MeshFrame> frames;
  frames.push_back(frame_of(floor));
  put_world(*scene_, 4, world_mesh(std::move(frames)));
  scene_->slots[4].texture_ids.append(name);
  scene_->slots[4].meshes.items[0].texture_a = 0;
  const std::string script = draw([&] {
    scene_->setup_camera(0, 4, 9, 0, 0, 0);
    scene_->draw_object(4, 0, 0, 0, 0);
  });
  ASSERT_NE(script.find("texture " + std::to_string(name) + " 256 256"), std::string::npos);
  // Every square's edge may fall one texel over: the engine steps its
  // texture coordinates in fixed point, and its texture is the 64-pixel
  // picture stretched to 256 texels by nearest neighbour.
  expect_like_mesa(script, 0.3, 0.08);
}

// A picture of w by h in colour bands (from the colours given), as sprite n.
void make_sprite(OpenGLRainbows& g, int n, int w, int h, std::initializer_list<uint32_t> bands) {
  RgbaImage picture;
  ASSERT_TRUE(picture.resize(w, h));
  const std::vector<uint32_t> colours(bands);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = colours[((x * 4 / w) + (y * 4 / h) * 4) % colours.size()];
      uint8_t* p = picture.pixel(x, y);
      p[0] = c & 0xFF;
      p[1] = (c >> 8) & 0xFF;
      p[2] = (c >> 16) & 0xFF;
      p[3] = 255;
    }
  g.sprites[n].from_rgba(picture, kNoKeyColour, nullptr);
  g.texture_width[n] = g.image_width[n] = w;
  g.texture_height[n] = g.image_height[n] = h;
}

TEST_F(SceneCompareTest, BillboardsAndTextIn3D) {
  // Three billboards of a 64 by 32 sprite and a line of 3D text in the font
  // sprite of font 0, through the commands. The sprites' quads share one
  // list, so each draw is recorded on its own.
  theGraphics = graphics_.get();
  theGraphics3D = scene_.get();
  theCurrentFont = 0;
  make_sprite(*graphics_, 3, 64, 32, {0x2020E0, 0x20E020, 0xE02020, 0xE0E0E0, 0x20E0E0});
  make_sprite(*graphics_, kTextSpriteBase, 128, 64, {0xFFFFFF, 0x404040, 0x00C0FF});
  std::string script = draw([&] {
    setup_camera_command(0, 2, 12, 0, 1, 0);
    set_cull_mode_command(1);
  });
  const auto record = [&](auto step) {
    begin_call_recording();
    step();
    script += end_call_recording();
  };
  record([] { draw_billboard_command(3, -5, 0, 0, 0.125); });
  record([] { draw_billboard_command(3, 0, 0, -4, 0.125); });
  record([] { draw_billboard_command(3, 4, -1, 2, 0.0625); });
  BasicString text("3D TEXT");
  record([&] { print_text_3d_command(text, 0, 4, 0, 0.0625); });
  EXPECT_EQ(theCullMode, 1);
  EXPECT_EQ(theGLContext->front_face, 1);  // the billboards put the program's culling back
  expect_like_mesa(script, 0.05, 0.015);
  // A sprite number outside the sprite tables (as an int16) draws nothing.
  begin_call_recording();
  draw_billboard_command(-2, 0, 0, 0, 1);
  EXPECT_EQ(end_call_recording(), "");
  theGraphics = nullptr;
  theGraphics3D = nullptr;
}

}  // namespace
