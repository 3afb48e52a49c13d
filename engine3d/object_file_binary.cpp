// The binary form of 3D object files, and MeshObject::load, which reads
// either form.
//
// A binary file is trusted for nothing: every count must fit in the bytes
// left, and indexes must lie inside their tables, so that a damaged file is
// refused before anything is allocated for it. Files that save_binary writes
// always pass.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "engine3d/mesh_decode.h"
#include "engine3d/object_file.h"
#include "runtime/file_names.h"
#include "runtime/file_replacement.h"
#include "runtime/runtime_error.h"

namespace {

// The 8 bytes of 1.02 as a little-endian IEEE double.
constexpr uint8_t kVersionBytes[8] = {0x52, 0xB8, 0x1E, 0x85, 0xEB, 0x51, 0xF0, 0x3F};
constexpr int64_t kFrameHeaderBytes = 28;  // N, offset, scale
constexpr int kEntryBytes = 8;

uint32_t le32(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
         (static_cast<uint32_t>(b[3]) << 24);
}

float le_float(const uint8_t* b) {
  const uint32_t bits = le32(b);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

double le_double(const uint8_t* b) {
  uint64_t bits = 0;
  for (int k = 7; k >= 0; --k) bits = (bits << 8) | b[k];
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

void put32(std::string& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFFu);
}

void put_float(std::string& out, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  put32(out, bits);
}

enum class Failure { kNone, kRead, kVersion, kMemory };

// A reader over an open file that knows how many bytes are left.
struct Reader {
  FILE* file;
  int64_t left;

  bool bytes(void* out, size_t n) {
    if (static_cast<int64_t>(n) > left) return false;
    if (std::fread(out, 1, n, file) != n) {
      left = 0;
      return false;
    }
    left -= static_cast<int64_t>(n);
    return true;
  }
  // A count cut off by the end of the file reads as 0.
  uint32_t count() {
    uint8_t b[4];
    return bytes(b, 4) ? le32(b) : 0;
  }
};

Failure read_binary(MeshObject& mesh, Reader& in, bool build, int64_t budget) {
  uint8_t b[8];
  if (!in.bytes(b, 8) || le_double(b) != kKvqVersion) return Failure::kVersion;
  const uint32_t frames = in.count();
  const uint32_t colours = in.count();
  const uint32_t pairs = in.count();
  if (frames > INT32_MAX || colours > INT32_MAX || pairs > INT32_MAX) return Failure::kRead;
  const uint64_t needed = uint64_t{colours} * 4 + uint64_t{pairs} * 8 + uint64_t{frames} * kFrameHeaderBytes;
  if (needed > static_cast<uint64_t>(in.left)) return Failure::kRead;

  // What the mesh will take once drawable, counted as it is read and checked
  // before each block is made: the tables and the frames, then each frame's
  // entries and render vertices.
  int64_t memory =
      kvq_list_bytes(colours, 4) + 2 * kvq_list_bytes(pairs, 4) + kvq_list_bytes(frames, sizeof(MeshFrame));
  if (memory > budget) return Failure::kMemory;
  mesh.colours.grow_to(static_cast<int32_t>(colours));
  for (uint32_t i = 0; i < colours; ++i) {
    if (!in.bytes(b, 4)) return Failure::kRead;
    mesh.colours.items[mesh.colours.count++] = le32(b);
  }
  mesh.u_list.grow_to(static_cast<int32_t>(pairs));
  mesh.v_list.grow_to(static_cast<int32_t>(pairs));
  for (uint32_t i = 0; i < pairs; ++i) {
    if (!in.bytes(b, 8)) return Failure::kRead;
    mesh.u_list.items[mesh.u_list.count++] = le_float(b);
    mesh.v_list.items[mesh.v_list.count++] = le_float(b + 4);
  }

  mesh.frames.grow_to(static_cast<int32_t>(frames));
  int64_t first_n = -1;
  for (uint32_t f = 0; f < frames; ++f) {
    MeshFrame frame;
    const uint32_t n = in.count();
    uint8_t floats[24];
    if (!in.bytes(floats, sizeof floats)) return Failure::kRead;
    for (int a = 0; a < 3; ++a) {
      frame.offset[a] = le_float(floats + 4 * a);
      frame.scale[a] = le_float(floats + 12 + 4 * a);
    }
    // Every frame has as many entries as frame 0, and each entry has its
    // texture coordinates.
    if (uint64_t{n} * kEntryBytes > static_cast<uint64_t>(in.left) || n > pairs) return Failure::kRead;
    if (first_n >= 0 && n != first_n) return Failure::kRead;
    memory += kvq_frame_bytes(n, 0, build) - static_cast<int64_t>(sizeof(MeshFrame));
    if (memory > budget) return Failure::kMemory;
    first_n = n;
    if (n > 0) frame.packed.grow_to(static_cast<int32_t>(n));
    for (uint32_t k = 0; k < n; ++k) {
      uint8_t e[kEntryBytes];
      if (!in.bytes(e, kEntryBytes)) return Failure::kRead;
      if (e[3] >= kNormalCount || e[4] >= colours) return Failure::kRead;
      PackedVertex p = {};
      p.x = e[0];
      p.y = e[1];
      p.z = e[2];
      p.normal_index = e[3];
      p.colour_index = e[4];
      frame.packed.items[frame.packed.count++] = p;
    }
    // Frame 0's render vertices are copied into the work vertices too.
    memory += kvq_list_bytes(3 * frame_triangles(mesh, frame), sizeof(CornerVertex)) * (f == 0 ? 2 : 1);
    if (memory > budget) return Failure::kMemory;
    append_frame(mesh, std::move(frame));
  }

  if (build) {
    for (int32_t f = 0; f < mesh.frames.count; ++f) {
      MeshFrame& frame = mesh.frames.items[f];
      frame.source_vertices.count = 0;
      if (frame.packed.count == 0) continue;
      frame.source_vertices.grow_to(frame.packed.count);
      for (int32_t k = 0; k < frame.packed.count; ++k)
        decode_corner(mesh, frame, frame.packed.items[k], k, frame.source_vertices.items[frame.source_vertices.count++]);
    }
  }
  mesh.normals_built = 1;
  return Failure::kNone;
}

int32_t fail(MeshObject& mesh, const char* message, const char* file) {
  std::printf("%s\n%s\n", message, file);
  mesh.clear(true);
  return 0;
}

}  // namespace

int32_t MeshObject::load(const char* file, bool build) { return load(file, build, kKvqMaxMeshBytes); }

int32_t MeshObject::load(const char* file, bool build, int64_t budget) {
  clear(true);
  // Memory that the file asks for and that cannot be had loads as a missing
  // object, with "# malloc error" and the name; what was made is given back.
  try {
    const FileContentsMemory reading;
    std::unique_ptr<FILE, int (*)(FILE*)> f(open_object_file(file), std::fclose);
    if (f == nullptr) return 0;
    uint8_t magic[4];
    const bool binary = std::fread(magic, 1, 4, f.get()) == 4 && le32(magic) == kKvqMagic;
    if (binary) {
      Reader in{f.get(), measure_stream_length(f.get()) - 4};
      const Failure failure = read_binary(*this, in, build, budget);
      f.reset();
      if (failure == Failure::kVersion) std::printf("Wrong .kvq version.\n");
      if (failure == Failure::kMemory) return fail(*this, "# malloc error", file);
      if (failure != Failure::kNone) return fail(*this, "# read error", file);
      return 1;
    }
    f.reset();

    KvqTextModel model;
    const KvqTextResult read = read_kvq_text(&model, file, budget);
    if (read == KvqTextResult::kTooBig) return fail(*this, "# malloc error", file);
    if (read != KvqTextResult::kRead) return fail(*this, "# read error", file);
    build_frames_from_kvq(&model, this);
    pack_frames();
    return 1;
  } catch (const std::bad_alloc&) {
    return fail(*this, "# malloc error", file);
  }
}

int32_t MeshObject::save_binary(const char* file) const {
  std::string out;
  put32(out, kKvqMagic);
  out.append(reinterpret_cast<const char*>(kVersionBytes), sizeof kVersionBytes);
  put32(out, static_cast<uint32_t>(frames.count));
  put32(out, static_cast<uint32_t>(colours.count));
  put32(out, static_cast<uint32_t>(u_list.count));
  for (int32_t i = 0; i < colours.count; ++i) put32(out, colours.items[i]);
  for (int32_t i = 0; i < u_list.count; ++i) {
    put_float(out, u_list.items[i]);
    put_float(out, i < v_list.count ? v_list.items[i] : 0.0f);
  }
  for (int32_t f = 0; f < frames.count; ++f) {
    const MeshFrame& frame = frames.items[f];
    put32(out, static_cast<uint32_t>(frame.packed.count));
    for (float o : frame.offset) put_float(out, o);
    for (float s : frame.scale) put_float(out, s);
    for (int32_t k = 0; k < frame.packed.count; ++k) {
      const PackedVertex& p = frame.packed.items[k];
      const char e[kEntryBytes] = {static_cast<char>(p.x), static_cast<char>(p.y), static_cast<char>(p.z),
                                   static_cast<char>(p.normal_index), static_cast<char>(p.colour_index), 0, 0, 0};
      out.append(e, kEntryBytes);
    }
  }
  // The old file stays until the new one is written whole.
  if (!replace_file_contents(file, out.data(), out.size())) {
    std::printf("can't write to file: %s\n", file);
    return 0;
  }
  return 1;
}
