// Meshes: construction, moves, clearing and copies, the nearest table
// normal, packing source vertices and rebuilding smooth normals.
#include "engine3d/mesh.h"

#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine3d/mesh_decode.h"
#include "fixelgl/gl.h"
#include "fixelgl/render_target.h"

// ---- frames ----

MeshFrame::MeshFrame(MeshFrame&& other) noexcept
    : source_vertices(std::move(other.source_vertices)),
      render_vertices(std::move(other.render_vertices)),
      packed(std::move(other.packed)) {
  // The plain numbers are copied, so the emptied source keeps its old offset, scale, centre and
  // radius.
  for (int a = 0; a < 3; ++a) {
    offset[a] = other.offset[a];
    scale[a] = other.scale[a];
    centre[a] = other.centre[a];
  }
  radius = other.radius;
}

MeshFrame& MeshFrame::operator=(MeshFrame&& other) noexcept {
  if (this == &other) return *this;
  source_vertices = std::move(other.source_vertices);
  render_vertices = std::move(other.render_vertices);
  packed = std::move(other.packed);
  for (int a = 0; a < 3; ++a) {
    offset[a] = other.offset[a];
    scale[a] = other.scale[a];
    centre[a] = other.centre[a];
  }
  radius = other.radius;
  return *this;
}

// Only the lists are emptied; offset, scale, radius and centre keep their values until the frame
// is packed or assigned again.
void MeshFrame::clear() {
  source_vertices.clear();
  render_vertices.clear();
  packed.clear();
}

MeshFrame& MeshFrame::assign(const MeshFrame& other) {
  if (this == &other) return *this;
  source_vertices = other.source_vertices;
  render_vertices = other.render_vertices;
  packed = other.packed;
  for (int a = 0; a < 3; ++a) {
    offset[a] = other.offset[a];
    scale[a] = other.scale[a];
  }
  return *this;
}

// Room is made first, then the frame is moved into the slot just past the end, and only then does
// the count include it.
void append_frame(MeshObject& mesh, MeshFrame&& frame) {
  mesh.frames.grow_to(mesh.frames.count + 1);
  mesh.frames.items[mesh.frames.count] = std::move(frame);
  ++mesh.frames.count;
}

// ---- meshes ----

MeshObject::~MeshObject() { clear(true); }

MeshObject::MeshObject(MeshObject&& other) noexcept { take(other); }

MeshObject& MeshObject::operator=(MeshObject&& other) noexcept {
  if (this != &other) {
    clear(true);
    take(other);
  }
  return *this;
}

// Overwrites the display list names held here without deleting the lists, so a mesh that is
// already in use must be cleared first, as the move assignment does.
void MeshObject::take(MeshObject& other) {
  frames = std::move(other.frames);
  work_vertices = std::move(other.work_vertices);
  u_list = std::move(other.u_list);
  v_list = std::move(other.v_list);
  colours = std::move(other.colours);
  display_lists = std::move(other.display_lists);
  normals_built = other.normals_built;
  static_buffer = other.static_buffer;
  work_buffer = other.work_buffer;
  has_colours = other.has_colours;
  bump_texture = other.bump_texture;
  colour_index_scale = other.colour_index_scale;
  // The renderer names now belong to this mesh; zeroing them in the source keeps two meshes from
  // naming the same buffer or texture.
  other.normals_built = 0;
  other.static_buffer = 0;
  other.work_buffer = 0;
  other.has_colours = 0;
  other.bump_texture = 0;
}

void MeshObject::delete_display_lists() {
  // Lists can only have been made while a renderer ran; without one there
  // is nothing left to give back.
  if (gl_current_context() != nullptr) {
    for (int32_t i = 0; i < display_lists.count; ++i)
      if (display_lists.items[i] != 0) glDeleteLists(display_lists.items[i], 1);
  }
  display_lists.count = 0;
}

void MeshObject::clear(bool release) {
  // Must come before the list of names is cleared, because it reads the names to delete the lists.
  delete_display_lists();
  display_lists.clear();
  if (release) {
    u_list.clear();
    v_list.clear();
    colours.clear();
    work_vertices.clear();
    frames.clear();
  } else {
    u_list.count = 0;
    v_list.count = 0;
    colours.count = 0;
    work_vertices.count = 0;
    // Without release the frames stay in place with their blocks, ready for refilling. The loop
    // needs the old frame count, which is why that is zeroed last.
    for (int32_t i = 0; i < frames.count; ++i) {
      MeshFrame& f = frames.items[i];
      f.source_vertices.count = 0;
      f.render_vertices.count = 0;
      f.packed.count = 0;
    }
  }
  normals_built = 0;
  frames.count = 0;
}

// The renderer names (static_buffer, work_buffer, bump_texture) are not taken over; after the
// clear, any display lists come from this mesh's own build.
MeshObject& MeshObject::assign(const MeshObject& other) {
  if (this == &other) return *this;
  clear(true);
  frames.grow_to(other.frames.count);
  for (int32_t i = 0; i < other.frames.count; ++i) frames.items[i].assign(other.frames.items[i]);
  frames.count = other.frames.count;
  work_vertices = other.work_vertices;
  u_list = other.u_list;
  v_list = other.v_list;
  colours = other.colours;
  normals_built = other.normals_built;
  if (other.display_lists.count > 0) build_render_vertices();
  return *this;
}

// ---- helpers ----

uint8_t nearest_normal(float x, float y, float z) {
  // Vectors with a squared length of 1e-7 or less are not normalised, which also keeps a zero
  // vector from being divided by zero.
  const float length_squared = x * x + y * y + z * z;
  if (static_cast<double>(length_squared) > 1e-7) {
    const float s = std::sqrt(length_squared);
    if (s != 0.0f) {
      x /= s;
      y /= s;
      z /= s;
    }
  }
  float best = 10000.0f;
  int index = 0;
  for (int i = 0; i < kNormalCount; ++i) {
    const float* t = theNormalTable[i];
    // For unit vectors this is |1 - cos| of the angle between them, so the smallest value marks
    // the closest direction. A zero vector gives 0 at the first entry and stops there with index
    // 0; with NaN no comparison succeeds and the index also stays 0.
    const float d = std::fabs(x * (x - t[0]) + y * (y - t[1]) + z * (z - t[2]));
    if (d <= best) {
      best = d;
      index = i;
      if (d == 0.0f) break;
    }
  }
  return static_cast<uint8_t>(index);
}

namespace {

// Truncated toward zero; the products lie in 0..253.
uint32_t channel_253(float c) { return static_cast<uint32_t>(c * 253.0f); }

}  // namespace

// The word is built from the truncated channels: 255 becomes 253, and 128 becomes 126 (128 / 255 *
// 253 = 126.996). The top byte of the colour is dropped, so a converted word is at most 0x00FDFDFD
// and cannot be mistaken for a strip code.
void colour_to_corner(uint32_t colour, CornerVertex& v) {
  if (colour > kLastColourWord) {
    v.r = v.g = v.b = 1.0f;
    v.colour_word = colour;
    return;
  }
  v.r = static_cast<float>(colour & 0xFFu) / 255.0f;
  v.g = static_cast<float>((colour >> 8) & 0xFFu) / 255.0f;
  v.b = static_cast<float>((colour >> 16) & 0xFFu) / 255.0f;
  v.colour_word = (channel_253(v.b) << 16) + (channel_253(v.g) << 8) + channel_253(v.r);
}

// ---- packing ----

namespace {

// Maps a position to 0..255 within the frame's extent. With positions from -1 to 1, scale is 2/255
// and offset 127.5, so -1 gives 0, 0 gives 127 and 1 gives 255.
uint8_t quantise(float position, float scale, float offset) {
  const float q = position / scale + offset;
  if (q < 0.0f) return 0;  // large coordinates can cancel below 0
  if (q < 255.0f) return static_cast<uint8_t>(q);
  return 255;  // also NaN
}

}  // namespace

// Consumes the source vertices, so they must be filled again before another call; a second call on
// emptied sources would leave the packed lists empty too.
void MeshObject::pack_frames() {
  u_list.clear();
  v_list.clear();
  // Position of the first colour of each word, so that finding it does not
  // walk the table for every vertex.
  std::unordered_map<uint32_t, int32_t> first_use;
  // Walking backwards lets the lowest position win when a word occurs twice: for A, B, A the entry
  // for A is first 2, then 0.
  for (int32_t i = colours.count - 1; i >= 0; --i) first_use[colours.items[i]] = i;

  for (int32_t f = 0; f < frames.count; ++f) {
    MeshFrame& frame = frames.items[f];
    const int32_t n = frame.source_vertices.count;
    const CornerVertex* source = frame.source_vertices.items;
    frame.packed.count = 0;

    for (int a = 0; a < 3; ++a) {
      float lo = 0, hi = 0;
      bool any = false;
      for (int32_t k = 0; k < n; ++k) {
        // Strip codes carry no geometry; counting their positions would stretch the extent and
        // waste precision.
        if (source[k].colour_word > kLastColourWord) continue;
        const float p = source[k].position[a];
        if (!any || p < lo) lo = p;
        if (!any || p > hi) hi = p;
        any = true;
      }
      float s = (hi - lo) / 255.0f;
      // A flat axis, or a frame without real vertices, would otherwise divide by zero. If all
      // positions are 5, scale is 1 and offset -5, so each packs to 0.
      if (s == 0.0f) s = 1.0f;
      frame.scale[a] = s;
      frame.offset[a] = -lo / s;
    }

    if (n == 0) continue;  // nothing to pack; no block for an empty frame
    u_list.grow_to(n);
    v_list.grow_to(n);
    frame.packed.grow_to(n);
    for (int32_t k = 0; k < n; ++k) {
      const CornerVertex& v = source[k];
      int32_t position;
      auto found = first_use.find(v.colour_word);
      if (found != first_use.end()) {
        position = found->second;
      } else {
        colours.append(v.colour_word);
        position = colours.count - 1;
        first_use.emplace(v.colour_word, position);
      }
      // Entries for strip codes keep zeros everywhere but in the colour index, through which the
      // code is found again. Tangent and binormal start at 0, which rebuild_normals takes as not
      // yet built.
      PackedVertex p = {};
      p.colour_index = static_cast<uint8_t>(static_cast<uint32_t>(position) & 0xFFu);
      if (v.colour_word <= kLastColourWord) {
        p.normal_index = nearest_normal(v.normal[0], v.normal[1], v.normal[2]);
        p.x = quantise(v.position[0], frame.scale[0], frame.offset[0]);
        p.y = quantise(v.position[1], frame.scale[1], frame.offset[1]);
        p.z = quantise(v.position[2], frame.scale[2], frame.offset[2]);
      }
      // All frames share one set of texture coordinates, so only the first frame supplies them.
      if (f == 0) {
        u_list.append(v.u);
        v_list.append(v.v);
      }
      frame.packed.append(p);
    }
    frame.source_vertices.count = 0;
  }
  // The indexes now come from the source normals, so rebuild_normals may compute smooth ones
  // again.
  normals_built = 0;
}

// ---- smooth normals ----

namespace {

// Unnormalised sums over the triangles that meet at one welded position or one packed entry.
struct Accumulator {
  float normal[3];
  float tangent[3];
  float binormal[3];
};

// The accumulator is held as an index because the vector of sums grows during the walk, which may
// move its elements.
struct Corner {
  float position[3];
  float u, v;
  int32_t accumulator;
};

void add3(float* to, const float* v) {
  for (int a = 0; a < 3; ++a) to[a] += v[a];
}

}  // namespace

// Works in two passes per frame: the first walks the triangles and adds their vectors to the
// accumulators of their corners, the second turns each sum into a table index. Positions are
// decoded from the packed form, since packing empties the source vertices.
void MeshObject::rebuild_normals(bool normals, bool weld, bool tangents) {
  if (frames.count < 1 || frames.items[0].packed.count == 0) return;
  const PackedVertex& first = frames.items[0].packed.items[0];
  normals = normals && normals_built == 0;
  tangents = tangents && first.tangent_index == 0 && first.binormal_index == 0;
  if (!normals && !tangents) return;
  // Later calls skip the normals until this is 0 again, as after pack_frames or clear.
  normals_built = 1;

  std::vector<Accumulator> sums;
  std::vector<int32_t> owner;  // accumulator of each entry, -1 for strip codes
  std::unordered_map<uint32_t, int32_t> by_key;
  for (int32_t f = 0; f < frames.count; ++f) {
    MeshFrame& frame = frames.items[f];
    const int32_t n = frame.packed.count;
    sums.clear();
    owner.assign(static_cast<size_t>(n), -1);
    by_key.clear();
    // Entries ahead of the first strip code are read as separate triangles.
    uint32_t kind = kStripCodeList;
    int corners = 0;
    int parity = 0;
    float last_tangent[3] = {0, 0, 0};
    float last_binormal[3] = {0, 0, 0};
    Corner c[3] = {};

    for (int32_t j = 0; j < n; ++j) {
      const PackedVertex& p = frame.packed.items[j];
      const uint32_t word = packed_colour(*this, p);
      // A strip code drops any unfinished triangle and starts a new run with unflipped winding.
      if (word > kLastColourWord) {
        corners = 0;
        kind = word;
        parity = 0;
        continue;
      }
      Corner& corner = c[corners];
      decode_position(frame, p, corner.position);
      corner.u = entry_u(*this, j);
      // Negating v reverses the binormal computed below and leaves the tangent unchanged.
      corner.v = -entry_v(*this, j);
      // With weld, entries at the same quantised position share a sum, so the surface is smooth
      // across them: x 1, y 2, z 3 give key 0x030201. Without it each entry has its own sum,
      // shared only by the triangles of a strip that reuse the entry.
      const uint32_t key = weld ? (static_cast<uint32_t>(p.x) | (static_cast<uint32_t>(p.y) << 8) |
                                   (static_cast<uint32_t>(p.z) << 16))
                                : static_cast<uint32_t>(j);
      auto found = by_key.find(key);
      if (found == by_key.end()) {
        sums.push_back(Accumulator{});
        found = by_key.emplace(key, static_cast<int32_t>(sums.size() - 1)).first;
      }
      corner.accumulator = found->second;
      owner[static_cast<size_t>(j)] = found->second;
      if (++corners < 3) continue;

      const int old_parity = parity;
      parity = 1 - parity;
      bool flipped = false;
      if (kind == kStripCodeStrip || kind == kStripCodeFan) {
        corners = 2;
        // Every second triangle of a strip winds the other way, so its normal has to be negated to
        // face the same side as its neighbours.
        flipped = kind == kStripCodeStrip && old_parity == 1;
      } else {
        corners = 0;
      }
      const float* pa = c[0].position;
      const float* pb = c[1].position;
      const float* pc = c[2].position;
      if (normals) {
        // The cross product (c - b) x (b - a). For a (0,0,0), b (1,0,0), c (0,1,0) it gives
        // (0,0,-1). Its length is twice the triangle's area and is kept, so large triangles weigh
        // more in the sum.
        const float e[3] = {pc[0] - pb[0], pc[1] - pb[1], pc[2] - pb[2]};
        const float g[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
        float nv[3] = {e[1] * g[2] - e[2] * g[1], e[2] * g[0] - e[0] * g[2], e[0] * g[1] - e[1] * g[0]};
        if (flipped)
          for (float& x : nv) x = -x;
        for (const Corner& k : c) add3(sums[static_cast<size_t>(k.accumulator)].normal, nv);
      }
      if (tangents) {
        const float e1[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
        const float e2[3] = {pc[0] - pa[0], pc[1] - pa[1], pc[2] - pa[2]};
        const float du1 = c[1].u - c[0].u, dv1 = c[1].v - c[0].v;
        const float du2 = c[2].u - c[0].u, dv2 = c[2].v - c[0].v;
        const float det = du1 * dv2 - dv1 * du2;
        // Solves both edges for the directions in which u and v grow. When the texture coordinates
        // span almost no area, the previous triangle's vectors are used again, or zero if this
        // frame has had none yet.
        if (std::fabs(det) > 0.00001f) {
          for (int a = 0; a < 3; ++a) {
            last_tangent[a] = (dv2 * e1[a] - dv1 * e2[a]) / det;
            last_binormal[a] = (du1 * e2[a] - du2 * e1[a]) / det;
          }
        }
        for (const Corner& k : c) {
          add3(sums[static_cast<size_t>(k.accumulator)].tangent, last_tangent);
          add3(sums[static_cast<size_t>(k.accumulator)].binormal, last_binormal);
        }
      }
      // In a strip the last two corners open the next triangle: entries 0, 1, 2, 3 give 0 1 2 and
      // then 1 2 3.
      if (corners == 2) {
        c[0] = c[1];
        c[1] = c[2];
      }
    }

    // A frame with no real vertices has no sums, and the fallback to the first one below would
    // read past the end.
    if (sums.empty()) continue;
    for (int32_t j = 0; j < n; ++j) {
      const int32_t a = owner[static_cast<size_t>(j)];
      // Strip codes own no accumulator and take the first one; their normal indexes are written as
      // well.
      const Accumulator& s = sums[static_cast<size_t>(a < 0 ? 0 : a)];
      PackedVertex& p = frame.packed.items[j];
      if (normals) p.normal_index = nearest_normal(s.normal[0], s.normal[1], s.normal[2]);
      if (tangents) {
        p.binormal_index = nearest_normal(s.binormal[0], s.binormal[1], s.binormal[2]);
        p.tangent_index = nearest_normal(s.tangent[0], s.tangent[1], s.tangent[2]);
      }
    }
  }
  // Render vertices still hold the old vectors, so they are expanded again through the virtual
  // step, which does nothing for a plain MeshObject.
  build_render_vertices();
}
