// Scene state of the object store: the projection of a 3D frame, the camera,
// the program's transform stack, fog, culling, the texture offset and the
// debug drawings.
#include <cmath>

#include "engine3d/object_store.h"
#include "engine3d/scene_graphics.h"
#include "fixelgl/gl.h"

namespace {

// Turns degrees into radians by division, for std::tan in begin_3d.
constexpr float kDegreesPerRadian = 57.29578f;
// 89 degrees: the widest view-cone angle.
constexpr double kWidestCone = 1.5533430576324463;
// GL_LINEAR and GL_EXP as floats, since the mode goes to glFogf.
constexpr float kLinearFog = 9729.0f;
constexpr float kExponentialFog = 2048.0f;

// tan x for the half-height, as a polynomial in x.
float tangent_polynomial(float x) {
  // Evaluated from the innermost term outwards in powers of x squared, which leaves tan's odd
  // powers. For x = 0.5236 (30 degrees) it gives about 0.5774.
  const float x2 = x * x;
  return x * (1 + x2 * (0.3333314f + x2 * (0.1333924f + x2 * (0.05337406f +
                                                                 x2 * (0.02456509f +
                                                                       x2 * (0.002900525f + x2 * 0.009516809f))))));
}

// Makes a level an identity transform. The old matrices and rotations stay in their arrays,
// because replay_transforms reads no further than the two counts.
void reset_level(TransformLevel& level) {
  level.matrix_count = 0;
  level.rotation_count = 0;
  level.scale[0] = level.scale[1] = level.scale[2] = 1.0f;
  level.translation[0] = level.translation[1] = level.translation[2] = 0.0f;
}

// One strip draws a whole arrow: the shaft, then from the tip two triangles in planes at right
// angles, each ending at the tip again.
void arrow(float r, float g, float b, const float (&points)[8][3]) {
  glColor3f(r, g, b);
  glBegin(GL_LINE_STRIP);
  for (const float* p : points) glVertex3f(p[0], p[1], p[2]);
  glEnd();
}

}  // namespace

// Starts a 3D frame by setting the projection and the GL state that drawing builds on. It also
// resets the camera's up vector, fog, culling and texture offset, so the program's own settings
// for these must follow this call.
void Rainbows3D::begin_3d(float near_value, float far_value, float fov) {
  if (special_light_flag) special_light_flag = 0;

  // The cone is 5 degrees wider than fov and stops at 89, short of the pole of the tangent at 90.
  // A fov of 60 gives tan 65 = 2.14; one above 84 gives about 57.3.
  const float widened = fov + 5.0f;
  const double angle = widened > 89.0f ? kWidestCone : static_cast<double>(widened / kDegreesPerRadian);
  view_cone_tan = static_cast<float>(std::tan(angle));

  far_plane = far_value;
  near_plane = near_value;
  camera_up[0] = 0.0f;
  camera_up[1] = 1.0f;
  camera_up[2] = 0.0f;

  const SceneViewport v = scene_viewport(graphics);
  // GL counts y from the bottom, the viewport from the top: on a screen 240 high, a viewport with
  // y 20 and height 100 starts at 240 - 100 - 20 = 120.
  glViewport(v.x, v.screen_height - v.h - v.y, v.w, v.h);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  const float aspect = static_cast<float>(v.w) / static_cast<float>(v.h);
  // Half of fov in radians, with the sign of a negative fov dropped. For 60 and for -60 x is
  // 0.5236.
  const float x = fov > 0.0f ? fov * 3.1415927f / 360.0f : fov * -3.1415927f / 360.0f;
  float h = near_value * tangent_polynomial(x);
  if (fov > 0.0f) {
    glFrustum(-aspect * h, aspect * h, -h, h, near_value, far_value);
  } else {
    // A zero or negative fov selects a parallel projection, whose half-height is 100 times the
    // perspective one: fov -60 with near 1 gives about 57.7.
    h = h * 100.0f;
    glOrtho(-aspect * h, aspect * h, -h, h, near_value, far_value);
    // The tangent computed above came from fov + 5, which can be negative here, so the widest cone
    // replaces it.
    view_cone_tan = std::tan(static_cast<float>(kWidestCone));
  }
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();

  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glEnable(GL_CULL_FACE);
  glFrontFace(GL_CCW);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0.0f);
  scene_restore_colour(graphics);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  for (int cap : {GL_FOG, GL_LINE_SMOOTH, GL_POINT_SMOOTH, GL_POLYGON_SMOOTH, GL_STENCIL_TEST,
                  GL_POLYGON_OFFSET_POINT, GL_AUTO_NORMAL, GL_NORMALIZE, GL_LIGHTING})
    glDisable(cap);
  glShadeModel(GL_SMOOTH);
  glEnable(GL_COLOR_MATERIAL);
  glEnable(GL_DITHER);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);

  // The modelview matrix has just been set to identity, so draw_axes works from identity until
  // setup_camera stores the camera.
  glGetFloatv(GL_MODELVIEW_MATRIX, saved_modelview);

  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  cull_mode = 0;
  glDisable(GL_CULL_FACE);

  texture_offset_u = 0.0f;
  texture_offset_v = 0.0f;
  special_light.on = 0;
  use_normals = 0;

  while (depth > 0) {
    --depth;
    glPopMatrix();
  }
  scene_bind_textures(graphics, -1, -1, nullptr);
}

void Rainbows3D::clear_depth() { glClear(GL_DEPTH_BUFFER_BIT); }

// Turns the program's fog arguments into a record without touching the renderer. The colour
// 0xFFFFFFFF means no fog and returns the defaults, with on false. For exponential fog a is the
// density and b is unused; for linear fog they are the start and end distances.
FogSettings fog_settings(uint32_t colour, int32_t exponential, float a, float b, float near_value,
                         float far_value) {
  FogSettings f;
  if (colour == 0xFFFFFFFFu) return f;
  f.on = true;
  f.exponential = exponential != 0;
  f.mode = f.exponential ? kExponentialFog : kLinearFog;
  if (f.exponential) {
    f.density = a;
  } else {
    // Only when both are 0 does the fog span the whole depth range. With a = 0 and b = 500 it runs
    // from 0 to 500 as given.
    if (a == 0.0f && b == 0.0f) {
      a = near_value;
      b = far_value;
    }
    f.start = a;
    f.end = b;
  }
  scene_colour_of(colour, f.colour);
  f.colour[3] = 0.0f;
  return f;
}

// The planes come from the last begin_3d, which also turns fog off, so fog is set after it in each
// frame.
void Rainbows3D::set_fog(uint32_t colour, int32_t exponential, float a, float b) {
  const FogSettings f = fog_settings(colour, exponential, a, b, near_plane, far_plane);
  if (!f.on) {
    glDisable(GL_FOG);
    return;
  }
  glEnable(GL_FOG);
  glFogf(GL_FOG_MODE, f.mode);
  if (f.exponential) {
    glFogf(GL_FOG_DENSITY, f.density);
  } else {
    glFogf(GL_FOG_START, f.start);
    glFogf(GL_FOG_END, f.end);
  }
  glFogfv(GL_FOG_COLOR, f.colour);
}

// Multiplies the open levels onto the current matrix, outermost first. GL applies the last call to
// a vertex first, so within a level a vertex is scaled, rotated, translated and then put through
// the level's matrices.
void Rainbows3D::replay_transforms() {
  if (depth < 0) return;
  for (int32_t i = 0; i <= depth && i < kTransformLevels; ++i) {
    const TransformLevel& level = levels[i];
    for (int32_t k = 0; k < level.matrix_count && k < kLevelEntries; ++k) glMultMatrixf(level.matrices[k]);
    glTranslatef(level.translation[0], level.translation[1], level.translation[2]);
    // Runs backwards so that the rotation added first acts on a vertex first: with two entries,
    // rotation 1 is issued, then rotation 0. The bound keeps the index inside the array.
    for (int32_t k = level.rotation_count < kLevelEntries ? level.rotation_count : kLevelEntries; k-- > 0;) {
      const TransformRotation& r = level.rotations[k];
      glRotatef(r.angle, r.x, r.y, r.z);
    }
    glScalef(level.scale[0], level.scale[1], level.scale[2]);
  }
}

void Rainbows3D::set_texture_offset(float u, float v) {
  texture_offset_u = u;
  texture_offset_v = v;
}

// Mode 1 makes clockwise faces the front, -1 counter-clockwise ones, and 0 stops culling. Another
// value is stored but leaves the GL state alone.
void Rainbows3D::set_cull_mode(int8_t mode) {
  cull_mode = mode;
  if (mode == 0) {
    glDisable(GL_CULL_FACE);
  } else if (mode == 1) {
    glFrontFace(GL_CW);
    glEnable(GL_CULL_FACE);
  } else if (mode == -1) {
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
  }
}

void Rainbows3D::look_at(float eye_x, float eye_y, float eye_z, float target_x, float target_y, float target_z,
                         float up_x, float up_y, float up_z) {
  // F points from the target back to the eye, because a GL camera looks along its negative z axis.
  // S is the camera's right and U its true up, so the up vector given need not be at right angles
  // to the view.
  Vector3 F{eye_x - target_x, eye_y - target_y, eye_z - target_z};
  const float f = length(F);
  // A zero vector is left as it is instead of being divided by zero; the same holds for S and U.
  if (f != 0.0f) F = {F.x / f, F.y / f, F.z / f};
  Vector3 S = cross({up_x, up_y, up_z}, F);
  Vector3 U = cross(F, S);
  const float s = length(S);
  if (s != 0.0f) S = {S.x / s, S.y / s, S.z / s};
  const float u = length(U);
  if (u != 0.0f) U = {U.x / u, U.y / u, U.z / u};
  // The axes form the rows of the rotation, written here in column order. The translation follows,
  // so a vertex is first moved relative to the eye and then turned.
  const float m[16] = {S.x, U.x, F.x, 0, S.y, U.y, F.y, 0, S.z, U.z, F.z, 0, 0, 0, 0, 1};
  glMultMatrixf(m);
  glTranslatef(-eye_x, -eye_y, -eye_z);
}

void Rainbows3D::set_camera_up(float x, float y, float z) {
  camera_up[0] = x;
  camera_up[1] = y;
  camera_up[2] = z;
}

// Reads camera_up, so set_camera_up must come before this call and after begin_3d, which resets it
// to 0, 1, 0.
void Rainbows3D::setup_camera(float eye_x, float eye_y, float eye_z, float target_x, float target_y,
                              float target_z) {
  camera_eye[0] = eye_x;
  camera_eye[1] = eye_y;
  camera_eye[2] = eye_z;
  camera_target[0] = target_x;
  camera_target[1] = target_y;
  camera_target[2] = target_z;
  // The levels go first, so that the camera lands in the stack's base entry
  // and stays the modelview matrix after the call.
  while (depth > 0) {
    --depth;
    glPopMatrix();
  }
  glLoadIdentity();
  look_at(eye_x, eye_y, eye_z, target_x, target_y, target_z, camera_up[0], camera_up[1], camera_up[2]);
  glGetFloatv(GL_MODELVIEW_MATRIX, saved_modelview);
  // The camera replaces what the base level held, so a later replay starts from an identity level
  // 0.
  reset_level(levels[0]);
}

void Rainbows3D::push_transform() {
  // The 16th level is the last: a push there is dropped, so depth and the
  // renderer's stack stay in step.
  if (depth >= kTransformLevels - 1 || depth < 0) return;
  ++depth;
  // The new level starts as identity and does not copy its parent, since replay_transforms
  // multiplies the parents in as well.
  reset_level(levels[depth]);
  glPushMatrix();
}

void Rainbows3D::pop_transform() {
  // Level 0 has no matching glPushMatrix, so it is never popped.
  if (depth <= 0) return;
  --depth;
  glPopMatrix();
}

void Rainbows3D::draw_axes(float x, float y, float z) {
  static const float kRed[8][3] = {{0, 0, 0},     {1, 0, 0},        {0.75f, 0.25f, 0}, {0.75f, -0.25f, 0},
                                   {1, 0, 0},     {0.75f, 0, 0.25f}, {0.75f, 0, -0.25f}, {1, 0, 0}};
  static const float kGreen[8][3] = {{0, 0, 0},     {0, 1, 0},         {0, 0.75f, 0.25f}, {0, 0.75f, -0.25f},
                                     {0, 1, 0},     {0.25f, 0.75f, 0}, {-0.25f, 0.75f, 0}, {0, 1, 0}};
  static const float kBlue[8][3] = {{0, 0, 0},     {0, 0, 1},         {0.25f, 0, 0.75f}, {-0.25f, 0, 0.75f},
                                    {0, 0, 1},     {0, 0.25f, 0.75f}, {0, -0.25f, 0.75f}, {0, 0, 1}};
  // Read before texturing is switched off, so that it is switched back on only if a texture is
  // bound.
  const bool textured = scene_bound_texture(graphics) >= 0;
  glPushMatrix();
  // The saved camera matrix replaces the program's transforms, so x, y and z are world
  // coordinates; the pop at the end brings the transforms back.
  glLoadMatrixf(saved_modelview);
  glEnable(GL_COLOR_MATERIAL);
  glEnable(GL_LINE_SMOOTH);
  if (textured) glDisable(GL_TEXTURE_2D);
  if (light_mask != 0) glDisable(GL_LIGHTING);
  glTranslatef(x, y, z);
  // The arrows are modelled 1 unit long and drawn 20 units long.
  glScalef(20.0f, 20.0f, 20.0f);
  arrow(1, 0, 0, kRed);
  arrow(0, 1, 0, kGreen);
  arrow(0, 0, 1, kBlue);
  if (light_mask != 0) glEnable(GL_LIGHTING);
  glDisable(GL_LINE_SMOOTH);
  glDisable(GL_COLOR_MATERIAL);
  if (textured) glEnable(GL_TEXTURE_2D);
  scene_restore_colour(graphics);
  glPopMatrix();
}

// Unlike draw_axes this keeps the current modelview matrix, so the end points go through whatever
// transform is in force. Lighting and texturing are off meanwhile, which leaves the line its plain
// colour.
void Rainbows3D::draw_line_3d(const float p1[3], const float p2[3], RgbColour colour, float width) {
  const bool textured = scene_bound_texture(graphics) >= 0;
  float rgb[3];
  scene_colour_of(colour, rgb);
  glPushMatrix();
  glEnable(GL_COLOR_MATERIAL);
  glColor3f(rgb[0], rgb[1], rgb[2]);
  glEnable(GL_LINE_SMOOTH);
  if (light_mask != 0) glDisable(GL_LIGHTING);
  if (textured) glDisable(GL_TEXTURE_2D);
  glLineWidth(width);
  glBegin(GL_LINES);
  glVertex3f(p1[0], p1[1], p1[2]);
  glVertex3f(p2[0], p2[1], p2[2]);
  glEnd();
  // Width goes back to GL's default of 1, not to the value before the call.
  glLineWidth(1.0f);
  glDisable(GL_LINE_SMOOTH);
  glDisable(GL_COLOR_MATERIAL);
  if (light_mask != 0) glEnable(GL_LIGHTING);
  if (textured) glEnable(GL_TEXTURE_2D);
  scene_restore_colour(graphics);
  glPopMatrix();
}

void Rainbows3D::draw_point_3d(const float p[3], RgbColour colour, float size) {
  const bool textured = scene_bound_texture(graphics) >= 0;
  float rgb[3];
  scene_colour_of(colour, rgb);
  glPushMatrix();
  glEnable(GL_COLOR_MATERIAL);
  glColor3f(rgb[0], rgb[1], rgb[2]);
  glEnable(GL_POINT_SMOOTH);
  if (textured) glDisable(GL_TEXTURE_2D);
  glPointSize(size);
  glBegin(GL_POINTS);
  glVertex3f(p[0], p[1], p[2]);
  glEnd();
  glPointSize(1.0f);
  glDisable(GL_POINT_SMOOTH);
  if (textured) glEnable(GL_TEXTURE_2D);
  scene_restore_colour(graphics);
  glDisable(GL_COLOR_MATERIAL);
  glPopMatrix();
}

void Rainbows3D::set_byte_table(const uint8_t* table, int32_t n) {
  (void)table;
  (void)n;
}

// Writes the slot's first mesh only, even if it holds several. A number outside the slots or a
// slot without meshes gives 0; otherwise the result is that of save_binary.
int32_t Rainbows3D::save_object(const char* file, int32_t n) {
  if (n < 0 || n >= kObjectSlotCount) return 0;
  const ObjectSlot& slot = slots[n];
  if (slot.meshes.count <= 0) return 0;
  return slot.meshes.items[0].save_binary(file);
}
