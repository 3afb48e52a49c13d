// Rainbows3D: the 3D object store of 4096 numbered object slots together with
// the scene state. One instance, theGraphics3D, made by the engine's start-up
// with the graphics object and never released.
#pragma once

#include <cstdint>

#include "engine3d/mesh.h"
#include "engine3d/scene_state.h"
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
};

extern Rainbows3D* theGraphics3D;
// The slot under construction; -1 when none.
extern int32_t theBuildObject;
