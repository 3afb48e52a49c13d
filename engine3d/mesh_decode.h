// Decoding packed vertices back into full vertices, shared by the render
// build, the normal rebuild and the binary reader. Indexes outside the mesh's
// tables never read past them (the readers refuse such files; these guards
// only keep a damaged mesh harmless).
#pragma once

#include <cstdint>

#include "engine3d/mesh.h"

// The colour word of the entry; a list code when its index lies beyond colours.
inline uint32_t packed_colour(const MeshObject& mesh, const PackedVertex& p) {
  return p.colour_index < mesh.colours.count ? mesh.colours.items[p.colour_index] : kStripCodeList;
}

inline float entry_u(const MeshObject& mesh, int32_t k) { return k < mesh.u_list.count ? mesh.u_list.items[k] : 0.0f; }
inline float entry_v(const MeshObject& mesh, int32_t k) { return k < mesh.v_list.count ? mesh.v_list.items[k] : 0.0f; }

inline void decode_position(const MeshFrame& frame, const PackedVertex& p, float* out) {
  const uint8_t bytes[3] = {p.x, p.y, p.z};
  for (int a = 0; a < 3; ++a) out[a] = (static_cast<float>(bytes[a]) - frame.offset[a]) * frame.scale[a];
}

inline const float* table_normal(uint8_t index) { return theNormalTable[index < kNormalCount ? index : 0]; }

// Entry k of the frame as a full vertex: position, normal, tangent, binormal,
// colour (re-packed to channels 0..253), colour index, u and the negated v.
inline void decode_corner(const MeshObject& mesh, const MeshFrame& frame, const PackedVertex& p, int32_t k,
                          CornerVertex& v) {
  v = CornerVertex{};
  decode_position(frame, p, v.position);
  const float* n = table_normal(p.normal_index);
  const float* t = table_normal(p.tangent_index);
  const float* b = table_normal(p.binormal_index);
  for (int a = 0; a < 3; ++a) {
    v.normal[a] = n[a];
    v.tangent[a] = t[a];
    v.binormal[a] = b[a];
  }
  colour_to_corner(packed_colour(mesh, p), v);
  v.colour_index = p.colour_index;
  v.u = entry_u(mesh, k);
  v.v = -entry_v(mesh, k);
}

// Triangles that the render build makes of the frame.
inline int64_t frame_triangles(const MeshObject& mesh, const MeshFrame& frame) {
  int64_t triangles = 0;
  uint32_t kind = kStripCodeList;
  int corners = 0;
  for (int32_t k = 0; k < frame.packed.count; ++k) {
    const uint32_t c = packed_colour(mesh, frame.packed.items[k]);
    if (c == kStripCodeStrip || c == kStripCodeList || c == kStripCodeFan) {
      corners = 0;
      kind = c;
      continue;
    }
    if (++corners < 3) continue;
    ++triangles;
    corners = kind == kStripCodeList ? 0 : 2;
  }
  return triangles;
}
