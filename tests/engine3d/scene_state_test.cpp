// Scene state and camera: projection set-up, view cone, fog, culling, the
// transform stack and its replay, and the debug drawings' renderer calls.
#include <gtest/gtest.h>

#include <cmath>

#include "engine3d/scene_graphics.h"
#include "engine3d/support/scene_fixture.h"
#include "fixelgl/context.h"
#include "fixelgl/gl.h"

namespace {

// Returns the renderer's matrix as 16 floats, column by column: element 4 * column + row. Index 5
// is thus the y scale, 11 is what z adds to w, and multiples of 5 are the diagonal.
std::vector<float> matrix_of(GLenum which) {
  std::vector<float> m(16);
  glGetFloatv(which, m.data());
  return m;
}

// Matrices above the base of the renderer's modelview stack.
int modelview_depth() {
  return static_cast<int>(theGLContext->matrix_stack_ptr[kMatrixModelview] -
                          theGLContext->matrix_stack[kMatrixModelview]);
}

// Applies a column-major matrix to a point (w = 1).
Vector3 apply(const std::vector<float>& m, Vector3 p) { return map_point(m.data(), p); }

using SceneStateTest = SceneTest;

// The cone angle is fov + 5 degrees with a ceiling of 89. 84 gives exactly 89 and still goes
// through the division; 84.5 would give 89.5 and takes the fixed angle in radians instead. The
// comparisons are exact, so the order of float and double steps matters.
TEST_F(SceneStateTest, ViewConeWidensByFiveDegreesUpTo89) {
  scene_->begin_3d(1, 100, 84.0f);
  EXPECT_EQ(scene_->view_cone_tan, static_cast<float>(std::tan(static_cast<double>(89.0f / 57.29578f))));
  scene_->begin_3d(1, 100, 84.5f);
  EXPECT_EQ(scene_->view_cone_tan, static_cast<float>(std::tan(1.5533430576324463)));
  // Proves that the limited and unlimited tangents differ as floats, without which the check above
  // could not tell whether the limit was applied.
  EXPECT_NE(static_cast<float>(std::tan(1.5533430576324463)),
            static_cast<float>(std::tan(static_cast<double>(89.5f / 57.29578f))));
  // The projection uses fov itself: 2n / (t - b) = 1 / tan(42.25 degrees).
  const std::vector<float> p = matrix_of(GL_PROJECTION_MATRIX);
  EXPECT_NEAR(p[5], 1.0 / std::tan(84.5 * M_PI / 360.0), 1e-5);
  // The x scale is the y scale times height over width, here 240 / 320.
  EXPECT_NEAR(p[0], p[5] * 240.0 / 320.0, 1e-5);
  // An entry of -1 makes w equal to -z, which marks the matrix as a perspective one.
  EXPECT_EQ(p[11], -1.0f);
  EXPECT_EQ(scene_->near_plane, 1.0f);
  EXPECT_EQ(scene_->far_plane, 100.0f);
}

TEST_F(SceneStateTest, NegativeFovIsOrthographicAndZeroLeavesTheIdentity) {
  scene_->begin_3d(1, 100, -60.0f);
  std::vector<float> p = matrix_of(GL_PROJECTION_MATRIX);
  // The size of the angle sets half the height of the box at the far plane: 100 * tan(30 degrees)
  // = 57.7. The y scale is its inverse, and x is divided further by the 4:3 aspect.
  const double h = 100.0 * std::tan(30.0 * M_PI / 180.0);
  EXPECT_NEAR(p[5], 1.0 / h, 1e-6);
  EXPECT_NEAR(p[0], 1.0 / (h * 320.0 / 240.0), 1e-6);
  EXPECT_EQ(p[11], 0.0f);
  EXPECT_EQ(p[15], 1.0f);
  // A negative fov gets the widest cone, the 89 degree limit, and not -60 + 5.
  EXPECT_EQ(scene_->view_cone_tan, std::tan(1.5533430576324463f));

  // With fov 0 no projection is multiplied in, so the diagonal ones of the identity remain.
  scene_->begin_3d(1, 100, 0.0f);
  p = matrix_of(GL_PROJECTION_MATRIX);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(p[k], k % 5 == 0 ? 1.0f : 0.0f) << k;
}

// The settings count y from the top and the renderer from the bottom: 240 - 20 - 80 = 140. The
// other three values pass through unchanged.
TEST_F(SceneStateTest, ViewportComesFromTheGraphicsObjectCountedFromTheBottom) {
  graphics_->settings.viewport_x = 10;
  graphics_->settings.viewport_y = 20;
  graphics_->settings.viewport_w = 100;
  graphics_->settings.viewport_h = 80;
  scene_->begin_3d(1, 100, 60);
  int v[4] = {};
  glGetIntegerv(GL_VIEWPORT, v);
  EXPECT_EQ(v[0], 10);
  EXPECT_EQ(v[1], 140);
  EXPECT_EQ(v[2], 100);
  EXPECT_EQ(v[3], 80);
}

// Every field that begin_3d should reset is first given another value, so a reset that went
// missing would not pass unnoticed.
TEST_F(SceneStateTest, BeginLeavesCullingOffAndResetsTheFrameState) {
  graphics_->colour_scale = 0.5f;
  scene_->special_light_flag = 1;
  scene_->special_light.on = 1;
  scene_->use_normals = 1;
  scene_->set_texture_offset(0.25f, 0.5f);
  // This also switches the renderer's culling on and its front face to clockwise, so begin_3d has
  // to undo both there as well as in cull_mode.
  scene_->set_cull_mode(1);
  scene_->begin_3d(2, 50, 60);
  EXPECT_EQ(scene_->special_light_flag, 0);
  EXPECT_EQ(scene_->special_light.on, 0);
  EXPECT_EQ(scene_->use_normals, 0);
  EXPECT_EQ(scene_->texture_offset_u, 0.0f);
  EXPECT_EQ(scene_->texture_offset_v, 0.0f);
  EXPECT_EQ(scene_->cull_mode, 0);
  EXPECT_EQ(scene_->camera_up[1], 1.0f);
  GLContext* c = theGLContext;
  EXPECT_EQ(c->culling_on, 0);
  EXPECT_EQ(c->front_face, 0);
  EXPECT_EQ(c->depth_test_enabled, 1);
  EXPECT_EQ(c->lighting_on, 0);
  EXPECT_EQ(c->color_material_on, 1);
  EXPECT_EQ(c->texturing_on, 0);
  EXPECT_EQ(c->shade_model, static_cast<GLenum>(GL_SMOOTH));
  // The context keeps colours as fixed-point numbers, hence the conversion and the tolerance. The
  // 0.5 is the colour scale set above, applied to alpha too.
  EXPECT_NEAR(sll_to_double(c->current_color.x), 0.5, 1e-6);
  EXPECT_NEAR(sll_to_double(c->current_color.w), 0.5, 1e-6);
  EXPECT_EQ(graphics_->bound_sprite_a, -1);
  // The saved view starts as the identity, so it is usable before setup_camera has stored a real
  // one.
  for (int k = 0; k < 16; ++k) EXPECT_EQ(scene_->saved_modelview[k], k % 5 == 0 ? 1.0f : 0.0f);
}

// The sign selects which winding is the front, and 0 turns culling off.
TEST_F(SceneStateTest, CullModes) {
  GLContext* c = theGLContext;
  scene_->set_cull_mode(1);
  EXPECT_EQ(c->culling_on, 1);
  EXPECT_EQ(c->front_face, 1);  // clockwise
  scene_->set_cull_mode(-1);
  EXPECT_EQ(c->culling_on, 1);
  EXPECT_EQ(c->front_face, 0);
  scene_->set_cull_mode(0);
  EXPECT_EQ(c->culling_on, 0);
  // A value other than -1, 0 or 1 is remembered but sends nothing, so the renderer keeps the state
  // of the call before, here culling off.
  const std::vector<std::string> ops = submitted_ops([&] { scene_->set_cull_mode(7); });
  EXPECT_TRUE(ops.empty());
  EXPECT_EQ(scene_->cull_mode, 7);
  EXPECT_EQ(c->culling_on, 0);
}

// fog_settings works out the values from its arguments alone, the last two being the near and far
// planes. The set_fog calls at the end check what is then sent.
TEST_F(SceneStateTest, FogCases) {
  scene_->begin_3d(2, 50, 60);
  // The all-ones colour is the request to switch fog off.
  FogSettings f = fog_settings(0xFFFFFFFFu, 0, 1, 2, 2, 50);
  EXPECT_FALSE(f.on);
  // Start and end both 0 mean the whole depth range, so near 2 and far 50 are used. The colour has
  // red in its low byte: 0x00FF8000 gives red 0, green 128 / 255, blue 1 and alpha 0.
  f = fog_settings(0x00FF8000u, 0, 0, 0, 2, 50);
  EXPECT_TRUE(f.on);
  EXPECT_EQ(f.mode, 9729.0f);
  EXPECT_EQ(f.start, 2.0f);
  EXPECT_EQ(f.end, 50.0f);
  EXPECT_EQ(f.colour[0], 0.0f);
  EXPECT_EQ(f.colour[1], 128.0f / 255.0f);
  EXPECT_EQ(f.colour[2], 1.0f);
  EXPECT_EQ(f.colour[3], 0.0f);
  // One non-zero distance is enough for both to be taken as given, so a start of 0 stays 0.
  f = fog_settings(0, 0, 0, 5, 2, 50);
  EXPECT_EQ(f.start, 0.0f);
  EXPECT_EQ(f.end, 5.0f);
  // In this mode the third argument is a density and no longer a start distance.
  f = fog_settings(0, 1, 0.25f, 0, 2, 50);
  EXPECT_EQ(f.mode, 2048.0f);
  EXPECT_EQ(f.density, 0.25f);
  // Only the capability switch reaches the renderer.
  EXPECT_EQ(submitted_ops([&] { scene_->set_fog(0xFFFFFFFFu, 0, 0, 0); }),
            std::vector<std::string>{"glEnableDisable \"2912 0\""});
  EXPECT_EQ(submitted_ops([&] { scene_->set_fog(0, 0, 0, 0); }),
            std::vector<std::string>{"glEnableDisable \"2912 1\""});
}

// Each renderer call multiplies on the right, so the call made last acts on a point first. Sending
// R2 before R1 therefore lets R1, the first one added, turn the point first.
TEST_F(SceneStateTest, RotationsReplayLastAddedFirstSoTheFirstActsFirst) {
  TransformLevel& level = scene_->levels[0];
  // Must come before the level is filled in, because setup_camera resets level 0.
  scene_->setup_camera(0, 0, 0, 0, 0, -1);
  level.rotations[0] = {90, 0, 0, 1};  // R1: x toward y
  level.rotations[1] = {90, 1, 0, 0};  // R2: y toward z
  level.rotation_count = 2;
  level.translation[0] = 5;
  // Clears the view from the matrix, so the point below shows the replayed transforms alone.
  glLoadIdentity();
  const std::vector<std::string> ops = submitted_ops([&] { scene_->replay_transforms(); });
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(ops[0].rfind("glTranslate", 0), 0u);
  EXPECT_EQ(ops[1], "glRotate \"90 1 0 0\"");
  EXPECT_EQ(ops[2], "glRotate \"90 0 0 1\"");
  EXPECT_EQ(ops[3], "glScale \"1 1 1\"");
  // R1 takes (1, 0, 0) to (0, 1, 0), R2 takes that to (0, 0, 1), and the translation moves it to
  // (5, 0, 1). With the rotations swapped the point would end at (5, 1, 0).
  const Vector3 p = apply(matrix_of(GL_MODELVIEW_MATRIX), {1, 0, 0});
  EXPECT_NEAR(p.x, 5.0, 1e-6);
  EXPECT_NEAR(p.y, 0.0, 1e-6);
  EXPECT_NEAR(p.z, 1.0, 1e-6);
}

TEST_F(SceneStateTest, MatricesComeBeforeTheTranslationAndOuterLevelsFirst) {
  scene_->setup_camera(0, 0, 0, 0, 0, -1);
  TransformLevel& outer = scene_->levels[0];
  const float doubling[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  std::copy(doubling, doubling + 16, outer.matrices[0]);
  outer.matrix_count = 1;
  outer.translation[1] = 1;
  // The push has to precede the next line, since it resets the level it opens.
  scene_->push_transform();
  scene_->levels[1].translation[0] = 3;
  glLoadIdentity();
  scene_->replay_transforms();
  // Inner translation, then the outer level: translated by (0, 1, 0), then doubled.
  const Vector3 p = apply(matrix_of(GL_MODELVIEW_MATRIX), {0, 0, 0});
  EXPECT_NEAR(p.x, 6.0, 1e-6);
  EXPECT_NEAR(p.y, 2.0, 1e-6);
}

// Level 0 is filled with leftovers and two levels are pushed, so that setup_camera has something
// to clear in the scene and on the renderer's stack.
TEST_F(SceneStateTest, SetupCameraResetsLevelZeroAndDropsTheOthers) {
  scene_->begin_3d(1, 100, 60);
  scene_->levels[0].rotation_count = 3;
  scene_->levels[0].matrix_count = 2;
  scene_->levels[0].scale[0] = 4;
  scene_->levels[0].translation[2] = 9;
  scene_->push_transform();
  scene_->push_transform();
  // Confirms that the pushes reached the renderer; otherwise a depth of 0 afterwards would prove
  // nothing.
  ASSERT_EQ(modelview_depth(), 2);
  scene_->setup_camera(0, 0, 10, 0, 0, 0);
  const TransformLevel& level = scene_->levels[0];
  EXPECT_EQ(scene_->depth, 0);
  EXPECT_EQ(modelview_depth(), 0);
  EXPECT_EQ(level.rotation_count, 0);
  EXPECT_EQ(level.matrix_count, 0);
  EXPECT_EQ(level.scale[0], 1.0f);
  EXPECT_EQ(level.scale[2], 1.0f);
  EXPECT_EQ(level.translation[2], 0.0f);
  EXPECT_EQ(scene_->camera_eye[2], 10.0f);
  // The view matrix looks down -z from (0, 0, 10).
  const std::vector<float> m = matrix_of(GL_MODELVIEW_MATRIX);
  // The saved copy must match the renderer's matrix exactly, since draw_axes loads it later in
  // place of the current one.
  EXPECT_EQ(std::vector<float>(scene_->saved_modelview, scene_->saved_modelview + 16), m);
  // The world origin lies 10 units ahead of the eye, which is z = -10 in view space. The next
  // checks show that x and y are not mirrored.
  const Vector3 p = apply(m, {0, 0, 0});
  EXPECT_NEAR(p.z, -10.0, 1e-6);
  EXPECT_NEAR(apply(m, {1, 2, 0}).x, 1.0, 1e-6);
  EXPECT_NEAR(apply(m, {1, 2, 0}).y, 2.0, 1e-6);
}

TEST_F(SceneStateTest, CameraUpAndAZeroLengthViewAreUsedAsTheyAre) {
  scene_->begin_3d(1, 100, 60);
  scene_->set_camera_up(1, 0, 0);
  scene_->setup_camera(0, 0, 10, 0, 0, 0);
  std::vector<float> m = matrix_of(GL_MODELVIEW_MATRIX);
  EXPECT_NEAR(apply(m, {1, 0, 0}).y, 1.0, 1e-6);  // world x is up on the screen
  // Eye and target coincide, so the view direction has length zero. The result must be exact
  // zeros, not the NaN that dividing by that length would give.
  scene_->setup_camera(3, 3, 3, 3, 3, 3);
  m = matrix_of(GL_MODELVIEW_MATRIX);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(m[k], 0.0f) << k;  // zero rows
}

// There are 16 levels, 0 to 15, so pushes 16 to 20 are ignored. They must be ignored on both
// stacks, or the scene's depth and the renderer's would drift apart and later pops would restore
// the wrong matrix.
TEST_F(SceneStateTest, TwentyPushesKeepDepth15OnBothStacks) {
  scene_->begin_3d(1, 100, 60);
  for (int k = 0; k < 20; ++k) scene_->push_transform();
  EXPECT_EQ(scene_->depth, 15);
  EXPECT_EQ(modelview_depth(), 15);
  const std::vector<std::string> ops = submitted_ops([&] { scene_->push_transform(); });
  EXPECT_TRUE(ops.empty());
  // Twenty pops meet fifteen pushed levels; the five left over must stop at depth 0 and send
  // nothing.
  for (int k = 0; k < 20; ++k) scene_->pop_transform();
  EXPECT_EQ(scene_->depth, 0);
  EXPECT_EQ(modelview_depth(), 0);
  EXPECT_TRUE(submitted_ops([&] { scene_->pop_transform(); }).empty());
  // begin_3d drops pushed levels with one pop each.
  scene_->push_transform();
  scene_->push_transform();
  const std::vector<std::string> begin = submitted_ops([&] { scene_->begin_3d(1, 100, 60); });
  EXPECT_EQ(count_ops(begin, "glPopMatrix"), 2);
  EXPECT_EQ(modelview_depth(), 0);
}

TEST_F(SceneStateTest, PushResetsTheNewLevel) {
  // Leftovers are written into level 1 before it is opened. A scale of 0 that survived the push
  // would flatten whatever is drawn under it.
  scene_->levels[1].rotation_count = 5;
  scene_->levels[1].scale[1] = 0;
  scene_->push_transform();
  EXPECT_EQ(scene_->levels[1].rotation_count, 0);
  EXPECT_EQ(scene_->levels[1].scale[1], 1.0f);
}

// Lighting, texturing and a pushed level moved by 100 are set up first, so that drawing the axes
// has state to disturb and put back.
TEST_F(SceneStateTest, AxesIgnoreTheTransformStackAndRestoreState) {
  scene_->begin_3d(1, 100, 60);
  scene_->setup_camera(0, 0, 10, 0, 0, 0);
  scene_->light_mask = 1;
  glEnable(GL_LIGHTING);
  // Set together with the texture switch below, so that the graphics object's record and the
  // renderer agree that a sprite is bound.
  graphics_->bound_sprite_a = 3;
  glEnable(GL_TEXTURE_2D);
  scene_->push_transform();
  scene_->levels[1].translation[0] = 100;
  const std::vector<std::string> ops = submitted_ops([&] { scene_->draw_axes(1, 2, 3); });
  // The saved camera matrix is loaded over the current one, which is why the translation by 100
  // has no effect on the axes.
  EXPECT_EQ(count_ops(ops, "glLoadMatrix"), 1);
  EXPECT_EQ(count_ops(ops, "glBegin \"3\""), 3);
  EXPECT_EQ(count_ops(ops, "glVertex"), 24);
  EXPECT_EQ(count_ops(ops, "glScale \"20 20 20\""), 1);
  EXPECT_EQ(count_ops(ops, "glTranslate \"1 2 3\""), 1);
  EXPECT_EQ(theGLContext->lighting_on, 1);
  EXPECT_EQ(theGLContext->texturing_on, 1);
  // Colour material is not restored like the other two: begin_3d had it on, and it is off after
  // the axes.
  EXPECT_EQ(theGLContext->color_material_on, 0);
  // The level pushed by the test is still there, so the drawing's own pushes and pops balance.
  EXPECT_EQ(modelview_depth(), 1);
}

TEST_F(SceneStateTest, LineAndPointDrawUnderTheCurrentMatrixWithTheirColour) {
  scene_->begin_3d(1, 100, 60);
  graphics_->colour_scale = 0.75f;
  const float a[3] = {0, 0, 0}, b[3] = {1, 1, 0};
  std::vector<std::string> ops = submitted_ops([&] { scene_->draw_line_3d(a, b, 0x0000FF, 3.0f); });
  EXPECT_EQ(count_ops(ops, "glBegin \"1\""), 1);
  EXPECT_EQ(count_ops(ops, "glVertex"), 2);
  // The text has no closing quote because the operation carries further numbers after the colour;
  // its opening part is enough to match.
  EXPECT_EQ(count_ops(ops, "glColor \"1 0 0 1"), 1);
  EXPECT_EQ(count_ops(ops, "glEnableDisable \"2896"), 0);  // no light on: lighting untouched
  // The line's own green is 0, so 0.75 here shows that the colour scale was put back after
  // drawing.
  EXPECT_NEAR(sll_to_double(theGLContext->current_color.y), 0.75, 1e-6);
  ops = submitted_ops([&] { scene_->draw_point_3d(b, 0x00FF00, 4.0f); });
  EXPECT_EQ(count_ops(ops, "glBegin \"0\""), 1);
  EXPECT_EQ(count_ops(ops, "glColor \"0 1 0 1"), 1);
  EXPECT_EQ(theGLContext->color_material_on, 0);
}

}  // namespace
