// 3D object files: the binary form (the packed vertices exactly as a mesh
// keeps them) and the text form (tokens, with one polygon list shared by all
// animation frames). MeshObject::load tells them apart by the first four
// bytes; MeshObject::save_binary writes the binary form.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine3d/mesh.h"
#include "runtime/grow_array.h"

constexpr uint32_t kKvqMagic = 0x00C6B317u;
constexpr double kKvqVersion = 1.02;
constexpr int kKvqTokenBytes = 1024;
// Most memory the frames of one object file (or all meshes of one world)
// may take once drawable: the console's lower 32 MB, all the memory its
// programs have, so nothing refused could ever load there. A file that needs
// more is refused as a memory failure before its frames are made: text files
// keep their declared frame counts, and a binary file's small frames each
// take the first blocks of their lists.
constexpr int64_t kKvqMaxMeshBytes = int64_t{32} << 20;

struct KvqUv {
  float u, v;
};

struct KvqVertex {
  float x, y, z, nx, ny, nz;
};

struct KvqFace {
  int32_t r = 0, g = 0, b = 0;
  GrowArray<int32_t> vertex_indexes;
  GrowArray<int32_t> texture_indexes;  // same length
};

// The text file as read. Lists cut off by the end of the file keep their
// declared counts: entries past what was read are zeros.
struct KvqTextModel {
  char token[kKvqTokenBytes] = {};
  GrowArray<KvqFace> faces;
  GrowArray<KvqUv> uvs;
  int32_t uv_count = 0;                          // declared pairs (uvs holds those read)
  GrowArray<GrowArray<KvqVertex>> vertex_frames;  // the vertices read, per frame
  GrowArray<int32_t> vertex_counts;               // declared vertices, per frame read
  int32_t frame_count = 0;                        // declared frames (past the read ones: empty)

  // Pair i, (0, 0) past the pairs read.
  KvqUv uv(int32_t i) const;
  // Vertex i of frame f, zeros past what was read.
  KvqVertex vertex(int32_t f, int32_t i) const;
  // Declared vertices of frame f.
  int32_t vertex_count(int32_t f) const;
};

// The next token's number (0 when the file has no further token). Leading
// separators are kept in the buffer while it has room; a token is cut at
// kKvqTokenBytes - 1 bytes, and the buffer is never written past.
float read_kvq_token(char buffer[kKvqTokenBytes], FILE* file);
// Reads a text file into the model: 1 on success; 0 when it cannot be
// opened, the signature differs, the version is above 1.1, or an index lies
// outside its declared list.
int32_t parse_kvq_text(KvqTextModel* model, const char* file);
// The model's faces, for every model frame, as fans of source vertices.
void build_frames_from_kvq(const KvqTextModel* model, MeshObject* mesh);
// Source entries per frame that build_frames_from_kvq would make, and the
// triangles they expand into.
int64_t kvq_entries_per_frame(const KvqTextModel& model);
int64_t kvq_triangles_per_frame(const KvqTextModel& model);
// Bytes of the block that a list grown to hold n elements of `bytes` each
// takes (first block 512 elements, then steps of 128; none for n = 0).
int64_t kvq_list_bytes(int64_t n, int64_t bytes);
// Memory of one drawable frame of `entries` packed entries and `triangles`
// render triangles; with source, also the block of source vertices it keeps.
int64_t kvq_frame_bytes(int64_t entries, int64_t triangles, bool source);
// `frames` such frames in one block and frame 0's copy in the work vertices
// (saturating).
int64_t kvq_mesh_bytes(int64_t frames, int64_t entries, int64_t triangles, bool source);

// Saturating conversions of the readers.
int32_t kvq_to_int(float value);
float kvq_to_float(double value);
