// The program-facing 3D commands: argument conversions, the transform-stack
// commands, queries and the collision commands on theGraphics3D.
#include "engine3d/commands_3d.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "engine3d/support/scene_fixture.h"
#include "fixelgl/context.h"
#include "fixelgl/gl.h"
#include "media/commands_2d.h"
#include "runtime/runtime_error.h"

namespace {

// Calls the 3D commands the way a program would, with plain numbers and arrays, and checks what
// they leave behind. The fixture points the globals theGraphics3D and theGraphics at its own scene
// and graphics objects, so a command's effect can be read back from scene_, from theGLContext or
// from the list of GL calls that submitted_ops returns. Tests that need geometry put meshes into a
// slot with fill, or build an object through the vertex commands. ObjectCommandsTest adds a
// temporary directory for saving and loading. Globals changed inside a test carry over unless
// SetUp or the test itself resets them.
class Commands3DTest : public SceneTest {
 protected:
  // The base SetUp runs first because scene_ and graphics_ are read right after it. The globals
  // get plain pointers; the fixture keeps ownership.
  void SetUp() override {
    SceneTest::SetUp();
    theGraphics3D = scene_.get();
    theGraphics = graphics_.get();
    theDebugReport = 0;
    theCullMode = 0;
    theBoundTextureA = theBoundTextureB = -1;
  }
  // The globals are cleared before the base TearDown, so they cannot be left pointing at objects
  // that the fixture gives up.
  void TearDown() override {
    theGraphics3D = nullptr;
    theGraphics = nullptr;
    SceneTest::TearDown();
  }
  // A slot whose one mesh holds the given render vertices in frame 0.
  void fill(int n, std::initializer_list<Vector3> corners, Vector3 centre, float radius) {
    ObjectSlot& slot = scene_->slots[n];
    // Room for one more mesh is made before count is raised and the new item used. Each call
    // appends, so two calls on the same slot give it two meshes.
    slot.meshes.grow_to(slot.meshes.count + 1);
    add_triangle_frame(slot.meshes.items[slot.meshes.count++], corners, centre, radius);
  }
};

TEST_F(Commands3DTest, CullModeFromTheSignAndBuildModeAsARemainder) {
  struct Case {
    Number v;
    int8_t mode;
  };
  // Only the sign matters: -0.5 must not truncate to 0, and -1e30, far outside any integer type,
  // still gives -1.
  for (const Case& c : {Case{-0.5, -1}, Case{0.5, 1}, Case{0, 0}, Case{-1e30, -1}}) {
    set_cull_mode_command(c.v);
    EXPECT_EQ(scene_->cull_mode, c.mode) << c.v;
    EXPECT_EQ(theCullMode, c.mode) << c.v;
  }
  // The remainder is by 3 and keeps the sign of the dividend, as % does in C++: 5 gives 2, -4
  // gives -1, 3 gives 0.
  for (const auto& [m, expected] : {std::pair<Number, int>{5, 2}, {-1, -1}, {-4, -1}, {4, 1}, {3, 0}}) {
    set_build_mode_command(m);
    EXPECT_EQ(scene_->build_mode, expected) << m;
  }
}

TEST_F(Commands3DTest, WidthsAreClampedToOneAndFiveHundredTwelve) {
  EXPECT_EQ(clamp_width(0.2), 1.0f);
  EXPECT_EQ(clamp_width(1000), 512.0f);
  // A width inside the range keeps its fraction; it is not rounded to a whole number.
  EXPECT_EQ(clamp_width(3.7), 3.7f);
}

TEST_F(Commands3DTest, BeginResetsBindingsCullModeAndLights) {
  // Texture B, the cull mode and both light fields are first moved off their reset values, so the
  // checks after begin_3d_command show a real reset.
  bind_textures_command(-1, 4);
  set_cull_mode_command(1);
  scene_->light_mask = 5;
  scene_->special_light.on = 1;
  begin_3d_command(1, 100, 60);
  EXPECT_EQ(theBoundTextureA, -1);
  EXPECT_EQ(theBoundTextureB, -1);
  EXPECT_EQ(theCullMode, 0);
  EXPECT_EQ(scene_->light_mask, 0);
  EXPECT_EQ(scene_->special_light.on, 0);
  EXPECT_EQ(theGLContext->culling_on, 0);
}

TEST_F(Commands3DTest, FogColourConversion) {
  // 4294967295 or more switches fog off; -1 is black fog.
  EXPECT_EQ(submitted_ops([] { set_fog_command(4294967296.0, 0, 0, 0); }),
            std::vector<std::string>{"glEnableDisable \"2912 0\""});
  EXPECT_EQ(submitted_ops([] { set_fog_command(-1, 0, 0, 0); }),
            std::vector<std::string>{"glEnableDisable \"2912 1\""});
}

TEST_F(Commands3DTest, TransformStackCommands) {
  setup_camera_command(0, 0, 10, 0, 0, 0);
  pop_matrix_command();  // at depth 0: nothing
  EXPECT_EQ(scene_->depth, 0);
  // Twenty pushes stop at depth 15, and the surplus ones are ignored. The GL matrix stack has to
  // stop at the same place, or later pops would leave the two out of step.
  for (int k = 0; k < 20; ++k) push_matrix_command();
  EXPECT_EQ(scene_->depth, 15);
  EXPECT_EQ(theGLContext->matrix_stack_ptr[0] - theGLContext->matrix_stack[0], 15);
  for (int k = 0; k < 20; ++k) pop_matrix_command();
  EXPECT_EQ(scene_->depth, 0);

  // A level holds 16 rotations. The 17th, with angle 16, is dropped and does not replace the last
  // one, so entry 15 still has angle 15.
  for (int k = 0; k < 17; ++k) add_rotation_command(k, 0, 0, 1);
  EXPECT_EQ(scene_->levels[0].rotation_count, 16);
  EXPECT_EQ(scene_->levels[0].rotations[15].angle, 15.0f);

  NumberArray m;
  dim_number_array(m, 16, 0, 0, 0);
  // Each element is its index plus a half, so 7.5 at position 7 shows that the order and the
  // fraction survive the copy.
  for (int i = 0; i < 16; ++i) *m.element_at(i) = i + 0.5;
  for (int k = 0; k < 17; ++k) add_matrix_command(m);
  EXPECT_EQ(scene_->levels[0].matrix_count, 16);
  EXPECT_EQ(scene_->levels[0].matrices[3][7], 7.5f);
  NumberArray square, seventeen;
  dim_number_array(square, 4, 4, 0, 0);
  dim_number_array(seventeen, 17, 0, 0, 0);
  // Setting the scale empties the level's rotation and matrix lists, which also gives the shape
  // checks below a count of 0 to start from.
  set_scale_command(2, 3, 4);
  EXPECT_EQ(scene_->levels[0].matrix_count, 0);
  EXPECT_EQ(scene_->levels[0].rotation_count, 0);
  EXPECT_EQ(scene_->levels[0].scale[1], 3.0f);
  // Sixteen elements are not enough: a 4 by 4 array is ignored just like one of 17, and only the
  // one-dimensional array of 16 was accepted above.
  add_matrix_command(square);
  add_matrix_command(seventeen);
  EXPECT_EQ(scene_->levels[0].matrix_count, 0);
  add_rotation_command(30, 1, 0, 0);
  // Setting the translation drops the rotation just added but leaves the scale alone.
  set_translation_command(1, 2, 3);
  EXPECT_EQ(scene_->levels[0].rotation_count, 0);
  EXPECT_EQ(scene_->levels[0].translation[2], 3.0f);
  EXPECT_EQ(scene_->levels[0].scale[1], 3.0f);  // kept
}

TEST_F(Commands3DTest, VertexCountAndFaceQueries) {
  NumberArray face;
  get_object_face_command(9, 0, 0, face);  // no meshes: zero-filled 3 by 9
  ASSERT_EQ(face.size[0], 3);
  ASSERT_EQ(face.size[1], 9);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 9; ++c) EXPECT_EQ(*face.element_at(r, c), 0.0);
  fill(9, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}}, {0, 0, 0}, 5);
  fill(9, {{10, 0, 0}, {11, 0, 0}, {12, 0, 0}}, {0, 0, 0}, 5);
  // The top bit is set so that a signed reading would show up as -2; the query must give
  // 4294967294.
  scene_->slots[9].meshes.items[0].frames.items[0].render_vertices.items[4].colour_word = 0xFFFFFFFEu;
  EXPECT_EQ(get_object_vertex_count_command(9), 9.0);
  EXPECT_EQ(get_object_vertex_count_command(8), 0.0);
  EXPECT_EQ(get_object_vertex_count_command(4096), 0.0);
  EXPECT_EQ(get_object_vertex_count_command(-1), 0.0);

  // The third argument is a vertex index, not a face number: 3 gives vertices 3, 4 and 5 as the
  // three rows.
  get_object_face_command(9, 0, 3, face);
  EXPECT_EQ(*face.element_at(0, 0), 3.0);
  EXPECT_EQ(*face.element_at(1, 0), 4.0);
  EXPECT_EQ(*face.element_at(1, 5), 4294967294.0);
  EXPECT_EQ(*face.element_at(2, 0), 5.0);
  // Vertices are counted on through the meshes: the first mesh has 6, so index 7 is vertex 7 - 6 =
  // 1 of the second. Its 3 vertices end after two rows.
  get_object_face_command(9, 0, 7, face);  // the second mesh, from its vertex 1
  EXPECT_EQ(*face.element_at(0, 0), 11.0);
  EXPECT_EQ(*face.element_at(1, 0), 12.0);
  EXPECT_EQ(*face.element_at(2, 0), 0.0);  // past the frame: zero
  // Starting at -1, row 0 has no vertex and stays zero, while rows 1 and 2 take vertices 0 and 1
  // of the first mesh.
  get_object_face_command(9, 0, -1, face);
  EXPECT_EQ(*face.element_at(0, 0), 0.0);
  EXPECT_EQ(*face.element_at(1, 0), 0.0);
  EXPECT_EQ(*face.element_at(2, 0), 1.0);
  get_object_face_command(9, 5, 0, face);  // no such frame: counts 0 vertices
  EXPECT_EQ(*face.element_at(0, 0), 0.0);
  get_object_face_command(9, 5, -1, face);  // a negative k picks the frameless mesh: rows stay zero
  EXPECT_EQ(*face.element_at(2, 0), 0.0);
  // A mesh without frames counts 0.
  scene_->slots[9].meshes.items[0].frames.clear();
  EXPECT_EQ(get_object_vertex_count_command(9), 3.0);
  // The first mesh now counts 0 vertices, but a negative index still picks it. Row 2 would be 11
  // if the search went on to the second mesh.
  get_object_face_command(9, 0, -1, face);
  EXPECT_EQ(*face.element_at(2, 0), 0.0);
}

TEST_F(Commands3DTest, BoxCommandHalvesWidthAndHeight) {
  setup_camera_command(0, 0, 10, 0, 0, 0);
  // A triangle in the plane y = 1.9, and one at x = 1.1.
  fill(2, {{-0.5f, 1.9f, -0.5f}, {0.5f, 1.9f, -0.5f}, {0, 1.9f, 0.5f}}, {0, 1.9f, 0}, 1);
  fill(3, {{1.1f, -0.5f, -0.5f}, {1.1f, 0.5f, -0.5f}, {1.1f, 0, 0.5f}}, {1.1f, 0, 0}, 1);
  // Height 4 reaches y = 2 and meets the triangle at 1.9, while 3.6 reaches only 1.8. In the same
  // way width 2 stops at x = 1, short of 1.1, and 2.4 reaches 1.2.
  EXPECT_EQ(collide_box_command(2, 0, 0, 0, 0, 2, 4), 1.0);
  EXPECT_EQ(collide_box_command(2, 0, 0, 0, 0, 2, 3.6), 0.0);
  EXPECT_EQ(collide_box_command(3, 0, 0, 0, 0, 2, 4), 0.0);
  EXPECT_EQ(collide_box_command(3, 0, 0, 0, 0, 2.4, 4), 1.0);
  EXPECT_EQ(collide_sphere_command(3, 0, 0.2, 1.0, 0, 0), 1.0);
  EXPECT_EQ(collide_sphere_command(3, 0, 0.2, 0.8, 0, 0), 0.0);
  // The result is a distance in units, from x = -1 to 1.1, although the direction given has length
  // 2; counted in direction lengths it would be 1.05.
  EXPECT_NEAR(ray_distance_command(3, 0, -1, 0, 0, 2, 0, 0), 2.1, 1e-6);
  // The debug report draws what was tested.
  theDebugReport = 1;
  std::vector<std::string> ops = submitted_ops([] { collide_sphere_command(3, 0, 0.2, 1.0, 0, 0); });
  EXPECT_EQ(count_ops(ops, "glBegin \"2\""), 80);
  EXPECT_EQ(count_ops(ops, "glColor \"0 0 1 1"), 0);
  EXPECT_EQ(count_ops(ops, "glColor \"1 0 0 1"), 20);  // 0x0000FF is red
  ops = submitted_ops([] { collide_box_command(3, 0, 0, 0, 0, 2, 4); });
  EXPECT_EQ(count_ops(ops, "glBegin \"1\""), 1);
  // Twelve box edges with two end points each make 24 vertices.
  EXPECT_EQ(count_ops(ops, "glVertex"), 24);
  ops = submitted_ops([] { ray_distance_command(3, 0, -1, 0, 0, 2, 0, 0); });
  ASSERT_EQ(count_ops(ops, "glVertex"), 2);
  EXPECT_EQ(count_ops(ops, "glVertex \"1.1 0 0 1\""), 1);  // the line ends at the hit
  ops = submitted_ops([] { ray_distance_command(3, 0, -1, 5, 0, 0, 0, 2); });
  EXPECT_EQ(count_ops(ops, "glVertex \"-1 5 1000 1\""), 1);  // a miss: 1000 units along
  theDebugReport = 0;
}

TEST_F(Commands3DTest, ProjectAndUnprojectCommands) {
  glViewport(0, 0, 320, 240);
  Number sx = -1, sy = -1, sz = -1;
  project_to_screen_command(0.5, 0.5, 0, sx, sy, sz);
  EXPECT_EQ(sx, 240.0);
  EXPECT_EQ(sy, 60.0);
  EXPECT_EQ(sz, 0.5);
  Number x = 0, y = 0, z = 0;
  // Row 0 of the screen is window row 239 counted from the bottom.
  unproject_from_screen_command(160, 0, 0.5, x, y, z);
  EXPECT_EQ(x, 0.0);
  // The expected value is computed in float and then converted, because the comparison is exact
  // and a double calculation could differ in the last digits.
  EXPECT_EQ(y, Number(239.0f / 240.0f * 2.0f - 1.0f));
  EXPECT_EQ(z, 0.0);
  glMatrixMode(GL_PROJECTION);
  glFrustum(-1, 1, -1, 1, 1, 10);
  glMatrixMode(GL_MODELVIEW);
  // With this translation the point z = 5 falls on the eye, where the perspective divide would be
  // by zero.
  glTranslatef(0, 0, -5);
  sx = 7;
  project_to_screen_command(0, 0, 5, sx, sy, sz);  // the eye: outputs kept
  EXPECT_EQ(sx, 7.0);
}

TEST_F(Commands3DTest, DebugPrintWritesOneLine) {
  testing::internal::CaptureStdout();
  debug_print("plain");
  theDebugReport = 1;
  debug_print("reported");
  theDebugReport = 0;
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "plain\nreported\n");
}

TEST_F(Commands3DTest, ByteTableNeedsAnElement) {
  NumberArray table;
  dim_number_array(table, 3, 0, 0, 0);
  *table.element_at(0) = 0.5;
  set_byte_table_command(table);  // no effect, no error
  NumberArray empty;
  // The empty array ends the program with exit code 0, so the call runs in a child process and its
  // change to theDebugReport stays there. The matcher sees only stderr, which is why stdout is
  // redirected to it, after a flush that keeps earlier buffered text out.
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        theDebugReport = 1;
        set_byte_table_command(empty);
      },
      testing::ExitedWithCode(0), testing::HasSubstr("-End On Line\n9\n"));
}

}  // namespace

namespace {

class ObjectCommandsTest : public Commands3DTest {
 protected:
  void SetUp() override {
    Commands3DTest::SetUp();
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/scene_objects_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing, so the base TearDown
    // below still runs.
    std::filesystem::remove_all(dir_, ignored);
    Commands3DTest::TearDown();
  }
  std::string dir_;
};

TEST_F(ObjectCommandsTest, SaveGivesWhatTheWriteGivesAndLoadResolvesTheNameInPlace) {
  start_object_command(4);
  for (const Vector3& p : {Vector3{0, 0, 0}, Vector3{1, 0, 0}, Vector3{0, 1, 0}, Vector3{1, 1, 0}})
    add_vertex_command(p.x, p.y, p.z, 0, 0, 0xFFFFFF);
  end_object_command();
  ASSERT_EQ(scene_->slots[4].meshes.count, 1);
  const std::string file = dir_ + "/saved.kvq";
  testing::internal::CaptureStdout();
  EXPECT_EQ(scene_->save_object(file.c_str(), 4), 1);
  // A save that cannot be done returns 0, whether the slot is empty, out of range or the directory
  // does not exist. For the empty slot no file may be left behind either, as checked below.
  EXPECT_EQ(scene_->save_object((dir_ + "/empty.kvq").c_str(), 5), 0);  // no meshes
  EXPECT_EQ(scene_->save_object((dir_ + "/far.kvq").c_str(), 5000), 0);
  EXPECT_EQ(scene_->save_object((dir_ + "/none/x.kvq").c_str(), 4), 0);  // the write fails
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/empty.kvq"));

  BasicString name(file.c_str());
  load_object_command(name, 6);
  EXPECT_EQ(scene_->slots[6].loaded, 1);
  EXPECT_EQ(get_object_vertex_count_command(6), get_object_vertex_count_command(4));
  EXPECT_EQ(std::string(name.c_str()), file);  // the path read
  BasicString missing((dir_ + "/missing.kvq").c_str());
  testing::internal::CaptureStdout();
  load_object_command(missing, 7);
  testing::internal::GetCapturedStdout();
  // A failed load leaves the slot without meshes and not marked as loaded.
  EXPECT_EQ(scene_->slots[7].meshes.count, 0);
  EXPECT_EQ(scene_->slots[7].loaded, 0);
}

}  // namespace

namespace {

TEST_F(Commands3DTest, BillboardSpriteIsAnInt16AndCullingComesBack) {
  begin_3d_command(1, 100, 60);
  setup_camera_command(0, 0, 10, 0, 0, 0);
  // Sprite 3 gets a size in the image and texture tables before it is drawn.
  graphics_->image_width[3] = graphics_->texture_width[3] = 64;
  graphics_->image_height[3] = graphics_->texture_height[3] = 32;
  // A mode other than 0 is set so that the restored front face and culling state can be told from
  // the defaults.
  set_cull_mode_command(1);
  // 65539 is sprite 3 as an int16; -2 lies outside the tables.
  std::vector<std::string> ops = submitted_ops([] { draw_billboard_command(65539, 0, 0, 0, 1); });
  EXPECT_EQ(count_ops(ops, "glBegin \"7\""), 1);
  EXPECT_EQ(count_ops(ops, "glFrontFace \"0\""), 1);  // counter-clockwise for the quad
  EXPECT_EQ(theGLContext->front_face, 1);            // the program's mode again
  EXPECT_EQ(theGLContext->culling_on, 1);
  EXPECT_TRUE(submitted_ops([] { draw_billboard_command(-2, 0, 0, 0, 1); }).empty());
  BasicString text("AB");
  // With font 40 selected, printing submits no GL calls. The font is a global that the SetUp of
  // Commands3DTest does not set, so the test puts it back to 0 itself.
  theCurrentFont = 40;
  EXPECT_TRUE(submitted_ops([&] { print_text_3d_command(text, 0, 0, 0, 1); }).empty());
  theCurrentFont = 0;
}

}  // namespace
