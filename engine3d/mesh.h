// Meshes: one animated 3D object part, a sequence of animation frames that
// share one vertex layout, one list of texture coordinates and one table of
// colours. A frame's geometry goes from source vertices (as built or read from
// a text file) to packed vertices (the stored form) to render vertices (plain
// triangles, compiled into one renderer display list per frame).
//
// A mesh owns the display lists it names, and its lists point into the render
// vertices of its own frames; so meshes and frames move (the blocks, and with
// them the addresses, go along) but are never copied implicitly. `assign`
// makes a copy with display lists of its own.
#pragma once

#include <cstdint>

#include "runtime/grow_array.h"

// Colour words that are no vertex but start a run of triangles.
constexpr uint32_t kStripCodeList = 0xFFFFFFFFu;
constexpr uint32_t kStripCodeStrip = 0xFFFFFFFEu;
constexpr uint32_t kStripCodeFan = 0xFFFFFFFDu;
// Colour words above this one are never converted to channels.
constexpr uint32_t kLastColourWord = 0xFFFFFFFBu;

constexpr int kNormalCount = 162;
// The table of unit vectors that normal, tangent and binormal indexes name.
extern const float theNormalTable[kNormalCount][3];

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

  MeshFrame() = default;
  MeshFrame(const MeshFrame&) = delete;
  MeshFrame& operator=(const MeshFrame&) = delete;
  // The lists' blocks move over (so their addresses stay); other is left empty.
  MeshFrame(MeshFrame&& other) noexcept;
  MeshFrame& operator=(MeshFrame&& other) noexcept;

  // Frees the blocks of the three lists.
  void clear();
  // The three lists copied element by element, offset and scale copied;
  // radius and centre are left for compute_bounds.
  MeshFrame& assign(const MeshFrame& other);
};

class MeshObject {
 public:
  MeshObject() = default;
  // Not virtual: slots hold MeshObjectX by value.
  ~MeshObject();
  MeshObject(const MeshObject&) = delete;
  MeshObject& operator=(const MeshObject&) = delete;
  // Everything moves over, display lists and renderer names included; other
  // is left empty and names nothing. Assignment first clears this mesh.
  MeshObject(MeshObject&& other) noexcept;
  MeshObject& operator=(MeshObject&& other) noexcept;

  // Expands the packed form into render vertices; nothing for a plain mesh.
  virtual void build_render_vertices() {}

  // Empties the mesh and gives its display lists back to the renderer; with
  // release the list blocks are freed as well.
  void clear(bool release);
  // Gives the display lists back to the renderer (while one runs) and leaves
  // none; the list block stays.
  void delete_display_lists();
  // A copy of other's frames, work vertices, texture coordinates, colours and
  // normals_built. The copy never names other's display lists: when other had
  // lists, the copy is built (through the virtual step) into lists of its own.
  MeshObject& assign(const MeshObject& other);
  // Source form to packed form for every frame.
  void pack_frames();
  // Smooth normals (and on request tangents and binormals) for the packed
  // form, then build_render_vertices.
  void rebuild_normals(bool normals, bool weld, bool tangents);

  // Object files (object_file_*.cpp). load: 1 on success, 0 on failure (mesh
  // cleared); a file whose mesh would take more than `budget` bytes (while
  // read or once drawable) is refused as a memory failure before it is made;
  // without a budget, the most one object may take (kKvqMaxMeshBytes).
  // save_binary: 1 when the whole file was written.
  int32_t load(const char* file, bool build);
  int32_t load(const char* file, bool build, int64_t budget);
  int32_t save_binary(const char* file) const;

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

 protected:
  void take(MeshObject& other);
};

// The slots hold these by value, so the destructor needs no virtual slot.
class MeshObjectX final : public MeshObject {
 public:
  MeshObjectX() = default;
  ~MeshObjectX();
  MeshObjectX(MeshObjectX&& other) noexcept;
  MeshObjectX& operator=(MeshObjectX&& other) noexcept;

  // Packed form to render form for every frame, each frame compiled into a
  // display list of its own (the mesh's earlier lists are deleted first).
  void build_render_vertices() override;
  // The bounding sphere of every frame's render vertices.
  void compute_bounds();
  // MeshObject::clear, then the mesh's buffer objects and bump texture.
  void clear(bool release);

  int32_t texture_a = -1;  // index into the slot's texture_ids; -1 for none
  int32_t texture_b = -1;
};

// The index of the table entry nearest to the direction (x, y, z); 0 for a
// zero vector.
uint8_t nearest_normal(float x, float y, float z);

// The colour word and channels of a colour: red in the low byte, each channel
// scaled to 0..253 in the word; words above kLastColourWord stay as they are,
// with white channels.
void colour_to_corner(uint32_t colour, CornerVertex& v);

// Appends a frame to the mesh's frames (moved in).
void append_frame(MeshObject& mesh, MeshFrame&& frame);
