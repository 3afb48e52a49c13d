// Rainbows3D: the 3D object store of 4096 numbered object slots together with
// the scene state. One instance, theGraphics3D, made by the engine's start-up
// with the graphics object and never released.
#pragma once

#include <cstdint>

#include "engine3d/mesh.h"
#include "engine3d/scene_math.h"
#include "engine3d/scene_state.h"
#include "media/colour.h"
#include "runtime/grow_array.h"

class OpenGLRainbows;

constexpr int kObjectSlotCount = 4096;
constexpr int32_t kDefaultBuildMode = 2;  // smooth normals, equal positions welded

struct ObjectSlot {
  uint8_t loaded = 0;  // 1 when the slot holds a finished object
  uint8_t world = 0;   // 1 when filled from a world file
  GrowArray<MeshObjectX> meshes;
  GrowArray<int32_t> texture_ids;  // renderer texture names of a world file's textures

  // Empties the slot and frees its storage: each mesh cleared (its display
  // lists back to the renderer), the mesh block, the slot's renderer textures
  // and the texture list.
  void release();
  // Empties the slot but keeps its storage for reuse: each mesh cleared
  // without freeing its lists, no meshes in use, textures deleted.
  void reset();
};

// Grows a slot's mesh array so that it can hold n meshes (the meshes in use
// move into the new block); the count is not changed.
void resize_mesh_array(GrowArray<MeshObjectX>* meshes, int32_t n);

class Rainbows3D {
 public:
  explicit Rainbows3D(OpenGLRainbows* graphics);
  virtual ~Rainbows3D();
  Rainbows3D(const Rainbows3D&) = delete;
  Rainbows3D& operator=(const Rainbows3D&) = delete;

  // Stores `on` (only when it differs).
  void set_special_light_flag(uint8_t on);

  // Building an object vertex by vertex. Slot numbers outside 0..4095 are
  // ignored (start_object then leaves no object under construction).
  // kind: 0 a triangle list, 2 a triangle fan, any other a triangle strip.
  void start_object(int32_t n, int32_t kind);
  void new_strip(int32_t kind);
  // colour: an RgbColour (red low), or a strip code.
  void add_vertex(float x, float y, float z, float tu, float tv, uint32_t colour);
  void end_object();
  // A white cube of edge `size` centred on the origin, one strip of 16 corners.
  void make_cube(int32_t n, float size);
  // Fills slot n from a world file or a 3D object file: 1 on success, 0 on
  // failure or a slot number outside 0..4095.
  int32_t load_object(const char* file, int32_t n);

  ObjectSlot slots[kObjectSlotCount];
  uint8_t special_light_flag = 0;
  int8_t cull_mode = 0;
  TransformLevel levels[kTransformLevels] = {};
  int32_t depth = 0;
  float saved_modelview[16] = {};
  float texture_offset_u = 0;
  float texture_offset_v = 0;
  uint8_t light_mask = 0;
  uint8_t use_normals = 0;
  OpenGLRainbows* graphics = nullptr;
  SpecialLight special_light = {};
  float camera_up[3] = {};
  float camera_eye[3] = {};
  float camera_target[3] = {};
  float view_cone_tan = 0;
  float near_plane = 0;
  float far_plane = 0;
  int32_t build_mode = kDefaultBuildMode;

  // ---- Scene state and camera (scene_state.cpp) ----
  // Starts a 3D frame: a positive fov is the vertical field of view in degrees
  // (perspective), 0 or less an orthographic view whose height grows with |fov|.
  void begin_3d(float near_value, float far_value, float fov);
  void clear_depth();
  // colour 0xFFFFFFFF switches fog off; exponential 0 is linear fog from a to
  // b (both 0: the near and far planes).
  void set_fog(uint32_t colour, int32_t exponential, float a, float b);
  // Multiplies levels 0 to depth onto the renderer's current matrix.
  void replay_transforms();
  void set_texture_offset(float u, float v);
  // 0 culling off; 1 on with clockwise front faces; -1 on with
  // counter-clockwise ones; other values are only stored.
  void set_cull_mode(int8_t mode);
  void look_at(float eye_x, float eye_y, float eye_z, float target_x, float target_y, float target_z, float up_x,
               float up_y, float up_z);
  void set_camera_up(float x, float y, float z);
  // The camera's view matrix into the modelview matrix; the transform stack
  // back to a reset level 0.
  void setup_camera(float eye_x, float eye_y, float eye_z, float target_x, float target_y, float target_z);
  // A new reset level on the stack (nothing at the 16th level), and the
  // innermost level dropped (nothing at level 0), each with the renderer's
  // matching push or pop.
  void push_transform();
  void pop_transform();
  // Debug drawings under the camera alone.
  void draw_axes(float x, float y, float z);
  void draw_line_3d(const float p1[3], const float p2[3], RgbColour colour, float width);
  void draw_point_3d(const float p[3], RgbColour colour, float size);
  // The first mesh of slot n written in the binary form: what that write
  // returns; 0 for a slot outside 0..4095 or without meshes.
  int32_t save_object(const char* file, int32_t n);
  void set_byte_table(const uint8_t* table, int32_t n);

  // ---- Lights and object drawing (scene_draw.cpp) ----
  // n >= 0: renderer light n mod 8; n < 0: the special light. cutoff 0 off,
  // 180 directional, above 90 a point light, else a spot light.
  void set_light(int32_t n, RgbColour colour, float x, float y, float z, float dx, float dy, float dz, float cutoff,
                 int32_t show);
  void set_default_light(int32_t n, RgbColour colour);
  // Slot n at frame a, frame b or a blend; nothing for a slot outside 0..4095.
  void draw_object(int32_t n, int32_t a, int32_t b, float t, uint8_t interpolate);
  void draw_mesh(MeshObjectX& mesh, int32_t a, int32_t b, float t, uint8_t interpolate, const int32_t* ids);
  void draw_world_mesh(MeshObjectX& mesh, int32_t a, int32_t b, float t, uint8_t interpolate, const int32_t* ids);
  void debug_draw_volume(const float centre[3], const float axis1[3], const float axis2[3], const float axis3[3],
                         RgbColour colour, int16_t width);
  void debug_draw_sphere(const float centre[3], float radius, RgbColour colour, int16_t width);
  // The view-cone test of a world mesh's frame, under level 0 of the stack.
  bool world_mesh_visible(const MeshFrame& frame) const;

  // ---- Collision tests (scene_collision.cpp) ----
  // Frame `frame` of the meshes of slot n against a shape in world
  // coordinates, under the transform stack; 0 for a slot outside 0..4095.
  int32_t collide_volume(int32_t n, int32_t frame, const Vector3& centre, const Vector3& A1, const Vector3& A2,
                         const Vector3& A3);
  int32_t collide_mesh_volume(const MeshObject& mesh, uint32_t frame, const Vector3& centre, const Vector3& A1,
                              const Vector3& A2, const Vector3& A3);
  int32_t collide_sphere(int32_t n, int32_t frame, float radius, float x, float y, float z);
  int32_t collide_mesh_sphere(const MeshObject& mesh, uint32_t frame, float radius, float x, float y, float z);
  float ray_distance(int32_t n, int32_t frame, float ox, float oy, float oz, float dx, float dy, float dz);
  float ray_mesh_distance(const MeshObject& mesh, uint32_t frame, float ox, float oy, float oz, float dx, float dy,
                          float dz);
  float collide_cone(int32_t n, int32_t frame, float ax, float ay, float az, float dx, float dy, float dz,
                     float angle);
  float collide_mesh_cone(const MeshObject& mesh, uint32_t frame, float ax, float ay, float az, float dx, float dy,
                          float dz, float angle);
  // G: the rigid inverse of the transform stack (replayed onto the identity).
  void object_space(float G[16]);
};

extern Rainbows3D* theGraphics3D;
// The slot under construction; -1 when none.
extern int32_t theBuildObject;
