// The text form of 3D object files: tokens read one by one into a model,
// which then becomes the source vertices of a mesh, one fan per face.
#include <sys/stat.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <utility>

#include "engine3d/object_file.h"
#include "runtime/file_names.h"

bool is_special_file(const char* file) {
  struct stat about;
  return file != nullptr && stat(file, &about) == 0 && !S_ISREG(about.st_mode);
}

// The entry actually opened decides, the one found without regard to case
// included: opening a FIFO for reading would wait for a writer, and a device
// is never opened at all.
FILE* open_object_file(const char* file) { return fopen_case_regular(file); }

int KvqTextInput::get() {
  if (left <= 0) {
    ended = true;
    return EOF;
  }
  const int ch = std::getc(file);
  if (ch == EOF) {
    left = 0;
    ended = true;
    return EOF;
  }
  --left;
  return ch;
}

namespace {

bool is_separator(int ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }

// Skips a comment up to and including its line feed; gives up after 512
// bytes, and what follows is read as tokens.
void skip_comment(KvqTextInput& in) {
  for (int n = 0; n < 512; ++n) {
    const int ch = in.get();
    if (ch == EOF || ch == '\n') return;
  }
}

// Bytes the allocator takes for a block beyond what is asked, about.
constexpr int64_t kBlockOverhead = 16;

// The memory of a text file being read: the model's lists, counted before
// each block is made, and the frames the model will become.
class TextBudget {
 public:
  explicit TextBudget(int64_t budget) : budget_(budget) {}

  // Bytes a list's blocks may still take.
  int64_t left() const { return budget_ - model_ - frames_; }

  // Makes room for n elements as grow_to does, once the block it makes is
  // counted; false (nothing made) when the block passes the budget.
  template <typename T>
  bool grow(GrowArray<T>& list, int64_t n) {
    if (n < list.capacity) return true;
    const int64_t wanted = list.block_for(n);
    const int64_t bytes = wanted * static_cast<int64_t>(sizeof(T)) + kBlockOverhead;
    const int64_t old = list.capacity > 0 ? int64_t{list.capacity} * static_cast<int64_t>(sizeof(T)) + kBlockOverhead : 0;
    if (wanted == 0 || bytes - old > left()) return false;
    model_ += bytes - old;
    list.grow_to(static_cast<int32_t>(n));
    return true;
  }

  template <typename T>
  bool append(GrowArray<T>& list, T value) {
    if (!grow(list, int64_t{list.count} + 1)) return false;
    list.items[list.count] = std::move(value);
    ++list.count;
    return true;
  }

  // The frames the model becomes now take `bytes`; false when that passes
  // the budget.
  bool set_frames(int64_t bytes) {
    if (bytes > budget_ - model_) return false;
    frames_ = bytes;
    return true;
  }

 private:
  int64_t budget_;
  int64_t model_ = 0;
  int64_t frames_ = 0;
};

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

float read_kvq_token(char buffer[kKvqTokenBytes], KvqTextInput& in) {
  std::memset(buffer, 0, kKvqTokenBytes);
  int position = 0;
  bool begun = false;
  for (;;) {
    const int ch = in.get();
    if (ch == EOF) break;
    if (ch == '#') {
      skip_comment(in);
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

float read_kvq_token(char buffer[kKvqTokenBytes], FILE* file) {
  const int64_t here = std::ftell(file);
  KvqTextInput in{file, here >= 0 ? measure_stream_length(file) - here : 0};
  return read_kvq_token(buffer, in);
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

namespace {

// The tokens after the signature and version, into the emptied model.
KvqTextResult read_lists(KvqTextModel& m, KvqTextInput& in, bool with_normals, TextBudget& budget) {
  char* token = m.token;
  auto next = [&]() { return read_kvq_token(token, in); };
  auto next_int = [&]() { return kvq_to_int(next()); };

  // Each list is grown once, to what the rest of the file can hold at most
  // (every entry takes some bytes) and the budget has room for, rather than
  // by steps while appending or by first blocks of 512 for every short face.
  // A list that outgrows that is refused as it passes the budget.
  auto reserve = [&](auto& list, int32_t declared, int64_t bytes_each) {
    const int64_t element = static_cast<int64_t>(sizeof(*list.items));
    int64_t most = std::min<int64_t>(declared, in.left / bytes_each + 1);
    if (most <= 0) return true;
    const int64_t room = (budget.left() - kBlockOverhead) / element;
    if (most > room) {
      // Past the first block, a block rounds up to the next step.
      most = room >= list.first_capacity ? room / list.step * list.step - 1 : room;
      if (most < 1) most = 1;
    }
    if (most < list.first_capacity) list.first_capacity = static_cast<int32_t>(most);
    return budget.grow(list, most);
  };

  // Reading stops at the end of the file; what was declared stays declared,
  // and every later token would read as 0.
  m.uv_count = next_int();
  if (!reserve(m.uvs, m.uv_count, 4)) return KvqTextResult::kTooBig;
  for (int32_t i = 0; i < m.uv_count && !in.ended; ++i) {
    KvqUv uv;
    uv.u = next();
    uv.v = next();
    if (!budget.append(m.uvs, uv)) return KvqTextResult::kTooBig;
  }

  const int32_t face_count = next_int();
  if (!reserve(m.faces, face_count, 8)) return KvqTextResult::kTooBig;
  for (int32_t i = 0; i < face_count && !in.ended; ++i) {
    KvqFace face;
    face.r = next_int();
    face.g = next_int();
    face.b = next_int();
    const int32_t corners = next_int();
    if (!reserve(face.vertex_indexes, corners, 4) || !reserve(face.texture_indexes, corners, 4))
      return KvqTextResult::kTooBig;
    for (int32_t k = 0; k < corners && !in.ended; ++k) {
      if (!budget.append(face.vertex_indexes, next_int()) || !budget.append(face.texture_indexes, next_int()))
        return KvqTextResult::kTooBig;
    }
    if (!budget.append(m.faces, std::move(face))) return KvqTextResult::kTooBig;
  }

  // Every frame read counts with what it becomes: the faces' fans in source,
  // packed and render vertices.
  const int64_t entries = kvq_entries_per_frame(m);
  const int64_t triangles = kvq_triangles_per_frame(m);
  m.frame_count = next_int();
  if (!reserve(m.vertex_frames, m.frame_count, 2) || !reserve(m.vertex_counts, m.frame_count, 2))
    return KvqTextResult::kTooBig;
  for (int32_t i = 0; i < m.frame_count && !in.ended; ++i) {
    if (!budget.set_frames(kvq_mesh_bytes(int64_t{i} + 1, entries, triangles, true))) return KvqTextResult::kTooBig;
    GrowArray<KvqVertex> list;
    const int32_t count = next_int();
    if (!reserve(list, count, 6)) return KvqTextResult::kTooBig;
    for (int32_t k = 0; k < count && !in.ended; ++k) {
      KvqVertex v = {};
      v.x = next();
      v.y = next();
      v.z = next();
      if (with_normals) {
        v.nx = next();
        v.ny = next();
        v.nz = next();
      }
      if (!budget.append(list, v)) return KvqTextResult::kTooBig;
    }
    if (!budget.append(m.vertex_frames, std::move(list)) || !budget.append(m.vertex_counts, count > 0 ? count : 0))
      return KvqTextResult::kTooBig;
  }
  if (m.uv_count < 0) m.uv_count = 0;
  if (m.frame_count < 0) m.frame_count = 0;
  if (!indexes_fit(m)) return KvqTextResult::kRefused;
  // The frames declared past the end of the file are made too.
  if (!budget.set_frames(kvq_mesh_bytes(m.frame_count, entries, triangles, true))) return KvqTextResult::kTooBig;
  return KvqTextResult::kRead;
}

}  // namespace

KvqTextResult read_kvq_text(KvqTextModel* model, const char* file, int64_t budget) {
  KvqTextModel& m = *model;
  m.faces.clear();
  m.uvs.clear();
  m.uv_count = 0;
  m.vertex_frames.clear();
  m.vertex_counts.clear();
  m.frame_count = 0;

  // Closed however the read ends (memory that cannot be had may end it).
  std::unique_ptr<FILE, int (*)(FILE*)> f(open_object_file(file), std::fclose);
  if (f == nullptr) return KvqTextResult::kRefused;
  // Read no further than the length at the open, whatever the file does.
  KvqTextInput in{f.get(), measure_stream_length(f.get())};
  KvqTextResult result = KvqTextResult::kRefused;
  read_kvq_token(m.token, in);
  if (std::strcmp(m.token, "KVQA") == 0) {
    const float version = read_kvq_token(m.token, in);
    TextBudget memory(budget);
    if (!(version > 1.1f)) result = read_lists(m, in, version >= 1.1f, memory);
  }
  return result;
}

int32_t parse_kvq_text(KvqTextModel* model, const char* file) {
  return read_kvq_text(model, file, kKvqMaxMeshBytes) == KvqTextResult::kRead ? 1 : 0;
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
