// Frames of the engine's renderer against Mesa's on the same scenes, at
// 320 x 240 RGB565. Mesa runs in its own program (the reference), since both
// libraries define the same GL functions.
//
// Two figures per scene, over the pixels that either frame covers (the
// background is black):
// - the share of pixels with no match: a pixel matches when the other frame
//   has a colour within the scene's tolerance of it at the same place or at one of its eight
//   neighbours. Our window mapping scales by (size - 0.5) / 2 where OpenGL
//   scales by size / 2, and our edges and spans include both end pixels where
//   OpenGL samples pixel centres, so edges move by up to a pixel; that is
//   not a fault, and the neighbour test absorbs it.
// - the largest difference of one 8-bit channel at a place both frames cover
//   and where Mesa's picture is smooth (all eight neighbours close to it), so
//   away from edges (565 fields widened by shifting). Colours go through 32.32 fixed point,
//   colour intensities are scaled to 0xF800 / 0xFC00 with rounding where Mesa
//   truncates 8-bit channels, lighting uses tables for the specular power, and
//   the pixel moves above put an edge pixel next to its neighbour's colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "fixelgl/render_target.h"
#include "images_scenes.h"
#include "memory/upper_memory.h"
#include "platform/sim/sim_control.h"

namespace {

// Channel difference (8-bit scale) below which two colours of Mesa's frame
// are one smooth region: two steps of the 565 fields.
constexpr int kNear = 16;

uint16_t* theFrameBuffer = nullptr;

std::vector<uint16_t> read_our_frame() {
  return std::vector<uint16_t>(theFrameBuffer, theFrameBuffer + kImageWidth * kImageHeight);
}

std::string run_reference() {
  std::string bytes;
  FILE* p = popen(REFERENCE_PROGRAM, "r");
  if (p == nullptr) return bytes;
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) bytes.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << "the reference program failed";
  return bytes;
}

std::vector<SceneResult> run_here() {
  sim::reset();
  testing::internal::CaptureStdout();
  UpperInit();
  testing::internal::GetCapturedStdout();
  theFrameBuffer = reinterpret_cast<uint16_t*>(theUpperBase + (0x3381000 - 0x2000000));
  gl_start_renderer(kImageWidth, kImageHeight, theFrameBuffer);
  std::vector<SceneResult> s = run_image_scenes(read_our_frame);
  gl_stop_renderer();
  return s;
}

int channel_diff(uint16_t a, uint16_t b) {
  const int dr = std::abs(((a >> 11) & 31) - ((b >> 11) & 31)) << 3;
  const int dg = std::abs(((a >> 5) & 63) - ((b >> 5) & 63)) << 2;
  const int db = std::abs((a & 31) - (b & 31)) << 3;
  return std::max({dr, dg, db});
}

struct Figures {
  int covered = 0;
  int unmatched = 0;
  int exact_differences = 0;
  int largest = 0;
  double unmatched_share() const { return covered == 0 ? 0.0 : static_cast<double>(unmatched) / covered; }
};

uint16_t at(const std::vector<uint16_t>& f, int x, int y) { return f[static_cast<size_t>(y) * kImageWidth + x]; }

bool matched_nearby(const std::vector<uint16_t>& other, int x, int y, uint16_t colour, int near) {
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const int nx = x + dx, ny = y + dy;
      if (nx < 0 || ny < 0 || nx >= kImageWidth || ny >= kImageHeight) continue;
      if (channel_diff(at(other, nx, ny), colour) < near) return true;
    }
  }
  return false;
}

// True when Mesa's eight neighbours of (x, y) are all close to its colour
// there: away from edges, texel and face boundaries.
bool smooth_around(const std::vector<uint16_t>& frame, int x, int y) {
  if (x == 0 || y == 0 || x == kImageWidth - 1 || y == kImageHeight - 1) return false;
  const uint16_t centre = at(frame, x, y);
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (channel_diff(at(frame, x + dx, y + dy), centre) >= kNear) return false;
  return true;
}

Figures compare(const std::vector<uint16_t>& ours, const std::vector<uint16_t>& mesa, int near) {
  Figures f;
  for (int y = 0; y < kImageHeight; ++y) {
    for (int x = 0; x < kImageWidth; ++x) {
      const uint16_t a = at(ours, x, y), b = at(mesa, x, y);
      if (a == 0 && b == 0) continue;
      ++f.covered;
      const int d = channel_diff(a, b);
      if (d != 0) ++f.exact_differences;
      if (a != 0 && b != 0 && smooth_around(mesa, x, y)) f.largest = std::max(f.largest, d);
      if (d >= near && (!matched_nearby(mesa, x, y, a, near) || !matched_nearby(ours, x, y, b, near))) ++f.unmatched;
    }
  }
  return f;
}

// Writes both frames as PPM files when IMAGES_DUMP_DIR is set, to look at.
void dump(const std::string& name, const std::vector<uint16_t>& ours, const std::vector<uint16_t>& mesa) {
  const char* dir = std::getenv("IMAGES_DUMP_DIR");
  if (dir == nullptr) return;
  for (int k = 0; k < 2; ++k) {
    const std::string file = std::string(dir) + "/" + name + (k == 0 ? "_ours.ppm" : "_mesa.ppm");
    FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) continue;
    std::fprintf(out, "P6 %d %d 255\n", kImageWidth, kImageHeight);
    for (uint16_t p : k == 0 ? ours : mesa) {
      const unsigned char rgb[3] = {static_cast<unsigned char>((p >> 11) << 3),
                                    static_cast<unsigned char>(((p >> 5) & 63) << 2),
                                    static_cast<unsigned char>((p & 31) << 3)};
      std::fwrite(rgb, 1, 3, out);
    }
    std::fclose(out);
  }
}

struct Limits {
  int near;                // channel difference that still counts as the same colour
  double unmatched_share;  // at most
  int largest;             // at most, 8-bit channel steps
  const char* why;
};

// The smooth fill steps the packed colour word by per-pixel increments cut
// to 5 fraction bits of red and green and 4 of blue (truncated toward zero),
// so along a span of n pixels the colour drifts by up to n / 32 red and green
// steps and n / 16 blue steps: n / 4, n / 8 and n / 2 on the 8-bit scale. A
// smooth scene's bound is 8 (rounding of the fields) + (its widest span) / 2.
constexpr int smooth_bound(int widest_span) { return 8 + widest_span / 2; }

// Limits per scene, with what they allow for.
const std::map<std::string, Limits>& limits() {
  static const std::map<std::string, Limits> table = {
      {"ortho_quad", {16, 0.0, 8, "one flat colour: only the rounding of the colour's fields"}},
      {"cube_cull_ccw", {16, 0.0, 8, "flat faces, one colour each given before the face: the provoking vertex "
                                     "does not matter"}},
      {"cube_cull_cw", {16, 0.0, 8, "as above, the other faces"}},
      {"strip_fan_winding", {smooth_bound(125), 0.002, smooth_bound(125), "smooth spans up to 125 pixels"}},
      {"line_loop", {16, 0.0, 16, "Bresenham against OpenGL's diamond rule: a step may fall one pixel over"}},
      {"polygon_line_mode", {16, 0.0, 8, "as for lines; the fan's inner edges are off on both sides"}},
      {"smooth_gradients", {smooth_bound(130), 0.001, smooth_bound(130),
                            "smooth spans up to 130 pixels; at the triangle's apex a pixel may fall either way"}},
      {"near_plane_triangle", {16, 0.0, 8, "one colour per triangle; the cut moves edges by at most a pixel"}},
      {"half_off_screen", {smooth_bound(200), 0.0, smooth_bound(200), "smooth spans up to 200 pixels"}},
      {"lighting_toggle", {smooth_bound(30) + 8, 0.002, smooth_bound(30) + 8,
                           "spans within one triangle of the sphere up to 30 pixels, and the lit colours' "
                           "fixed-point rounding"}},
      {"lit_ambient", {16, 0.0, 8, "ambient only: one colour"}},
      {"lit_directional", {smooth_bound(30) + 8, 0.001, smooth_bound(30) + 8, "as the lighting toggle"}},
      {"lit_positional", {smooth_bound(30) + 8, 0.001, smooth_bound(30) + 8,
                          "as the lighting toggle, with the attenuation in fixed point"}},
      {"lit_spot", {smooth_bound(30) + 8, 0.003, 48,
                    "as the lighting toggle; along the cone's edge a corner inside the cone lights its "
                    "triangles, and the quads' split into triangles is the implementation's choice"}},
      {"lit_specular", {smooth_bound(30) + 16, 0.001, smooth_bound(30) + 16,
                        "as the lighting toggle; the specular power comes from a 1024-entry table"}},
      {"lit_two_sided", {smooth_bound(30) + 8, 0.001, smooth_bound(30) + 8, "as the lighting toggle"}},
      {"textured_floor", {16, 0.002, 255, "texels replace the colour, so a pixel is one check or the other: a "
                                       "check edge a pixel over is matched, a mapping fault is not; the "
                                       "mapper's perspective from the window depth moves a few edges further"}},
      {"texture_repeat", {16, 0.0, 0, "affine mapping in the plane: texels match up to the edge pixels"}},
  };
  return table;
}

// Both sides' results, made once for the two tests.
struct Results {
  std::vector<SceneResult> mesa, ours;
};
const Results& results() {
  static const Results r{scene_results_from_bytes(run_reference()), run_here()};
  return r;
}

TEST(OsmesaImagesTest, FramesAgreeWithMesa) {
  const std::vector<SceneResult>& mesa = results().mesa;
  const std::vector<SceneResult>& ours = results().ours;
  ASSERT_EQ(mesa.size(), ours.size());
  for (size_t k = 0; k < ours.size(); ++k) {
    const SceneResult& a = ours[k];
    const SceneResult& b = mesa[k];
    ASSERT_EQ(a.name, b.name);
    if (a.frame.empty()) continue;
    ASSERT_EQ(a.frame.size(), b.frame.size()) << a.name;
    dump(a.name, a.frame, b.frame);
    const auto limit = limits().find(a.name);
    ASSERT_NE(limit, limits().end()) << a.name;
    const Figures f = compare(a.frame, b.frame, limit->second.near);
    std::printf("%-20s covered %6d  unmatched %5d (%.4f)  differing %6d  largest %3d\n", a.name.c_str(), f.covered,
                f.unmatched, f.unmatched_share(), f.exact_differences, f.largest);
    EXPECT_GT(f.covered, 200) << a.name << ": the scene draws something";
    EXPECT_LE(f.unmatched_share(), limit->second.unmatched_share) << a.name << ": " << limit->second.why;
    EXPECT_LE(f.largest, limit->second.largest) << a.name << ": " << limit->second.why;
  }
}

TEST(OsmesaImagesTest, SelectionAgreesWithMesa) {
  const std::vector<SceneResult>& mesa = results().mesa;
  const std::vector<SceneResult>& ours = results().ours;
  ASSERT_EQ(mesa.size(), ours.size());
  const SceneResult& a = ours.back();
  const SceneResult& b = mesa.back();
  ASSERT_EQ(a.name, "select_three_quads");
  ASSERT_EQ(b.name, a.name);
  // Hits, each record's names, and the order of the records by nearest depth.
  EXPECT_EQ(a.values, b.values);
  ASSERT_FALSE(a.values.empty());
  EXPECT_EQ(a.values[0], 3) << "the quad off the view is no hit";
}

}  // namespace
