// The text form of 3D object files: tokens read one by one into a model,
// which then becomes the source vertices of a mesh, one fan per face.
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <utility>

#include "engine3d/object_file.h"
#include "runtime/file_names.h"

namespace {

bool is_separator(int ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }

// Skips a comment up to and including its line feed; gives up after 512
// bytes, and what follows is read as tokens.
void skip_comment(FILE* file) {
  for (int n = 0; n < 512; ++n) {
    const int ch = std::getc(file);
    if (ch == EOF || ch == '\n') return;
  }
}

template <typename T>
void append_moved(GrowArray<T>& array, T&& value) {
  array.grow_to(array.count + 1);
  array.items[array.count] = std::move(value);
  ++array.count;
}

}  // namespace

int32_t kvq_to_int(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0f) return INT32_MAX;
  if (value < -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(value);
}

float kvq_to_float(double value) {
  if (value > FLT_MAX) return INFINITY;
  if (value < -FLT_MAX) return -INFINITY;
  return static_cast<float>(value);
}

KvqUv KvqTextModel::uv(int32_t i) const { return i >= 0 && i < uvs.count ? uvs.items[i] : KvqUv{0, 0}; }

KvqVertex KvqTextModel::vertex(int32_t f, int32_t i) const {
  if (f < 0 || f >= vertex_frames.count) return KvqVertex{};
  const GrowArray<KvqVertex>& list = vertex_frames.items[f];
  return i >= 0 && i < list.count ? list.items[i] : KvqVertex{};
}

int32_t KvqTextModel::vertex_count(int32_t f) const {
  return f >= 0 && f < vertex_counts.count ? vertex_counts.items[f] : 0;
}

float read_kvq_token(char buffer[kKvqTokenBytes], FILE* file) {
  std::memset(buffer, 0, kKvqTokenBytes);
  int position = 0;
  bool begun = false;
  for (;;) {
    const int ch = std::getc(file);
    if (ch == EOF) break;
    if (ch == '#') {
      skip_comment(file);
      if (begun) break;
      continue;
    }
    if (is_separator(ch) && begun) break;
    if (!is_separator(ch)) begun = true;
    // The last byte stays for the terminator: what does not fit is dropped.
    if (position < kKvqTokenBytes - 1) buffer[position++] = static_cast<char>(ch);
  }
  if (!begun) return 0.0f;
  return kvq_to_float(std::strtod(buffer, nullptr));
}

int64_t kvq_entries_per_frame(const KvqTextModel& model) {
  int64_t per_frame = 0;
  for (int32_t i = 0; i < model.faces.count; ++i) per_frame += 1 + model.faces.items[i].vertex_indexes.count;
  return per_frame;
}

int64_t kvq_triangles_per_frame(const KvqTextModel& model) {
  int64_t triangles = 0;
  for (int32_t i = 0; i < model.faces.count; ++i) triangles += std::max(model.faces.items[i].vertex_indexes.count - 2, 0);
  return triangles;
}

int64_t kvq_list_bytes(int64_t n, int64_t bytes) {
  if (n <= 0) return 0;
  const int64_t elements = n <= 512 ? 512 : 128 * (n / 128 + 1);
  return elements * bytes;
}

int64_t kvq_frame_bytes(int64_t entries, int64_t triangles, bool source) {
  constexpr int64_t kCorner = static_cast<int64_t>(sizeof(CornerVertex));
  return static_cast<int64_t>(sizeof(MeshFrame)) + kvq_list_bytes(entries, sizeof(PackedVertex)) +
         kvq_list_bytes(3 * triangles, kCorner) + (source ? kvq_list_bytes(entries, kCorner) : 0);
}

int64_t kvq_mesh_bytes(int64_t frames, int64_t entries, int64_t triangles, bool source) {
  // A text file's declared frame count reaches 2^31 and a long file's
  // entries make a frame large: the product saturates.
  // The frames themselves take one block, as the binary reader counts them.
  if (frames <= 0) return 0;
  const int64_t per_frame = kvq_frame_bytes(entries, triangles, source) - static_cast<int64_t>(sizeof(MeshFrame));
  const int64_t fixed = kvq_list_bytes(frames, sizeof(MeshFrame)) + kvq_list_bytes(3 * triangles, sizeof(CornerVertex));
  if (per_frame > (INT64_MAX - fixed) / frames) return INT64_MAX;
  return frames * per_frame + fixed;
}

namespace {

// Every index lies inside its declared list: vertex indexes inside each
// frame's vertices, texture-coordinate indexes inside the pairs (when the
// file has pairs at all; without any, every corner takes (0, 0)).
bool indexes_fit(const KvqTextModel& m) {
  int32_t fewest = INT32_MAX;
  for (int32_t f = 0; f < m.frame_count; ++f) {
    const int32_t v = m.vertex_count(f);
    if (v < fewest) fewest = v;
    if (f >= m.vertex_counts.count) break;  // the frames past the end are all empty
  }
  for (int32_t i = 0; i < m.faces.count; ++i) {
    const KvqFace& face = m.faces.items[i];
    for (int32_t k = 0; k < face.vertex_indexes.count; ++k) {
      const int32_t v = face.vertex_indexes.items[k];
      const int32_t t = face.texture_indexes.items[k];
      if (m.frame_count > 0 && (v < 0 || v >= fewest)) return false;
      if (m.uv_count > 0 && (t < 0 || t >= m.uv_count)) return false;
    }
  }
  return true;
}

}  // namespace

int32_t parse_kvq_text(KvqTextModel* model, const char* file) {
  KvqTextModel& m = *model;
  m.faces.clear();
  m.uvs.clear();
  m.uv_count = 0;
  m.vertex_frames.clear();
  m.vertex_counts.clear();
  m.frame_count = 0;

  FILE* f = fopen_case(file, "rb");
  if (f == nullptr) return 0;
  char* token = m.token;
  auto next = [&]() { return read_kvq_token(token, f); };
  auto next_int = [&]() { return kvq_to_int(next()); };

  next();
  if (std::strcmp(token, "KVQA") != 0) {
    std::fclose(f);
    return 0;
  }
  const float version = next();
  if (version > 1.1f) {
    std::fclose(f);
    return 0;
  }
  const bool with_normals = version >= 1.1f;

  // The model's lists are grown once, to what the rest of the file can hold
  // at most (every entry takes some bytes), rather than by steps while
  // appending or by first blocks of 512 for every short face.
  const int64_t length = measure_stream_length(f);
  auto reserve = [&](auto& list, int32_t declared, int64_t bytes_each) {
    const int64_t left = length - static_cast<int64_t>(std::ftell(f));
    const int64_t most = std::min<int64_t>(declared, left / bytes_each + 1);
    if (most <= 0) return;
    if (most < list.first_capacity) list.first_capacity = static_cast<int32_t>(most);
    list.grow_to(static_cast<int32_t>(most));
  };

  // Reading stops at the end of the file; what was declared stays declared,
  // and every later token would read as 0.
  m.uv_count = next_int();
  reserve(m.uvs, m.uv_count, 4);
  for (int32_t i = 0; i < m.uv_count && !std::feof(f); ++i) {
    KvqUv uv;
    uv.u = next();
    uv.v = next();
    m.uvs.append(uv);
  }

  const int32_t face_count = next_int();
  reserve(m.faces, face_count, 8);
  for (int32_t i = 0; i < face_count && !std::feof(f); ++i) {
    KvqFace face;
    face.r = next_int();
    face.g = next_int();
    face.b = next_int();
    const int32_t corners = next_int();
    reserve(face.vertex_indexes, corners, 4);
    reserve(face.texture_indexes, corners, 4);
    for (int32_t k = 0; k < corners && !std::feof(f); ++k) {
      face.vertex_indexes.append(next_int());
      face.texture_indexes.append(next_int());
    }
    append_moved(m.faces, std::move(face));
  }

  m.frame_count = next_int();
  reserve(m.vertex_frames, m.frame_count, 2);
  reserve(m.vertex_counts, m.frame_count, 2);
  for (int32_t i = 0; i < m.frame_count && !std::feof(f); ++i) {
    GrowArray<KvqVertex> list;
    const int32_t count = next_int();
    reserve(list, count, 6);
    for (int32_t k = 0; k < count && !std::feof(f); ++k) {
      KvqVertex v = {};
      v.x = next();
      v.y = next();
      v.z = next();
      if (with_normals) {
        v.nx = next();
        v.ny = next();
        v.nz = next();
      }
      list.append(v);
    }
    append_moved(m.vertex_frames, std::move(list));
    m.vertex_counts.append(count > 0 ? count : 0);
  }
  std::fclose(f);
  if (m.uv_count < 0) m.uv_count = 0;
  if (m.frame_count < 0) m.frame_count = 0;
  return indexes_fit(m) ? 1 : 0;
}

void build_frames_from_kvq(const KvqTextModel* model, MeshObject* mesh) {
  const KvqTextModel& m = *model;
  mesh->clear(true);
  if (m.frame_count > 0) mesh->frames.grow_to(m.frame_count);  // one block, not one per 128 frames
  const int64_t per_frame = kvq_entries_per_frame(m);
  for (int32_t f = 0; f < m.frame_count; ++f) {
    MeshFrame frame;
    if (per_frame > 0) frame.source_vertices.grow_to(static_cast<int32_t>(per_frame));
    for (int32_t i = 0; i < m.faces.count; ++i) {
      const KvqFace& face = m.faces.items[i];
      CornerVertex code = {};
      code.colour_word = kStripCodeFan;
      code.r = code.g = code.b = 1.0f;
      frame.source_vertices.append(code);
      const uint32_t colour = (static_cast<uint32_t>(face.r) & 0xFFu) | ((static_cast<uint32_t>(face.g) & 0xFFu) << 8) |
                              ((static_cast<uint32_t>(face.b) & 0xFFu) << 16);
      for (int32_t k = 0; k < face.vertex_indexes.count; ++k) {
        const KvqVertex p = m.vertex(f, face.vertex_indexes.items[k]);
        const KvqUv t = m.uv(face.texture_indexes.items[k]);
        CornerVertex v = {};
        v.position[0] = p.x;
        v.position[1] = p.y;
        v.position[2] = p.z;
        v.normal[0] = p.nx;
        v.normal[1] = p.ny;
        v.normal[2] = p.nz;
        v.u = t.u;
        v.v = t.v;
        colour_to_corner(colour, v);
        frame.source_vertices.append(v);
      }
    }
    append_frame(*mesh, std::move(frame));
  }
}
