// Lights and object drawing: the calls that lights make, the frame a plain
// mesh draws, the blended vertices of a world mesh, the texture offset, the
// view-cone test and the debug shapes, seen in the submitted operations.
#include <gtest/gtest.h>

#include <string>

#include "engine3d/commands_3d.h"
#include "engine3d/scene_draw.h"
#include "engine3d/support/engine3d_fixture.h"
#include "engine3d/support/scene_fixture.h"
#include "fixelgl/context.h"
#include "fixelgl/gl.h"

namespace {

// A mesh of `frames` frames, each two triangles moved by (frame, 0, 0).
MeshObjectX animated_mesh(int frames, float size = 1.0f) {
  MeshObjectX mesh;
  for (int f = 0; f < frames; ++f) {
    MeshFrame frame;
    add_code(frame, kStripCodeList);
    const float x = static_cast<float>(f);
    for (const Vector3& p : {Vector3{-size, -size, 0}, Vector3{size, -size, 0}, Vector3{0, size, 0},
                             Vector3{-size, -size, 0.5f}, Vector3{size, -size, 0.5f}, Vector3{0, size, 0.5f}})
      add_corner(frame, p.x + x, p.y, p.z, 0xFFFFFF, p.x, p.y);
    append_frame(mesh, std::move(frame));
  }
  mesh.pack_frames();
  mesh.build_render_vertices();
  mesh.compute_bounds();
  return mesh;
}

class SceneDrawTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    scene_->begin_3d(1, 100, 60);
    scene_->setup_camera(0, 0, 10, 0, 0, 0);
  }
  // Slot n holds the mesh; world slots draw from vertex arrays.
  MeshObjectX& put(int n, MeshObjectX&& mesh, bool world) {
    ObjectSlot& slot = scene_->slots[n];
    resize_mesh_array(&slot.meshes, slot.meshes.count + 1);
    slot.meshes.items[slot.meshes.count] = std::move(mesh);
    slot.world = world ? 1 : 0;
    slot.loaded = 1;
    return slot.meshes.items[slot.meshes.count++];
  }
  std::vector<std::string> draw(int n, int a, int b, float t, uint8_t interpolate) {
    return submitted_ops([&] { scene_->draw_object(n, a, b, t, interpolate); });
  }
};

std::string call_list_op(int list) { return "glCallList \"" + std::to_string(list) + "\""; }

TEST_F(SceneDrawTest, PlainMeshDrawsTheDisplayListOfTheChosenFrame) {
  MeshObjectX& mesh = put(1, animated_mesh(10), false);
  ASSERT_EQ(mesh.display_lists.count, 10);
  struct Case {
    int a, b;
    float t;
    int frame;
  };
  for (const Case& c : {Case{2, 6, 0.5f, 4}, Case{2, 6, 0.9f, 5}, Case{6, 2, 0.9f, 3}, Case{-4, -4, 0, 0},
                        Case{12, 12, 0, 9}}) {
    const std::vector<std::string> ops = draw(1, c.a, c.b, c.t, 0);
    EXPECT_EQ(count_ops(ops, "glCallList"), 1);
    EXPECT_EQ(count_ops(ops, call_list_op(mesh.display_lists.items[c.frame])), 1) << c.a << " " << c.b << " " << c.t;
  }
  // The transform stack is replayed inside a push and pop, and the colour scale restored.
  graphics_->colour_scale = 0.5f;
  const std::vector<std::string> ops = draw(1, 0, 0, 0, 0);
  EXPECT_EQ(count_ops(ops, "glPushMatrix"), 1);
  EXPECT_EQ(count_ops(ops, "glPopMatrix"), 1);
  EXPECT_EQ(count_ops(ops, "glScale"), 1);
  EXPECT_EQ(ops.back(), "glColor \"0.5 0.5 0.5 0.5 32768 32768 32768\"");
}

TEST_F(SceneDrawTest, FramesWithoutDisplayListsDrawNothing) {
  MeshObjectX& mesh = put(1, animated_mesh(3), false);
  mesh.display_lists.count = 2;  // as in a slot still being built
  EXPECT_EQ(count_ops(draw(1, 1, 1, 0, 0), "glCallList"), 1);
  EXPECT_TRUE(draw(1, 2, 2, 0, 0).empty());
  put(2, MeshObjectX(), false);  // no frames
  EXPECT_TRUE(draw(2, 0, 0, 0, 0).empty());
  EXPECT_TRUE(draw(3, 0, 0, 0, 0).empty());  // no meshes
  EXPECT_TRUE(draw(-1, 0, 0, 0, 0).empty());
  EXPECT_TRUE(draw(4096, 0, 0, 0, 0).empty());
}

TEST_F(SceneDrawTest, WorldMeshBlendsPositionsBetweenTwoFrames) {
  MeshObjectX& mesh = put(1, animated_mesh(5), true);
  const auto x_of = [&](int frame, int k) { return mesh.frames.items[frame].render_vertices.items[k].position[0]; };
  ASSERT_NE(x_of(1, 0), x_of(2, 0));
  // interpolate 0, a = 1, b = 2: t = 0.25 blends three quarters of frame 1.
  draw(1, 1, 2, 0.25f, 0);
  EXPECT_EQ(mesh.work_vertices.items[0].position[0], x_of(1, 0) + 0.25f * (x_of(2, 0) - x_of(1, 0)));
  draw(1, 1, 2, 1.0f, 0);
  EXPECT_EQ(mesh.work_vertices.items[0].position[0], x_of(1, 0) + 1.0f * (x_of(2, 0) - x_of(1, 0)));
  // interpolate 1, a = 0, b = 4, t = 0.5: frame 3 blended into frame 2 with weight 1.
  draw(1, 0, 4, 0.5f, 1);
  EXPECT_EQ(mesh.work_vertices.items[0].position[0], x_of(3, 0) + 1.0f * (x_of(2, 0) - x_of(3, 0)));
  // w = 0 with no offset draws frame P's own array: the work copy stays.
  const float kept = mesh.work_vertices.items[0].position[0];
  const std::vector<std::string> ops = draw(1, 4, 0, 0.5f, 1);
  EXPECT_EQ(mesh.work_vertices.items[0].position[0], kept);
  EXPECT_EQ(count_ops(ops, "glArrayElement"), 6);
  EXPECT_EQ(count_ops(ops, "glBegin \"4\""), 1);
  EXPECT_EQ(count_ops(ops, "glNormalPointer"), 0);  // no light and no normals asked for
  scene_->use_normals = 1;
  EXPECT_EQ(count_ops(draw(1, 0, 0, 0, 0), "glNormalPointer"), 1);
}

TEST_F(SceneDrawTest, TextureOffsetIsAFixedShiftNotASum) {
  MeshObjectX& mesh = put(1, animated_mesh(2), true);
  const float u0 = mesh.frames.items[0].render_vertices.items[1].u;
  scene_->set_texture_offset(0.1f, 0);
  for (int k = 0; k < 10; ++k) draw(1, 0, 1, 0.5f, 0);
  EXPECT_EQ(mesh.work_vertices.items[1].u, u0 + 0.1f);
  scene_->set_texture_offset(0, 0);
  draw(1, 0, 1, 0.5f, 0);
  EXPECT_EQ(mesh.work_vertices.items[1].u, u0);
}

TEST_F(SceneDrawTest, SmallestVertexCountOfTheFramesIsDrawn) {
  MeshObjectX& mesh = put(1, animated_mesh(3), true);
  mesh.frames.items[2].render_vertices.count = 3;  // a frame with one triangle
  EXPECT_EQ(count_ops(draw(1, 0, 2, 0.5f, 0), "glArrayElement"), 3);
  EXPECT_EQ(count_ops(draw(1, 0, 1, 0.5f, 0), "glArrayElement"), 6);
  MeshObjectX& empty = put(2, animated_mesh(1), true);
  empty.frames.items[0].render_vertices.count = 0;
  empty.work_vertices.count = 0;
  EXPECT_EQ(count_ops(draw(2, 0, 0, 0, 0), "glBegin"), 0);
  EXPECT_EQ(empty.work_vertices.count, 0);  // not rebuilt
}

TEST_F(SceneDrawTest, ViewConeSkipsMeshesBehindTheCamera) {
  put(1, animated_mesh(1), true);
  EXPECT_EQ(count_ops(draw(1, 0, 0, 0, 0), "glBegin"), 1);
  scene_->setup_camera(0, 0, -10, 0, 0, -20);  // looking away, the mesh 10 behind
  EXPECT_EQ(count_ops(draw(1, 0, 0, 0, 0), "glBegin"), 0);
  scene_->levels[0].translation[2] = -15;  // now ahead
  EXPECT_EQ(count_ops(draw(1, 0, 0, 0, 0), "glBegin"), 1);
  scene_->levels[0].translation[2] = 0;
  scene_->setup_camera(40, 0, 10, 80, 0, 10);  // far off to the side, looking away
  EXPECT_EQ(count_ops(draw(1, 0, 0, 0, 0), "glBegin"), 0);
  scene_->push_transform();  // with a pushed level the test is not made
  EXPECT_EQ(count_ops(draw(1, 0, 0, 0, 0), "glBegin"), 1);
  scene_->pop_transform();
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::copy(identity, identity + 16, scene_->levels[0].matrices[0]);
  scene_->levels[0].matrix_count = 1;
  EXPECT_EQ(count_ops(draw(1, 0, 0, 0, 0), "glBegin"), 1);
}

TEST_F(SceneDrawTest, WorldTexturesOutsideTheListCountAsNone) {
  MeshObjectX& mesh = put(1, animated_mesh(1), true);
  ObjectSlot& slot = scene_->slots[1];
  slot.texture_ids.append(41);
  slot.texture_ids.append(42);
  mesh.texture_a = 1;
  std::vector<std::string> ops = draw(1, 0, 0, 0, 0);
  EXPECT_EQ(count_ops(ops, "glBindTexture \"3553 42\""), 2);  // the binding, then the draw's own
  EXPECT_EQ(count_ops(ops, "glTexCoordPointer"), 1);
  mesh.texture_a = 2;
  ops = draw(1, 0, 0, 0, 0);
  EXPECT_EQ(count_ops(ops, "glBindTexture"), 0);
  EXPECT_EQ(count_ops(ops, "glTexCoordPointer"), 0);
  EXPECT_EQ(theGLContext->texturing_on, 0);
}

TEST_F(SceneDrawTest, SpecialLightThreeHidesWorldMeshesUntilSwitchedOff) {
  put(1, animated_mesh(2), true);
  scene_->set_light(-3, 0xFFFFFF, 1, 2, 3, 0, 0, 0, 45, 0);
  EXPECT_EQ(scene_->special_light_flag, 1);
  EXPECT_EQ(scene_->special_light.mode, 3);
  // The normals are rebuilt (the two frames' lists compiled again: 12
  // elements recorded) and nothing is drawn.
  std::vector<std::string> ops = draw(1, 0, 0, 0, 0);
  EXPECT_EQ(count_ops(ops, "glArrayElement"), 12);
  EXPECT_EQ(count_ops(ops, "glNewList"), 0);
  EXPECT_EQ(count_ops(ops, "glPushMatrix"), 1);  // the light brought into object space
  scene_->set_light(-3, 0xFFFFFF, 1, 2, 3, 0, 0, 0, 0, 0);
  EXPECT_EQ(scene_->special_light_flag, 0);
  EXPECT_EQ(count_ops(draw(1, 0, 0, 0, 0), "glArrayElement"), 6);
  scene_->set_light(-1, 0x0000FF, 1, 2, 3, 0, 0, 0, 45, 0);
  EXPECT_EQ(scene_->special_light.mode, 1);
  EXPECT_EQ(scene_->special_light.colour[0], 1.0f);
  EXPECT_EQ(count_ops(draw(1, 0, 0, 0, 0), "glArrayElement"), 12 + 6);  // normals rebuilt, then drawn
  scene_->set_light(-7, 0, 0, 0, 0, 0, 0, 0, 45, 0);
  EXPECT_EQ(scene_->special_light.mode, 2);
  EXPECT_GE(count_ops(draw(1, 0, 0, 0, 0), "glArrayElement"), 6);  // drawn
  scene_->begin_3d(1, 100, 60);
  EXPECT_EQ(scene_->special_light.on, 0);
}

// The glLight operations of a set_light call.
std::vector<std::string> light_ops(const std::vector<std::string>& ops) {
  std::vector<std::string> out;
  for (const std::string& op : ops)
    if (op.rfind("glLight ", 0) == 0) out.push_back(op);
  return out;
}

TEST_F(SceneDrawTest, LightKinds) {
  // All zero: the head light, even with a spot cutoff and show set.
  std::vector<std::string> ops = submitted_ops([&] { scene_->set_light(0, 0xFFFFFF, 0, 0, 0, 0, 0, 0, 45, 1); });
  EXPECT_EQ(light_ops(ops), (std::vector<std::string>{"glLight \"16384 4611 0 0 1 0\"",
                                                       "glLight \"16384 4609 1 1 1 1\"",
                                                       "glLight \"16384 4610 0 0 0 1\"",
                                                       "glLight \"16384 4614 180 0 0 0\""}));
  EXPECT_EQ(count_ops(ops, "glBegin"), 0);
  EXPECT_EQ(count_ops(ops, "glLoadIdentity"), 1);
  EXPECT_EQ(scene_->light_mask, 1);
  // Light 9 is renderer light 1; cutoff 180 turns the direction round.
  ops = submitted_ops([&] { scene_->set_light(9, 0xFFFFFF, 1, 1, 1, 0, -1, 0, 180, 0); });
  EXPECT_EQ(light_ops(ops)[0], "glLight \"16385 4614 180 0 0 0\"");
  EXPECT_EQ(light_ops(ops)[1], "glLight \"16385 4611 0 1 0 0\"");
  EXPECT_EQ(scene_->light_mask, 3);
  // 90 is a spot light, 90.5 a point light; a negative cutoff reaches the renderer as 0.
  ops = submitted_ops([&] { scene_->set_light(2, 0xFFFFFF, 1, 2, 3, 0, 0, -2, 90, 0); });
  EXPECT_EQ(light_ops(ops)[0], "glLight \"16386 4614 90 0 0 0\"");
  EXPECT_EQ(light_ops(ops)[2], "glLight \"16386 4612 0 0 -1 0\"");
  ops = submitted_ops([&] { scene_->set_light(2, 0xFFFFFF, 1, 2, 3, 0, 0, -2, 90.5f, 0); });
  EXPECT_EQ(light_ops(ops)[0], "glLight \"16386 4614 180 0 0 0\"");
  EXPECT_EQ(light_ops(ops)[1], "glLight \"16386 4611 1 2 3 1\"");
  ops = submitted_ops([&] { scene_->set_light(2, 0xFFFFFF, 1, 2, 3, 0, 0, -2, -30, 0); });
  EXPECT_EQ(light_ops(ops)[0], "glLight \"16386 4614 0 0 0 0\"");
  // Switching off: lighting goes off with the last engine light.
  scene_->set_light(3, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(scene_->light_mask, 7);
  EXPECT_EQ(theGLContext->lighting_on, 1);
  scene_->set_light(0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  scene_->set_light(1, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(theGLContext->lighting_on, 1);
  scene_->set_light(2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(scene_->light_mask, 0);
  EXPECT_EQ(theGLContext->lighting_on, 0);
}

TEST_F(SceneDrawTest, ShownLightsDrawTheirPointAndSpotDirection) {
  std::vector<std::string> ops = submitted_ops([&] { scene_->set_light(1, 0xFFFFFF, 1, 2, 3, 0, 0, -1, 30, 1); });
  EXPECT_EQ(count_ops(ops, "glBegin \"0\""), 1);
  EXPECT_EQ(count_ops(ops, "glBegin \"1\""), 1);
  EXPECT_EQ(count_ops(ops, "glVertex \"1 2 -497 1\""), 1);
  ops = submitted_ops([&] { scene_->set_default_light(1, 0xFFFFFF); });  // the head light: nothing shown
  EXPECT_EQ(count_ops(ops, "glBegin"), 0);
  ops = submitted_ops([&] { scene_->set_light(1, 0xFFFFFF, 1, 2, 3, 0, 0, -1, 120, 1); });
  EXPECT_EQ(count_ops(ops, "glBegin \"0\""), 1);
  EXPECT_EQ(count_ops(ops, "glBegin \"1\""), 0);
  // The command shows the light only with the debug report on.
  theGraphics3D = scene_.get();
  theDebugReport = 0;
  EXPECT_EQ(count_ops(submitted_ops([] { set_light_command(1, 0xFFFFFF, 1, 2, 3, 0, 0, -1, 30); }), "glBegin"), 0);
  theDebugReport = 1;
  EXPECT_EQ(count_ops(submitted_ops([] { set_light_command(1, 0xFFFFFF, 1, 2, 3, 0, 0, -1, 30); }), "glBegin"), 2);
  theDebugReport = 0;
  theGraphics3D = nullptr;
}

TEST_F(SceneDrawTest, DebugSphereIsEightyLineLoopsOfThreeVertices) {
  const float centre[3] = {1, 2, 3};
  const std::vector<std::string> ops = submitted_ops([&] { scene_->debug_draw_sphere(centre, 2, 0x00FF00, 5); });
  EXPECT_EQ(count_ops(ops, "glBegin \"2\""), 80);
  EXPECT_EQ(count_ops(ops, "glBegin"), 80);
  EXPECT_EQ(count_ops(ops, "glEnd"), 80);
  EXPECT_EQ(count_ops(ops, "glVertex"), 240);
  int run = -1;
  for (const std::string& op : ops) {
    if (op.rfind("glBegin", 0) == 0) run = 0;
    if (op.rfind("glVertex", 0) == 0) ++run;
    if (op.rfind("glEnd", 0) == 0) {
      EXPECT_EQ(run, 3);
    }
  }
  EXPECT_EQ(count_ops(ops, "glPushMatrix"), 20);
  EXPECT_EQ(ops.back(), "glColor \"1 1 1 1 64512 65024 64512\"");
}

TEST_F(SceneDrawTest, DebugVolumeIsTwelveEdges) {
  const float c[3] = {0, 0, 0}, a1[3] = {1, 0, 0}, a2[3] = {0, 2, 0}, a3[3] = {0, 0, 3};
  const std::vector<std::string> ops = submitted_ops([&] { scene_->debug_draw_volume(c, a1, a2, a3, 0xFF, 2); });
  EXPECT_EQ(count_ops(ops, "glBegin \"1\""), 1);
  EXPECT_EQ(count_ops(ops, "glVertex"), 24);
  EXPECT_EQ(count_ops(ops, "glVertex \"1 2 3 1\""), 3);  // a corner ends three edges
  EXPECT_EQ(count_ops(ops, "glVertex \"-1 -2 -3 1\""), 3);
}

TEST_F(SceneDrawTest, FrameCommandDrawsTheFrameExactly) {
  MeshObjectX& mesh = put(5, animated_mesh(4), true);
  theGraphics3D = scene_.get();
  theGraphics = graphics_.get();
  draw_object_command(5, 1, 3, 0.25f, 0);  // blended: work vertices between frames 1 and 3
  const std::vector<std::string> ops = submitted_ops([] { draw_object_frame_command(5, 2); });
  EXPECT_EQ(count_ops(ops, "glBegin \"4\""), 1);
  // The direct path: frame 2's own array, the work copy untouched.
  EXPECT_NE(mesh.work_vertices.items[0].position[0], mesh.frames.items[2].render_vertices.items[0].position[0]);
  put(6, animated_mesh(4), false);
  const std::vector<std::string> plain = submitted_ops([] { draw_object_frame_command(6, 2); });
  EXPECT_EQ(count_ops(plain, call_list_op(scene_->slots[6].meshes.items[0].display_lists.items[2])), 1);
  // A remembered sprite outside the tables draws nothing.
  bind_textures_command(70000, -1);
  EXPECT_EQ(count_ops(submitted_ops([] { draw_object_frame_command(6, 2); }), "glCallList"), 0);
  EXPECT_EQ(count_ops(submitted_ops([] { draw_object_frame_command(5, 2); }), "glBegin \"4\""), 1);  // world
  theGraphics3D = nullptr;
  theGraphics = nullptr;
}

}  // namespace
