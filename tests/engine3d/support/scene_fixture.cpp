/*
 * Builds the scene suites' state in layers: the renderer first, then the graphics object, then the
 * store that points at it, with teardown in reverse. The helpers turn the renderer's printed
 * operations into lines to count, and append hand-made frames to a mesh.
 */
#include "engine3d/support/scene_fixture.h"

#include <functional>
#include <sstream>

#include "fixelgl/op_table.h"
#include "fixelgl/render_target.h"
#include "memory/upper_memory.h"
#include "platform/sim/sim_control.h"

void SceneRendererTest::SetUp() {
  gl_stop_renderer();
  sim::reset();
  testing::internal::CaptureStdout();
  UpperInit();
  testing::internal::GetCapturedStdout();
  gl_start_renderer(320, 240, theUpperBase + (0x3381000 - 0x2000000));
}

void SceneRendererTest::TearDown() { gl_stop_renderer(); }

void SceneTest::SetUp() {
  SceneRendererTest::SetUp();
  graphics_ = std::make_unique<OpenGLRainbows>();
  graphics_->settings.width = 320;
  graphics_->settings.height = 240;
  graphics_->settings.viewport_w = 320;
  graphics_->settings.viewport_h = 240;
  graphics_->colour_scale = 1.0f;
  theBuildObject = -1;
  scene_ = std::make_unique<Rainbows3D>(graphics_.get());
}

void SceneTest::TearDown() {
  // The store was given a raw pointer to the graphics object, so it goes first.
  scene_.reset();
  graphics_.reset();
  theBuildObject = -1;
  SceneRendererTest::TearDown();
}

std::vector<std::string> submitted_ops(const std::function<void()>& action) {
  // Flushing first keeps text already buffered out of the capture.
  std::fflush(stderr);
  testing::internal::CaptureStderr();
  gl_set_op_printing(1);
  action();
  gl_set_op_printing(0);
  std::fflush(stderr);
  std::istringstream in(testing::internal::GetCapturedStderr());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int count_ops(const std::vector<std::string>& ops, const std::string& prefix) {
  int n = 0;
  // An operation shorter than the prefix does not match; an empty prefix counts every line.
  for (const std::string& op : ops) n += op.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
  return n;
}

void add_triangle_frame(MeshObject& mesh, std::initializer_list<Vector3> corners, Vector3 centre, float radius) {
  // Room is made before the new frame is indexed. The corners go in as given, with no check that
  // they come in threes, and the sphere is stored without being compared with them.
  mesh.frames.grow_to(mesh.frames.count + 1);
  MeshFrame& f = mesh.frames.items[mesh.frames.count++];
  for (const Vector3& p : corners) {
    CornerVertex v = {};
    v.position[0] = p.x;
    v.position[1] = p.y;
    v.position[2] = p.z;
    f.render_vertices.append(v);
  }
  f.centre[0] = centre.x;
  f.centre[1] = centre.y;
  f.centre[2] = centre.z;
  f.radius = radius;
}
