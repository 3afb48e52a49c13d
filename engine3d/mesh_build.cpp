// MeshObjectX: expanding the packed form into triangles compiled into one
// display list per frame, the bounding spheres, and clearing with the
// renderer objects.
#include <cmath>
#include <cstddef>
#include <utility>

#include "engine3d/mesh.h"
#include "engine3d/mesh_decode.h"
#include "fixelgl/gl.h"
#include "fixelgl/render_target.h"

// Expands a mesh's packed frames into plain triangles, compiles them into display lists and
// measures their bounding spheres. Colour words looked up in the mesh's colour table double as
// strip, fan and list codes, which steer how the corners after them are joined.
// build_render_vertices has to run before compute_bounds, which reads the vertices it leaves in
// the frames. Destruction and move assignment both release what the mesh holds through clear.
MeshObjectX::~MeshObjectX() { MeshObjectX::clear(true); }

MeshObjectX::MeshObjectX(MeshObjectX&& other) noexcept
    : MeshObject(std::move(other)), texture_a(other.texture_a), texture_b(other.texture_b) {}

MeshObjectX& MeshObjectX::operator=(MeshObjectX&& other) noexcept {
  if (this != &other) {
    // What this mesh holds is released before take overwrites it; the self-check above keeps a
    // self-move from clearing its own source.
    MeshObjectX::clear(true);
    take(other);
    texture_a = other.texture_a;
    texture_b = other.texture_b;
  }
  return *this;
}

void MeshObjectX::clear(bool release) {
  MeshObject::clear(release);
  // The renderer offers no buffer objects, so the buffer names are only
  // forgotten.
  if (bump_texture != 0 && gl_current_context() != nullptr) glDeleteTextures(1, &bump_texture);
  // Zeroed even when no context was current to delete it, so a second clear has no stale name to
  // delete.
  bump_texture = 0;
  static_buffer = 0;
  work_buffer = 0;
}

namespace {

// Expands one frame's packed entries into triangles.
void expand_frame(const MeshObject& mesh, MeshFrame& frame) {
  frame.render_vertices.count = 0;
  const int64_t triangles = frame_triangles(mesh, frame);  // so that the render list grows once
  // The loop below writes without a bounds check, so frame_triangles must follow the same code and
  // corner rules as this function.
  if (triangles > 0) frame.render_vertices.grow_to(static_cast<int32_t>(triangles * 3));
  uint32_t kind = kStripCodeList;
  int corners = 0;
  int parity = 0;
  CornerVertex slot[3];
  for (int32_t k = 0; k < frame.packed.count; ++k) {
    const PackedVertex& p = frame.packed.items[k];
    const uint32_t c = packed_colour(mesh, p);
    // A code drops any unfinished triangle. Parity restarts here because strips alone use it.
    if (c == kStripCodeStrip) {
      corners = 0;
      kind = kStripCodeStrip;
      parity = 0;
      continue;
    }
    if (c == kStripCodeList) {
      corners = 0;
      kind = kStripCodeList;
      continue;
    }
    if (c == kStripCodeFan) {
      corners = 0;
      kind = kStripCodeFan;
      continue;
    }
    // k counts code entries too, so the texture coordinate lists hold a place for each code.
    decode_corner(mesh, frame, p, k, slot[corners]);
    if (++corners < 3) continue;
    for (const CornerVertex& v : slot) frame.render_vertices.items[frame.render_vertices.count++] = v;
    // Alternating the replaced slot keeps the winding: strip corners a b c d e give abc, cbd, cde.
    // A fan keeps slot 0 instead: abc, acd, ade.
    if (kind == kStripCodeStrip) {
      parity = 1 - parity;
      if (parity == 1)
        slot[0] = slot[2];
      else
        slot[1] = slot[2];
      corners = 2;
    } else if (kind == kStripCodeFan) {
      slot[1] = slot[2];
      corners = 2;
    } else {
      corners = 0;
    }
  }
}

}  // namespace

void MeshObjectX::build_render_vertices() {
  // Frame 0 is read below, so a mesh without frames leaves with nothing changed.
  if (frames.count == 0) return;
  for (int32_t f = 0; f < frames.count; ++f) expand_frame(*this, frames.items[f]);

  const GrowArray<CornerVertex>& first = frames.items[0].render_vertices;
  work_vertices.count = 0;
  work_vertices.grow_to(first.count);
  for (int32_t i = 0; i < first.count; ++i) work_vertices.items[i] = first.items[i];
  work_vertices.count = first.count;

  has_colours = 0;
  for (int32_t i = 0; i < colours.count; ++i) {
    const uint32_t c = colours.items[i];
    if (c != 0x00FFFFFFu && c <= kLastColourWord) has_colours = 1;
  }

  // The earlier build's lists go back first, so rebuilding never leaks.
  delete_display_lists();
  display_lists.grow_to(frames.count);
  display_lists.count = frames.count;
  const bool running = gl_current_context() != nullptr;
  constexpr int kStride = static_cast<int>(sizeof(CornerVertex));
  for (int32_t f = 0; f < frames.count; ++f) {
    // Without a current context each frame gets list 0, which keeps display_lists parallel to
    // frames.
    const int list = running ? glGenLists(1) : 0;
    display_lists.items[f] = list;
    if (list == 0) continue;  // none left: this frame draws nothing
    const GrowArray<CornerVertex>& v = frames.items[f].render_vertices;
    const CornerVertex* base = v.items;
    glNewList(static_cast<unsigned>(list), GL_COMPILE);
    glVertexPointer(3, GL_FLOAT, kStride, base != nullptr ? base->position : nullptr);
    glTexCoordPointer(2, GL_FLOAT, kStride, base != nullptr ? &base->u : nullptr);
    glColorPointer(3, GL_FLOAT, kStride, base != nullptr ? &base->r : nullptr);
    glDrawArrays(GL_TRIANGLES, 0, v.count);
    glEndList();
  }
}

// The centre is the mean of the expanded vertices, so a corner shared by several triangles weighs
// more. Vertices at x = 0, 0 and 3 on one axis give centre 1 and radius 2.
void MeshObjectX::compute_bounds() {
  for (int32_t f = 0; f < frames.count; ++f) {
    MeshFrame& frame = frames.items[f];
    const int32_t n = frame.render_vertices.count;
    const CornerVertex* v = frame.render_vertices.items;
    // An empty frame would otherwise divide by zero below.
    if (n == 0) {
      frame.centre[0] = frame.centre[1] = frame.centre[2] = 0.0f;
      frame.radius = 0.0f;
      continue;
    }
    float sum[3] = {0, 0, 0};
    for (int32_t i = 0; i < n; ++i)
      for (int a = 0; a < 3; ++a) sum[a] += v[i].position[a];
    const float inverse = 1.0f / static_cast<float>(n);
    for (int a = 0; a < 3; ++a) frame.centre[a] = sum[a] * inverse;
    float radius = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
      float d2 = 0.0f;
      for (int a = 0; a < 3; ++a) {
        const float d = v[i].position[a] - frame.centre[a];
        d2 += d * d;
      }
      const float distance = static_cast<double>(d2) > 1e-7 ? std::sqrt(d2) : 0.0f;
      if (distance > radius) radius = distance;
    }
    frame.radius = radius;
  }
}
