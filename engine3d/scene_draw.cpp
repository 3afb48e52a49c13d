// Lights and object drawing: the renderer's lights as the program sets them,
// objects drawn from one frame's display list or, for world objects, from
// vertex arrays blending two frames, and the wire shapes of debug mode.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine3d/collision.h"
#include "engine3d/object_store.h"
#include "engine3d/scene_draw.h"
#include "engine3d/scene_graphics.h"
#include "fixelgl/gl.h"
#include "media/graphics.h"

namespace {

// light_mask is 8 bits wide with one bit for each light, so a larger number here needs a wider
// mask.
constexpr int kEngineLights = 8;

// The texture index of a world mesh, -1 when outside the slot's list.
int32_t texture_in_list(int32_t index, int32_t count) { return index >= 0 && index < count ? index : -1; }

}  // namespace

// A negative n only stores the special light, which draw_world_mesh reads later; the others go
// straight to the renderer. GL transforms positions and spot directions by the modelview matrix
// current at the call, so the camera must be in place before a light is set.
void Rainbows3D::set_light(int32_t n, RgbColour colour, float x, float y, float z, float dx, float dy, float dz,
                           float cutoff, int32_t show) {
  if (n < 0) {
    special_light.position[0] = x;
    special_light.position[1] = y;
    special_light.position[2] = z;
    special_light.on = cutoff != 0.0f ? 1 : 0;
    scene_colour_of(colour, special_light.colour);
    // Only -3 passes the on state to special_light_flag. -1 gives mode 1, and any other negative
    // number, such as -2 or -7, gives mode 2.
    if (n == -3) {
      special_light.mode = 3;
      set_special_light_flag(special_light.on);
    } else {
      special_light.mode = n == -1 ? 1 : 2;
    }
    return;
  }
  // Numbers from 8 up wrap round: 9 becomes light 1, whose bit is 2.
  const int index = n % kEngineLights;
  const int L = GL_LIGHT0 + index;
  const uint8_t bit = static_cast<uint8_t>(1u << index);
  // A cutoff of 0 means off. Lighting as a whole stops only with the last light: switching off
  // light 2 with mask 5 leaves 1, so lighting stays on.
  if (cutoff == 0.0f) {
    glDisable(L);
    light_mask = static_cast<uint8_t>(light_mask & ~bit);
    if (light_mask == 0) glDisable(GL_LIGHTING);
    return;
  }
  float position4[4] = {x, y, z, 1.0f};
  float direction4[4] = {dx, dy, dz, 0.0f};
  float colour4[4] = {0, 0, 0, 1.0f};
  scene_colour_of(colour, colour4);
  const float no_specular[4] = {0, 0, 0, 1.0f};
  glEnable(GL_LIGHTING);
  glEnable(L);
  light_mask = static_cast<uint8_t>(light_mask | bit);
  // With lighting on, GL ignores the current colour unless colour material feeds it to the
  // material, here as the diffuse part.
  glEnable(GL_COLOR_MATERIAL);
  glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);

  if (x == 0.0f && y == 0.0f && z == 0.0f && dx == 0.0f && dy == 0.0f && dz == 0.0f) {
    // Head light: along the viewing axis, fixed to the eye.
    const float axis[4] = {0, 0, 1.0f, 0};
    // Under the identity matrix the axis is taken in eye coordinates, so later camera moves do not
    // turn the light. The fourth component 0 makes it a direction instead of a place.
    glPushMatrix();
    glLoadIdentity();
    glLightfv(L, GL_POSITION, axis);
    glPopMatrix();
    glLightfv(L, GL_DIFFUSE, colour4);
    glLightfv(L, GL_SPECULAR, no_specular);
    glLightf(L, GL_SPOT_CUTOFF, 180.0f);
    return;
  }
  Vector3 direction{dx, dy, dz};
  if (cutoff == 180.0f) {
    glLightf(L, GL_SPOT_CUTOFF, 180.0f);
    // GL wants the vector towards a directional light, the reverse of the way its light travels:
    // (0,-2,0) becomes (0,1,0).
    Vector3 towards{-dx, -dy, -dz};
    normalise(towards);
    const float directional[4] = {towards.x, towards.y, towards.z, 0.0f};
    glLightfv(L, GL_POSITION, directional);
    glLightfv(L, GL_DIFFUSE, colour4);
    glLightfv(L, GL_SPECULAR, no_specular);
  } else if (cutoff <= 90.0f) {
    // The renderer takes spot cutoffs of 0 to 90 only.
    glLightf(L, GL_SPOT_CUTOFF, std::max(cutoff, 0.0f));
    normalise(direction);
    direction4[0] = direction.x;
    direction4[1] = direction.y;
    direction4[2] = direction.z;
    glLightfv(L, GL_POSITION, position4);
    glLightfv(L, GL_SPOT_DIRECTION, direction4);
    glLightfv(L, GL_DIFFUSE, colour4);
    glLightfv(L, GL_SPECULAR, colour4);
  } else {
    // Any other cutoff, such as 120, becomes a point light shining all round from its position, as
    // GL takes 180 to mean no cone.
    glLightf(L, GL_SPOT_CUTOFF, 180.0f);
    glLightfv(L, GL_POSITION, position4);
    glLightfv(L, GL_DIFFUSE, colour4);
    glLightfv(L, GL_SPECULAR, colour4);
  }
  if (show != 0) {
    const float p[3] = {x, y, z};
    draw_point_3d(p, 0x80C8FF, 40.0f);
    if (cutoff <= 90.0f) {
      normalise(direction);
      const float end[3] = {x + 500.0f * direction.x, y + 500.0f * direction.y, z + 500.0f * direction.z};
      draw_line_3d(p, end, 0x6CAAE1, 3.0f);
    }
  }
}

// All zeros for position and direction select the head light, and the cutoff of 180 keeps it from
// being read as off. The last argument has no effect, since that branch returns before the marker.
void Rainbows3D::set_default_light(int32_t n, RgbColour colour) { set_light(n, colour, 0, 0, 0, 0, 0, 0, 180, 1); }

void Rainbows3D::draw_object(int32_t n, int32_t a, int32_t b, float t, uint8_t interpolate) {
  if (n < 0 || n >= kObjectSlotCount) return;
  ObjectSlot& slot = slots[n];
  if (slot.world != 0) {
    for (int32_t k = 0; k < slot.meshes.count; ++k) {
      MeshObjectX& mesh = slot.meshes.items[k];
      if (slot.texture_ids.count > 0) {
        const int32_t* ids = slot.texture_ids.items;
        // An index outside the slot's list is passed as -1, so it never reaches past the end of
        // ids.
        scene_bind_textures(graphics, texture_in_list(mesh.texture_a, slot.texture_ids.count),
                            texture_in_list(mesh.texture_b, slot.texture_ids.count), ids);
        draw_world_mesh(mesh, a, b, t, interpolate, ids);
      } else {
        scene_bind_textures(graphics, -1, -1, nullptr);
        draw_world_mesh(mesh, a, b, t, interpolate, nullptr);
      }
    }
    return;
  }
  // Objects built by hand or loaded from an object file have a single mesh, so only the first is
  // drawn.
  if (slot.meshes.count > 0) draw_mesh(slot.meshes.items[0], a, b, t, interpolate, nullptr);
}

void Rainbows3D::draw_mesh(MeshObjectX& mesh, int32_t a, int32_t b, float t, uint8_t interpolate,
                           const int32_t* ids) {
  (void)interpolate;
  const int32_t f = display_frame(a, b, t, mesh.frames.count);
  // A frame without a display list (none built, or a slot being built) draws nothing.
  if (f < 0 || f >= mesh.display_lists.count) return;
  const int32_t bound = scene_bound_texture(graphics);
  // Without a texture list the bound number refers to a sprite, so it has to lie below the sprite
  // count.
  if (ids == nullptr && bound >= kSpriteCount) return;
  glEnableClientState(GL_VERTEX_ARRAY);
  if (bound >= 0) {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnable(GL_TEXTURE_2D);
    scene_bind_bound_texture(graphics, ids);
  }
  if (mesh.has_colours) glEnableClientState(GL_COLOR_ARRAY);
  glEnable(GL_COLOR_MATERIAL);
  // The push keeps the replayed transforms from piling up on the caller's matrix from one object
  // to the next.
  glPushMatrix();
  replay_transforms();
  glCallList(static_cast<unsigned>(mesh.display_lists.items[f]));
  glPopMatrix();
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  scene_restore_colour(graphics);
}

// Tests the frame's bounding sphere against a cone from the eye along the viewing direction. E,
// from eye to centre, is split into J along that direction and W across it. Only levels[0] is
// read, so the caller must make sure that no other transform applies.
bool Rainbows3D::world_mesh_visible(const MeshFrame& frame) const {
  const TransformLevel& level = levels[0];
  const Vector3 c = to_vector(level.translation) + to_vector(frame.centre);
  // The largest of the three scales is used, so that the radius covers the mesh along its most
  // stretched axis.
  const float s = std::max(level.scale[0], std::max(level.scale[1], level.scale[2]));
  const float r = s * frame.radius;
  const float r2 = r * r;
  Vector3 D = to_vector(camera_target) - to_vector(camera_eye);
  normalise(D);
  const Vector3 E = c - to_vector(camera_eye);
  const float d = dot(E, D);
  const Vector3 J = d * D;
  // The centre is behind the eye, so the mesh counts as visible only if the eye is inside the
  // sphere: at distance 2 with radius 3, 4 is not above 9 and it is drawn.
  if (d < 0.0f) return !(dot(E, E) > r2);
  Vector3 W = E - J;
  const float perp2 = dot(W, W);
  normalise(W);
  const Vector3 V = (view_cone_tan * fast_sqrt(dot(J, J))) * W;
  return perp2 < r2 + dot(V, V);
}

// Draws from vertex arrays in client memory: it picks two frames and a weight, skips a mesh out of
// view, mixes the frames into work_vertices where needed, then hands the chosen list to GL.
void Rainbows3D::draw_world_mesh(MeshObjectX& mesh, int32_t a, int32_t b, float t, uint8_t interpolate,
                                 const int32_t* ids) {
  if (mesh.frames.count <= 0 || mesh.frames.items[0].packed.count <= 0) return;
  // Nothing to draw, and nothing a rebuild on every draw would bring.
  if (mesh.frames.items[0].render_vertices.count <= 0) return;
  const FramePair pair = blend_frames(a, b, t, interpolate, mesh.frames.count);
  const MeshFrame& P = mesh.frames.items[pair.p];
  const MeshFrame& Q = mesh.frames.items[pair.q];
  // Culling is tried only when level 0 is the whole transform and holds no matrices; otherwise the
  // visibility test would place the sphere wrongly, so the mesh is drawn untested.
  if (depth == 0 && levels[0].matrix_count == 0 && !world_mesh_visible(Q)) return;

  scene_restore_colour(graphics);
  if (special_light.on) {
    if (special_light.mode == 1) {
      mesh.rebuild_normals(true, build_mode == 2, true);
    } else {
      mesh.rebuild_normals(true, false, false);
    }
  }
  if (mesh.work_vertices.count == 0) mesh.build_render_vertices();
  if (special_light.on) {
    // The light in the mesh's own coordinates, for the per-vertex light
    // vectors of bump mapping (a path this renderer never takes).
    float M[16];
    object_space(M);
    Vector3 light = to_vector(special_light.position);
    transform_point(M, light);
    (void)light;
    // Mode 3 leaves before any array is enabled or matrix pushed, so there is nothing to undo.
    if (special_light.mode == 3) return;
  }

  // The shortest of the four lists sets the count, so neither the mixing loop nor glDrawArrays
  // reads past an end: 36, 36, 36 and 30 give 30.
  const int32_t count = std::min(std::min(mesh.work_vertices.count, mesh.frames.items[0].render_vertices.count),
                                 std::min(P.render_vertices.count, Q.render_vertices.count));
  const CornerVertex* source = P.render_vertices.items;
  // When nothing alters the vertices, frame P's own list is drawn directly and the copy is saved.
  if (special_light.on || pair.w != 0.0f || texture_offset_u != 0.0f || texture_offset_v != 0.0f) {
    CornerVertex* work = mesh.work_vertices.items;
    const float w = pair.w;
    for (int32_t k = 0; k < count; ++k) {
      const CornerVertex& p = P.render_vertices.items[k];
      const CornerVertex& q = Q.render_vertices.items[k];
      work[k] = p;
      if (w != 0.0f) {
        for (int i = 0; i < 3; ++i) {
          // Weight 0 gives P and weight 1 gives Q: from 2 to 6 with weight 0.25 the result is 3.
          work[k].position[i] = p.position[i] + w * (q.position[i] - p.position[i]);
          work[k].normal[i] = p.normal[i] + w * (q.normal[i] - p.normal[i]);
        }
      }
      // Texture coordinates come from P alone, moved by the scene's offset; they are not blended
      // between the frames.
      work[k].u = p.u + texture_offset_u;
      work[k].v = p.v + texture_offset_v;
    }
    source = work;
  }
  constexpr int kStride = static_cast<int>(sizeof(CornerVertex));
  glEnableClientState(GL_VERTEX_ARRAY);
  // GL keeps only the address and reads the vertices at glDrawArrays, so the list must not move or
  // change before then. The stride steps over the other fields of each CornerVertex.
  glVertexPointer(3, GL_FLOAT, kStride, source->position);
  if (scene_bound_texture(graphics) >= 0) {
    scene_bind_bound_texture(graphics, ids);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, kStride, &source->u);
  }
  if (mesh.has_colours) {
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(3, GL_FLOAT, kStride, &source->r);
  }
  glEnable(GL_COLOR_MATERIAL);
  glPushMatrix();
  replay_transforms();
  // Normals are handed over only when a renderer light is on or use_normals asks for them.
  if (light_mask != 0 || use_normals != 0) {
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, kStride, source->normal);
  }
  glDrawArrays(GL_TRIANGLES, 0, count);
  // All four arrays are switched off whichever were enabled, as disabling an unused one does no
  // harm and the next draw starts from a known state.
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glPopMatrix();
  scene_restore_colour(graphics);
}

void Rainbows3D::debug_draw_volume(const float centre[3], const float axis1[3], const float axis2[3],
                                   const float axis3[3], RgbColour colour, int16_t width) {
  float rgb[3];
  scene_colour_of(colour, rgb);
  const Vector3 c = to_vector(centre), a1 = to_vector(axis1), a2 = to_vector(axis2), a3 = to_vector(axis3);
  // Corner k takes +A1 for bit 0, +A2 for bit 1, +A3 for bit 2 (else minus).
  Vector3 corners[8];
  for (int k = 0; k < 8; ++k) {
    const float s1 = (k & 1) ? 1.0f : -1.0f, s2 = (k & 2) ? 1.0f : -1.0f, s3 = (k & 4) ? 1.0f : -1.0f;
    corners[k] = c + s1 * a1 + s2 * a2 + s3 * a3;
  }
  glPushMatrix();
  glColor3f(rgb[0], rgb[1], rgb[2]);
  glDisable(GL_BLEND);
  glEnable(GL_COLOR_MATERIAL);
  glLineWidth(static_cast<float>(width));
  // Width, blending and colour material are set before this, because GL does not accept those
  // calls between glBegin and glEnd.
  glBegin(GL_LINES);
  // Joins each corner to those that differ from it in one bit, starting from the end where the bit
  // is clear, so each of the 12 edges is drawn once. Corner 5 has only bit 1 clear and draws the
  // single edge to 7.
  for (int k = 0; k < 8; ++k)
    for (int bit = 1; bit < 8; bit <<= 1)
      if ((k & bit) == 0) {
        glVertex3f(corners[k].x, corners[k].y, corners[k].z);
        glVertex3f(corners[k | bit].x, corners[k | bit].y, corners[k | bit].z);
      }
  glEnd();
  glLineWidth(1.0f);
  glDisable(GL_COLOR_MATERIAL);
  glPopMatrix();
  glColor3f(1, 1, 1);
}

// Splits a triangle of unit vectors into four, three at the corners and one in the middle, until
// depth reaches 0, so depth d gives 4 to the power d outlines. Centre and radius are applied only
// when drawing, which keeps the recursion on the unit sphere.
void subdivide_debug_triangle(const float centre[3], float radius, const float a[3], const float b[3],
                              const float c[3], int32_t depth) {
  if (depth <= 0) {
    glBegin(GL_LINE_LOOP);
    for (const float* v : {a, b, c})
      glVertex3f(centre[0] + radius * v[0], centre[1] + radius * v[1], centre[2] + radius * v[2]);
    glEnd();
    return;
  }
  // The sums need no halving, as normalise sets the length anyway: (1,0,0) and (0,1,0) give
  // (1,1,0), then about (0.707,0.707,0). This pushes the edge midpoints out onto the sphere.
  Vector3 ab = to_vector(a) + to_vector(b), bc = to_vector(b) + to_vector(c), ca = to_vector(c) + to_vector(a);
  normalise(ab);
  normalise(bc);
  normalise(ca);
  const float fab[3] = {ab.x, ab.y, ab.z}, fbc[3] = {bc.x, bc.y, bc.z}, fca[3] = {ca.x, ca.y, ca.z};
  subdivide_debug_triangle(centre, radius, a, fab, fca, depth - 1);
  subdivide_debug_triangle(centre, radius, b, fbc, fab, depth - 1);
  subdivide_debug_triangle(centre, radius, c, fca, fbc, depth - 1);
  subdivide_debug_triangle(centre, radius, fab, fbc, fca, depth - 1);
}

// Starts from an icosahedron of 12 vertices and 20 faces and splits each face once, giving 80
// triangle outlines.
void Rainbows3D::debug_draw_sphere(const float centre[3], float radius, RgbColour colour, int16_t width) {
  static const uint32_t kXBits = 0x3F069650u, kZBits = 0x3F59C440u;
  float X, Z;
  // Copying the bits gives exactly these float values with no decimal rounding, and memcpy does it
  // without breaking the aliasing rules.
  std::memcpy(&X, &kXBits, sizeof X);
  std::memcpy(&Z, &kZBits, sizeof Z);
  const float vertices[12][3] = {{-X, 0, Z}, {X, 0, Z},   {-X, 0, -Z}, {X, 0, -Z}, {0, Z, X},  {0, Z, -X},
                                 {0, -Z, X}, {0, -Z, -X}, {Z, X, 0},   {-Z, X, 0}, {Z, -X, 0}, {-Z, -X, 0}};
  static const int kFaces[20][3] = {{0, 4, 1},  {0, 9, 4},  {9, 5, 4},  {4, 5, 8},  {4, 8, 1},
                                    {8, 10, 1}, {8, 3, 10}, {5, 3, 8},  {5, 2, 3},  {2, 7, 3},
                                    {7, 10, 3}, {7, 6, 10}, {7, 11, 6}, {11, 0, 6}, {0, 1, 6},
                                    {6, 1, 10}, {9, 0, 11}, {9, 11, 2}, {9, 2, 5},  {7, 2, 11}};
  float rgb[3];
  scene_colour_of(colour, rgb);
  for (const int* face : kFaces) {
    glPushMatrix();
    glColor3f(rgb[0], rgb[1], rgb[2]);
    glDisable(GL_BLEND);
    glEnable(GL_COLOR_MATERIAL);
    glLineWidth(static_cast<float>(width));
    subdivide_debug_triangle(centre, radius, vertices[face[0]], vertices[face[1]], vertices[face[2]], 1);
    glLineWidth(1.0f);
    glDisable(GL_COLOR_MATERIAL);
    glPopMatrix();
  }
  // Leaves the current colour white, so that what is drawn next is not tinted by the debug colour.
  glColor3f(1, 1, 1);
}
