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
// Most memory one object file (or all meshes of one world) may take, while
// it is read and once drawable: the console's lower 32 MB, all the memory its
// programs have, so nothing refused could ever load there. The readers count
// what they make as they read and refuse a file as a memory failure as soon
// as it passes what it may take: a text file's model and the frames it
// becomes (keeping their declared frame counts), a binary file's tables and
// frames (small frames each take the first blocks of their lists).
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

// Opens an object or world file for reading as fopen_case does, but only a
// regular file (fopen_case_regular): a device, a FIFO or a folder is refused
// (null) by the entry actually opened, whatever the letter case of its name,
// so that nothing blocks or reads without end. The exact name of one is
// refused silently.
FILE* open_object_file(const char* file);
// Whether the exact name exists and is no regular file (a device, a FIFO, a
// folder), by the name alone: the world reader skips such a name silently.
// A name that does not exist is not one; the open above decides what is
// found without regard to case.
bool is_special_file(const char* file);

// A text file being read, never past the length it had when it was opened:
// a file that grows meanwhile is read only that far.
struct KvqTextInput {
  FILE* file = nullptr;
  int64_t left = 0;    // bytes still to read
  bool ended = false;  // a read found the end

  // The next byte, or EOF (and ended) at the end.
  int get();
};

// The next token's number (0 when the input has no further token). Leading
// separators are kept in the buffer while it has room; a token is cut at
// kKvqTokenBytes - 1 bytes, and the buffer is never written past.
float read_kvq_token(char buffer[kKvqTokenBytes], KvqTextInput& in);
// The same on an open file, read no further than its length at this call.
float read_kvq_token(char buffer[kKvqTokenBytes], FILE* file);

enum class KvqTextResult { kRead, kRefused, kTooBig };
// Reads a text file into the model. kRefused when it cannot be opened, the
// signature differs, the version is above 1.1, or an index lies outside its
// declared list; kTooBig as soon as the model and the frames it will become
// (the source, packed and render vertices of build_frames_from_kvq and
// pack_frames) take more than `budget` bytes.
KvqTextResult read_kvq_text(KvqTextModel* model, const char* file, int64_t budget);
// read_kvq_text within kKvqMaxMeshBytes: 1 when it reads, else 0.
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
