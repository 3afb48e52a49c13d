#include "engine3d/support/scene_fixture.h"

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

void add_triangle_frame(MeshObject& mesh, std::initializer_list<Vector3> corners, Vector3 centre, float radius) {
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
