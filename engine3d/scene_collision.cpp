// Collision tests of object slots: each mesh test moves the shape into the
// mesh's own coordinates with the rigid inverse of the transform stack.
#include "engine3d/collision.h"
#include "engine3d/object_store.h"
#include "fixelgl/gl.h"

namespace {

// Gives null for a number out of range and for a slot without meshes, so the slot tests below
// answer 0 in both cases.
const ObjectSlot* slot_at(const Rainbows3D& store, int32_t n) {
  if (n < 0 || n >= kObjectSlotCount) return nullptr;
  const ObjectSlot& slot = store.slots[n];
  return slot.meshes.count > 0 ? &slot : nullptr;
}

}  // namespace

// Uses the GL matrix stack as a calculator. Starting from identity keeps the camera out of the
// result, and the push and pop give the caller its matrix back. The current matrix mode must be
// GL_MODELVIEW, since that is the matrix read. With a lone translation of (5,0,0) the inverse
// moves by (-5,0,0), so a point at x = 7 is tested at x = 2.
void Rainbows3D::object_space(float G[16]) {
  glPushMatrix();
  glLoadIdentity();
  replay_transforms();
  glGetFloatv(GL_MODELVIEW_MATRIX, G);
  glPopMatrix();
  invert_rigid_matrix(G);
}

int32_t Rainbows3D::collide_mesh_volume(const MeshObject& mesh, uint32_t frame, const Vector3& centre,
                                        const Vector3& A1, const Vector3& A2, const Vector3& A3) {
  // Checked first, so a frame that cannot be tested costs no matrix work or read back from GL.
  if (testable_frame(mesh, frame) == nullptr) return 0;
  float G[16];
  object_space(G);
  return mesh_volume_hit(mesh, frame, G, centre, A1, A2, A3);
}

int32_t Rainbows3D::collide_volume(int32_t n, int32_t frame, const Vector3& centre, const Vector3& A1,
                                   const Vector3& A2, const Vector3& A3) {
  const ObjectSlot* slot = slot_at(*this, n);
  if (slot == nullptr) return 0;
  // The first mesh hit settles the answer. The cast turns a negative frame into a huge number, -1
  // into 4294967295.
  for (int32_t k = 0; k < slot->meshes.count; ++k)
    if (collide_mesh_volume(slot->meshes.items[k], static_cast<uint32_t>(frame), centre, A1, A2, A3)) return 1;
  return 0;
}

int32_t Rainbows3D::collide_mesh_sphere(const MeshObject& mesh, uint32_t frame, float radius, float x, float y,
                                        float z) {
  if (testable_frame(mesh, frame) == nullptr) return 0;
  float G[16];
  object_space(G);
  // The radius goes in unchanged, because a rigid transform keeps lengths; only the centre needs
  // moving.
  return mesh_sphere_hit(mesh, frame, G, radius, {x, y, z});
}

int32_t Rainbows3D::collide_sphere(int32_t n, int32_t frame, float radius, float x, float y, float z) {
  const ObjectSlot* slot = slot_at(*this, n);
  if (slot == nullptr) return 0;
  for (int32_t k = 0; k < slot->meshes.count; ++k)
    if (collide_mesh_sphere(slot->meshes.items[k], static_cast<uint32_t>(frame), radius, x, y, z)) return 1;
  return 0;
}

float Rainbows3D::ray_mesh_distance(const MeshObject& mesh, uint32_t frame, float ox, float oy, float oz,
                                    float dx, float dy, float dz) {
  if (testable_frame(mesh, frame) == nullptr) return 0;
  float G[16];
  object_space(G);
  return mesh_ray_distance(mesh, frame, G, {ox, oy, oz}, {dx, dy, dz});
}

float Rainbows3D::ray_distance(int32_t n, int32_t frame, float ox, float oy, float oz, float dx, float dy,
                               float dz) {
  const ObjectSlot* slot = slot_at(*this, n);
  if (slot == nullptr) return 0;
  RayBest best;
  // Unlike the yes or no tests, this does not stop at the first hit: each mesh's distance goes to
  // best, since a later mesh may give a better one.
  for (int32_t k = 0; k < slot->meshes.count; ++k)
    best.add(ray_mesh_distance(slot->meshes.items[k], static_cast<uint32_t>(frame), ox, oy, oz, dx, dy, dz));
  return best.result();
}

float Rainbows3D::collide_mesh_cone(const MeshObject& mesh, uint32_t frame, float ax, float ay, float az, float dx,
                                    float dy, float dz, float angle) {
  if (testable_frame(mesh, frame) == nullptr) return 0.0f;
  float G[16];
  object_space(G);
  return mesh_cone_hit(mesh, frame, G, {ax, ay, az}, {dx, dy, dz}, angle);
}

float Rainbows3D::collide_cone(int32_t n, int32_t frame, float ax, float ay, float az, float dx, float dy, float dz,
                               float angle) {
  const ObjectSlot* slot = slot_at(*this, n);
  if (slot == nullptr) return 0.0f;
  // Whatever nonzero value a mesh test gives, the caller gets exactly 1.0.
  for (int32_t k = 0; k < slot->meshes.count; ++k)
    if (collide_mesh_cone(slot->meshes.items[k], static_cast<uint32_t>(frame), ax, ay, az, dx, dy, dz, angle) !=
        0.0f)
      return 1.0f;
  return 0.0f;
}
