// The records a mesh is made of: the full vertex, the quantised vertex, the
// animation frame and the two mesh classes, with their values after
// construction. The object store keeps MeshObjectX elements in its slots.
#pragma once

#include <cstdint>

#include "runtime/grow_array.h"

// Colour words that are no vertex but start a run of triangles.
constexpr uint32_t kStripCodeList = 0xFFFFFFFFu;
constexpr uint32_t kStripCodeStrip = 0xFFFFFFFEu;
constexpr uint32_t kStripCodeFan = 0xFFFFFFFDu;

struct CornerVertex {
  float position[3];
  float normal[3];
  float u, v;
  float light_vector[3];
  float tangent[3];
  float binormal[3];
  uint32_t colour_word;   // channels 0..253, red low; or a strip code
  uint32_t colour_index;  // render vertices: the packed vertex's colour index (low byte)
  float r, g, b;
};

struct PackedVertex {
  uint8_t x, y, z;
  uint8_t normal_index;
  uint8_t tangent_index;
  uint8_t binormal_index;
  uint8_t colour_index;
};

struct MeshFrame {
  GrowArray<CornerVertex> source_vertices;
  GrowArray<CornerVertex> render_vertices;  // three per triangle
  GrowArray<PackedVertex> packed;
  float offset[3] = {0, 0, 0};
  float scale[3] = {0, 0, 0};
  float radius = 0;
  float centre[3] = {0, 0, 0};
};

class MeshObject {
 public:
  MeshObject() = default;
  // Expands the packed form into render vertices; nothing for a plain mesh.
  virtual void build_render_vertices() {}

  GrowArray<MeshFrame> frames;
  GrowArray<CornerVertex> work_vertices;
  GrowArray<float> u_list;
  GrowArray<float> v_list;
  GrowArray<uint32_t> colours;
  int32_t normals_built = 0;
  GrowArray<int32_t> display_lists;
  uint32_t static_buffer = 0;
  uint32_t work_buffer = 0;
  int32_t has_colours = 0;
  uint32_t bump_texture = 0;
  float colour_index_scale = 0;
};

// The slots hold these by value, so the destructor needs no virtual slot.
class MeshObjectX final : public MeshObject {
 public:

  int32_t texture_a = -1;  // index into the slot's texture_ids; -1 for none
  int32_t texture_b = -1;
};
