/*
 * Turns the program's 3D commands, whose arguments are Numbers, into calls on the scene object
 * with floats and integers. Commands that need the scene do nothing, or return 0, while none
 * exists. The texture numbers and the cull mode are also remembered here, so that later draws can
 * bind or restore them, and begin_3d_command resets them at the start of a frame. Transform
 * commands edit the current level of the scene's stack, and the collision commands hand their
 * shape to the scene and, with theDebugReport set, also draw it.
 */
#include "engine3d/commands_3d.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "engine3d/collision.h"
#include "engine3d/object_store.h"
#include "engine3d/scene_graphics.h"
#include "media/commands_2d.h"
#include "media/graphics.h"
#include "media/media_path.h"
#include "runtime/runtime_error.h"
#include "runtime/string_ops.h"

// Points at memory owned by whoever passed the address to set_texture_id_list; null when there is
// no list.
int32_t* theTextureIdList = nullptr;
// Texture numbers as last asked for, -1 for none. They are kept unreduced, even when out of range,
// because remembered_texture_drawable has to recognise such a number.
int32_t theBoundTextureA = -1;
int32_t theBoundTextureB = -1;
// The mode last chosen by command, as -1, 0 or 1; draw_billboard_command goes back to it after its
// own change.
int32_t theCullMode = 0;

namespace {

float to_float(Number v) { return static_cast<float>(v); }
int32_t to_int(Number v) { return number_to_int(v); }
uint32_t to_uint(Number v) { return number_to_unsigned(v); }

// Null while there is no 3D scene, so callers test it before use.
Rainbows3D* scene() { return theGraphics3D; }

// A sprite number the graphics object can bind: -1 for one outside its tables.
int32_t bindable_sprite(int32_t n) { return n < kSpriteCount ? n : -1; }

// Binds the remembered numbers after turning any beyond the sprite tables into -1; the remembered
// values themselves stay as they are.
void bind_remembered_textures() {
  scene_bind_textures(theGraphics, bindable_sprite(theBoundTextureA), bindable_sprite(theBoundTextureB), nullptr);
}

// A sprite outside the tables as the texture of an object that uses the
// remembered sprite (any but a world object, which binds its own) draws nothing.
bool remembered_texture_drawable(int32_t n) {
  if (theBoundTextureA < kSpriteCount) return true;
  return n >= 0 && n < kObjectSlotCount && scene()->slots[n].world != 0;
}

// The level that the transform commands edit, or null when there is no scene or the depth is
// outside the stack, which makes those commands do nothing. Do not keep the pointer across a push
// or pop, as it refers to the level at the present depth.
TransformLevel* current_level() {
  Rainbows3D* s = scene();
  if (s == nullptr || s->depth < 0 || s->depth >= kTransformLevels) return nullptr;
  return &s->levels[s->depth];
}

// Null covers a missing scene, a slot number out of range and a slot without meshes, so callers
// need a single test.
const ObjectSlot* slot_with_meshes(Number n) {
  const int32_t i = to_int(n);
  if (scene() == nullptr || i < 0 || i >= kObjectSlotCount) return nullptr;
  const ObjectSlot& slot = scene()->slots[i];
  return slot.meshes.count > 0 ? &slot : nullptr;
}

// Render vertices of frame f of a mesh; 0 for a frame that does not exist.
int32_t frame_vertex_count(const MeshObject& mesh, int32_t f) {
  if (f < 0 || f >= mesh.frames.count) return 0;
  return mesh.frames.items[f].render_vertices.count;
}

}  // namespace

// Keeps line widths and point sizes within 1..512: 0.2 becomes 1 and 600 becomes 512.
float clamp_width(Number w) {
  if (w < 1) return 1.0f;
  if (w > 512) return 512.0f;
  return static_cast<float>(w);
}

// Only the address is stored, so the caller must keep the list alive while it is in use. Address 0
// removes it.
void set_texture_id_list(Number address) {
  const intptr_t a = number_to_int(address);
  theTextureIdList = a == 0 ? nullptr : reinterpret_cast<int32_t*>(a);
}

// ---- Frame, camera and settings ----

void begin_3d_command(Number near_value, Number far_value, Number fov) {
  // Starts a frame from a known state: cull mode 0, lights off and no textures bound. Cull mode,
  // lights and textures therefore have to be set after this call, in each frame, since earlier
  // choices are dropped.
  Rainbows3D* s = scene();
  if (s == nullptr) return;
  s->clear_depth();
  s->begin_3d(to_float(near_value), to_float(far_value), to_float(fov));
  theCullMode = 0;
  s->set_cull_mode(0);
  s->special_light.on = 0;
  s->light_mask = 0;
  // The remembered numbers are cleared along with the binding; otherwise the next object draw
  // would bind the previous frame's textures again.
  theBoundTextureA = -1;
  theBoundTextureB = -1;
  scene_bind_textures(theGraphics, -1, -1, nullptr);
}

void clear_depth_command() {
  if (scene() != nullptr) scene()->clear_depth();
}

void reset_viewport_command() {
  if (theGraphics != nullptr) theGraphics->set_viewport(0, 0, 0, 0);
}

void setup_camera_command(Number eye_x, Number eye_y, Number eye_z, Number target_x, Number target_y,
                          Number target_z) {
  if (scene() == nullptr) return;
  scene()->setup_camera(to_float(eye_x), to_float(eye_y), to_float(eye_z), to_float(target_x), to_float(target_y),
                        to_float(target_z));
}

void set_camera_up_command(Number x, Number y, Number z) {
  if (scene() != nullptr) scene()->set_camera_up(to_float(x), to_float(y), to_float(z));
}

void set_cull_mode_command(Number v) {
  // Only the sign counts: 0.2 becomes 1 and -7.5 becomes -1. The mode is remembered even when
  // there is no scene to apply it to.
  const int32_t m = v == 0 ? 0 : v > 0 ? 1 : -1;
  theCullMode = m;
  if (scene() != nullptr) scene()->set_cull_mode(static_cast<int8_t>(m));
}

void set_fog_command(Number colour, Number exponential, Number a, Number b) {
  if (scene() != nullptr) scene()->set_fog(to_uint(colour), to_int(exponential), to_float(a), to_float(b));
}

void set_texture_offset_command(Number du, Number dv) {
  if (scene() != nullptr) scene()->set_texture_offset(to_float(du), to_float(dv));
}

void set_use_normals_command(Number v) {
  if (scene() != nullptr) scene()->use_normals = v != 0 ? 1 : 0;
}

void set_default_light_command(Number n, Number colour) {
  if (scene() != nullptr) scene()->set_default_light(to_int(n), to_uint(colour));
}

void set_light_command(Number n, Number colour, Number x, Number y, Number z, Number dx, Number dy, Number dz,
                       Number cutoff) {
  if (scene() == nullptr) return;
  scene()->set_light(to_int(n), to_uint(colour), to_float(x), to_float(y), to_float(z), to_float(dx), to_float(dy),
                     to_float(dz), to_float(cutoff), theDebugReport);
}

void bind_textures_command(Number a, Number b) {
  theBoundTextureA = to_int(a);
  theBoundTextureB = to_int(b);
  bind_remembered_textures();
}

// ---- Objects ----

void set_build_mode_command(Number m) {
  // The remainder keeps the value within -2..2: 3 becomes 0 and 5 becomes 2.
  if (scene() != nullptr) scene()->build_mode = to_int(m) % 3;  // the sign of m: -1 stays -1
}

void start_object_command(Number n) {
  if (scene() != nullptr) scene()->start_object(to_int(n), 1);
}

void add_vertex_command(Number x, Number y, Number z, Number tu, Number tv, Number colour) {
  if (scene() == nullptr) return;
  scene()->add_vertex(to_float(x), to_float(y), to_float(z), to_float(tu), to_float(tv), to_uint(colour));
}

void new_strip_command() {
  if (scene() != nullptr) scene()->new_strip(1);
}

void end_object_command() {
  if (scene() != nullptr) scene()->end_object();
}

void load_object_command(BasicString& file, Number n) {
  if (scene() == nullptr) return;
  // The path is resolved inside `file` itself, so the caller's string can change. If that fails,
  // the load is not attempted.
  if (!resolve_media_path_in_place(file)) return;
  scene()->load_object(file.c_str(), to_int(n));
}

void save_object_command(BasicString& file, Number n) {
  // Unlike loading, the name is handed on as given, without resolving it first.
  if (scene() != nullptr) scene()->save_object(file.c_str(), to_int(n));
}

// Adds up the render vertices in frame 0 of each mesh; a mesh without frames adds nothing. Meshes
// with 36 and 12 vertices give 48. The 64-bit sum leaves room for many large meshes.
Number get_object_vertex_count_command(Number n) {
  const ObjectSlot* slot = slot_with_meshes(n);
  if (slot == nullptr) return 0;
  int64_t sum = 0;
  for (int32_t k = 0; k < slot->meshes.count; ++k) sum += frame_vertex_count(slot->meshes.items[k], 0);
  return static_cast<Number>(sum);
}

// Copies three successive vertices, starting at vertex k, into a 3 by 9 array. k counts vertices,
// not faces, and runs on through the meshes in order. The array is dimensioned before any check,
// so the caller gets that shape even when nothing is found.
void get_object_face_command(Number n, Number frame, Number k, NumberArray& out) {
  dim_number_array(out, 3, 9, 0, 0);
  const ObjectSlot* slot = slot_with_meshes(n);
  if (slot == nullptr) return;
  const int32_t f = to_int(frame);
  Number base = 0;
  for (int32_t m = 0; m < slot->meshes.count; ++m) {
    const MeshObject& mesh = slot->meshes.items[m];
    const int32_t count = frame_vertex_count(mesh, f);
    // `base` is the number of vertices in the meshes already passed. With meshes of 36 and 12
    // vertices, k = 40 is not below 36, then is below 48, so the second mesh supplies its vertices
    // 4, 5 and 6.
    if (k < base + count) {
      // A frame that does not exist (or a mesh without frames) holds no
      // vertex a row could show; a negative k can still pick its mesh.
      if (count <= 0) return;
      const int32_t j = to_int(k - base);
      const CornerVertex* v = mesh.frames.items[f].render_vertices.items;
      for (int32_t row = 0; row < 3; ++row) {
        // Rows for vertices that do not exist stay zero.
        const int64_t index = static_cast<int64_t>(j) + row;
        // Rows do not run on into the next mesh: in a mesh of 12 vertices, j = 11 fills row 0
        // only, because 12 and 13 are past the end. For j = -1, row 0 is skipped and the other two
        // show vertices 0 and 1. The 64-bit index keeps j + row from overflowing.
        if (index < 0 || index >= count) continue;
        const CornerVertex& c = v[index];
        // Column order: position in 0 to 2, texture coordinates in 3 and 4, the colour word in 5
        // and the normal in 6 to 8.
        const Number values[9] = {c.position[0], c.position[1], c.position[2], c.u, c.v,
                                  unsigned_to_number(c.colour_word), c.normal[0], c.normal[1], c.normal[2]};
        for (int32_t col = 0; col < 9; ++col) *out.element_at(row, col) = values[col];
      }
      return;
    }
    base = base + count;
  }
}

// ---- Drawing ----

void draw_object_command(Number n, Number a, Number b, Number t, Number interpolate) {
  if (scene() == nullptr) return;
  // Bound again before each object because a world object binds textures of its own, which would
  // otherwise carry over to the next one drawn.
  bind_remembered_textures();
  if (!remembered_texture_drawable(to_int(n))) return;
  scene()->draw_object(to_int(n), to_int(a), to_int(b), to_float(t), interpolate != 0 ? 1 : 0);
}

void draw_object_frame_command(Number n, Number frame) {
  if (scene() == nullptr) return;
  bind_remembered_textures();
  if (!remembered_texture_drawable(to_int(n))) return;
  const int32_t f = to_int(frame);
  // Passing the same frame twice, with t = 0 and interpolation off, shows that frame by itself.
  scene()->draw_object(to_int(n), f, f, 0.0f, 0);
}

void draw_axes_command(Number x, Number y, Number z) {
  if (scene() != nullptr) scene()->draw_axes(to_float(x), to_float(y), to_float(z));
}

void draw_line_3d_command(Number x1, Number y1, Number z1, Number x2, Number y2, Number z2, Number colour,
                          Number width) {
  if (scene() == nullptr) return;
  const float p1[3] = {to_float(x1), to_float(y1), to_float(z1)};
  const float p2[3] = {to_float(x2), to_float(y2), to_float(z2)};
  scene()->draw_line_3d(p1, p2, to_uint(colour), clamp_width(width));
}

void draw_point_3d_command(Number x, Number y, Number z, Number colour, Number size) {
  if (scene() == nullptr) return;
  const float p[3] = {to_float(x), to_float(y), to_float(z)};
  scene()->draw_point_3d(p, to_uint(colour), clamp_width(size));
}

void draw_billboard_command(Number sprite, Number x, Number y, Number z, Number size) {
  if (scene() == nullptr || theGraphics == nullptr) return;
  // Keeps the low 16 bits and reads them as signed: 65537 becomes 1, while 65535 becomes -1 and
  // draws nothing.
  const int16_t n = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(to_int(sprite)) & 0xFFFFu));
  if (n < 0) return;  // outside the sprite tables
  // Goes straight to the scene rather than through set_cull_mode_command, which would overwrite
  // theCullMode, the very value needed to restore the program's choice after the draw.
  scene()->set_cull_mode(-1);
  theGraphics->draw_billboard(n, to_float(x), to_float(y), to_float(z), to_float(size));
  scene()->set_cull_mode(static_cast<int8_t>(theCullMode));
}

void print_text_3d_command(BasicString& text, Number x, Number y, Number z, Number size) {
  // Draws nothing unless the current font number lies within the font tables.
  if (theGraphics == nullptr || theCurrentFont < 0 || theCurrentFont >= kFontCount) return;
  theGraphics->draw_text_3d(theCurrentFont, text.c_str(), to_float(x), to_float(y), to_float(z), to_float(size));
}

// ---- Transform stack ----

void push_matrix_command() {
  if (scene() != nullptr) scene()->push_transform();
}

void pop_matrix_command() {
  if (scene() != nullptr) scene()->pop_transform();
}

// Sets the translation of the current level and empties its lists of rotations and matrices, while
// the scale stays. Rotations and matrices must therefore be added after this call: a rotation
// added before it is lost.
void set_translation_command(Number x, Number y, Number z) {
  TransformLevel* level = current_level();
  if (level == nullptr) return;
  level->rotation_count = 0;
  level->matrix_count = 0;
  level->translation[0] = to_float(x);
  level->translation[1] = to_float(y);
  level->translation[2] = to_float(z);
}

void set_scale_command(Number x, Number y, Number z) {
  TransformLevel* level = current_level();
  if (level == nullptr) return;
  // As with the translation, a new scale discards the level's rotations and matrices but keeps its
  // translation, so scale and translation can be set in either order before the rotations.
  level->rotation_count = 0;
  level->matrix_count = 0;
  level->scale[0] = to_float(x);
  level->scale[1] = to_float(y);
  level->scale[2] = to_float(z);
}

void add_rotation_command(Number angle, Number x, Number y, Number z) {
  TransformLevel* level = current_level();
  // Once the level holds kLevelEntries rotations, further ones are silently ignored. The test for
  // a negative count protects the array index below.
  if (level == nullptr || level->rotation_count > kLevelEntries - 1 || level->rotation_count < 0) return;
  level->rotations[level->rotation_count++] = {to_float(angle), to_float(x), to_float(y), to_float(z)};
}

void add_matrix_command(NumberArray& m) {
  // Accepts only a one-dimensional array of exactly 16 elements; any other shape is ignored
  // without an error.
  if (m.dims != 1 || m.size[0] != 16) return;
  float values[16];
  for (int32_t i = 0; i < 16; ++i) values[i] = to_float(*m.element_at(i));
  TransformLevel* level = current_level();
  if (level == nullptr || level->matrix_count >= kLevelEntries || level->matrix_count < 0) return;
  // Claims the next free entry and copies the values in the order given, with no transposing.
  float* into = level->matrices[level->matrix_count++];
  for (int32_t i = 0; i < 16; ++i) into[i] = values[i];
}

// ---- Collision and projection ----

Number collide_sphere_command(Number n, Number frame, Number radius, Number x, Number y, Number z) {
  if (scene() == nullptr) return 0;
  const float r = to_float(radius);
  const int32_t hit = scene()->collide_sphere(to_int(n), to_int(frame), r, to_float(x), to_float(y), to_float(z));
  // The result is already settled here; the drawing only shows it, with one colour and size for a
  // hit and another for a miss.
  if (theDebugReport) {
    const float c[3] = {to_float(x), to_float(y), to_float(z)};
    scene()->debug_draw_sphere(c, r, hit ? 0x0000FFu : 0x00FF00u, hit ? 1 : 5);
  }
  return hit ? 1.0 : 0.0;
}

Number collide_box_command(Number n, Number frame, Number x, Number y, Number z, Number width, Number height) {
  if (scene() == nullptr) return 0;
  // The box stands upright around its centre, and `width` serves for both x and z. Width 2 and
  // height 4 give half-axes of 1, 1 and 2, so the box reaches from -1 to 1 in x and z and from -2
  // to 2 in y about the centre.
  const float w = to_float(width) * 0.5f;
  const float h = to_float(height) * 0.5f;
  const Vector3 centre{to_float(x), to_float(y), to_float(z)};
  const Vector3 a1{w, 0, 0}, a2{0, 0, w}, a3{0, h, 0};
  const int32_t hit = scene()->collide_volume(to_int(n), to_int(frame), centre, a1, a2, a3);
  if (theDebugReport) {
    const float c[3] = {centre.x, centre.y, centre.z};
    const float f1[3] = {w, 0, 0}, f2[3] = {0, 0, w}, f3[3] = {0, h, 0};
    scene()->debug_draw_volume(c, f1, f2, f3, hit ? 0x0000FFu : 0x00FF00u, hit ? 1 : 5);
  }
  return hit ? 1.0 : 0.0;
}

Number ray_distance_command(Number n, Number frame, Number x, Number y, Number z, Number dx, Number dy, Number dz) {
  if (scene() == nullptr) return 0;
  const float d = scene()->ray_distance(to_int(n), to_int(frame), to_float(x), to_float(y), to_float(z),
                                        to_float(dx), to_float(dy), to_float(dz));
  if (theDebugReport) {
    const float o[3] = {to_float(x), to_float(y), to_float(z)};
    // The debug line ends at the hit, or 1000 units along the ray when there is none. A negative
    // distance draws it backwards from the origin.
    const float L = d != 0.0f ? d : 1000.0f;
    const float s = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
    // Scales the direction, which need not have unit length, to the length L: for (0,0,2) and a
    // hit at 6, s is 2, q is 3 and the end lies 6 along z.
    const float q = L / s;
    const float end[3] = {static_cast<float>(x + dx * q), static_cast<float>(y + dy * q),
                          static_cast<float>(z + dz * q)};
    // Three colours tell apart no hit, a hit behind the origin and a hit ahead of it.
    const RgbColour colour = d == 0.0f ? 0x0000FFu : d < 0.0f ? 0x00FFFFu : 0x00FF00u;
    scene()->draw_line_3d(o, end, colour, d == 0.0f ? 1.0f : 5.0f);
  }
  return d;
}

void project_to_screen_command(Number x, Number y, Number z, Number& sx, Number& sy, Number& sz) {
  // Local results keep the caller's variables unchanged when the point cannot be projected. No
  // scene is needed, since project_point takes its matrices from GL.
  float wx = 0, wy = 0, wz = 0;
  if (!project_point(to_float(x), to_float(y), to_float(z), &wx, &wy, &wz)) return;
  sx = wx;
  sy = wy;
  sz = wz;
}

void unproject_from_screen_command(Number sx, Number sy, Number sz, Number& x, Number& y, Number& z) {
  // The screen height is needed to turn sy, counted from the top, into the count from the bottom
  // that unproject_point expects: with height 240, sy = 0 becomes 239 and sy = 239 becomes 0.
  // Without a graphics object the height comes from the scene's viewport.
  const int32_t height =
      theGraphics != nullptr ? theGraphics->settings.height : scene_viewport(nullptr).screen_height;
  float ox = 0, oy = 0, oz = 0;
  if (!unproject_point(to_float(sx), static_cast<float>(height - 1) - to_float(sy), to_float(sz), &ox, &oy, &oz))
    return;
  x = ox;
  y = oy;
  z = oz;
}

// ---- Other ----

void set_byte_table_command(NumberArray& table) {
  const int32_t n = table.size[0];
  // Rounds n up to a multiple of 64 and adds another 64: 100 entries get 192 bytes. The 64-bit
  // arithmetic keeps the rounding from overflowing for a large n.
  const int64_t capacity = (n > 0 ? (static_cast<int64_t>(n) + 63) / 64 * 64 : 0) + 64;
  uint8_t* bytes = new (std::nothrow) uint8_t[static_cast<size_t>(capacity)];
  if (bytes == nullptr) raise_runtime_error(kErrorAllocation);
  // Maps 0..1 to 0..255. Larger values wrap rather than saturate, because only the low byte is
  // kept: 2 gives 510 and is stored as 254.
  for (int32_t i = 0; i < n; ++i)
    bytes[i] = static_cast<uint8_t>(number_to_unsigned(*table.element_at(i) * 255) & 0xFFu);
  // An empty table is an index error. The loop above has not run in that case, and the buffer is
  // released before the error is raised so that it does not leak.
  if (n < 1) {
    delete[] bytes;
    raise_runtime_error(kErrorArrayIndex);
  }
  // The buffer is freed straight after this call, so the scene must take what it needs from it
  // during the call and not keep the pointer.
  if (scene() != nullptr) scene()->set_byte_table(bytes, n);
  delete[] bytes;
}

// Both branches end the text with a line break: it is appended by hand for print_to_stdout, while
// puts adds its own.
void debug_print(const char* text) {
  if (theDebugReport) {
    concat(BasicString(text), "\n").print_to_stdout();
  } else {
    std::puts(text);
  }
}

void unused_3d_command() {}

// The result is 0 whatever the two texts hold, even when they are equal.
Number unused_3d_compare(BasicString& a, BasicString& b) {
  (void)a;
  (void)b;
  return 0;
}

BasicString unused_3d_text(BasicString& text) { return text; }
