// Collision tests between simple shapes and triangles, and the mapping of
// points between object and window coordinates with the renderer's current
// matrices. Single-precision floats throughout.
//
// The mesh tests bring the shape into a mesh's own coordinates with G, the
// rigid inverse of the program's transform stack (see invert_rigid_matrix),
// and walk the render vertices of one frame three at a time.
#pragma once

#include <cstdint>

#include "engine3d/mesh.h"
#include "engine3d/scene_math.h"

// Separating-axis test of the box centre + a*A1 + b*A2 + c*A3 (a, b, c in
// -1..1) against the triangle: 1 when no axis separates (touching overlaps).
int32_t box_triangle_overlap(const Vector3& centre, const Vector3& A1, const Vector3& A2, const Vector3& A3,
                             const Vector3& T0, const Vector3& T1, const Vector3& T2);
// 1 when the sphere meets the polygon of n corners (its plane taken from the first three).
int32_t sphere_polygon_hit(const Vector3 corners[3], const Vector3& centre, int32_t n, float radius);
// 1 when the angles that the polygon's edges span seen from p add up to a full turn.
int32_t point_in_polygon(const Vector3& p, const Vector3 corners[], int32_t n);
// Parameter r of the hit along p0 + r (p1 - p0) (negative behind p0), or 0 for none.
float ray_triangle_intersect(const Vector3 triangle[3], const Vector3& p0, const Vector3& p1);
// 1 when the triangle meets the single-sided cone of apex `apex`, unit axis
// `axis` and half-angle cosine `cosine`.
int32_t cone_triangle_hit(const Vector3& axis, const Vector3& apex, float cosine, const Vector3 triangle[3]);

// Window coordinates of an object point under the current viewport,
// projection and modelview: 1, or 0 (outputs untouched) when the clip w is 0.
int32_t project_point(float x, float y, float z, float* wx, float* wy, float* wz);
// The object point of window coordinates (y counted from the bottom): 1, or 0
// (outputs untouched) when the homogeneous w is 0. A singular combined matrix
// counts as the identity.
int32_t unproject_point(float wx, float wy, float wz, float* x, float* y, float* z);

// Smaller pieces of the same tests.
// d = N.c - N.p; 1 when |d| < radius, 2 when d > radius, else 0.
int32_t plane_side(const Vector3& c, const Vector3& N, const Vector3& p, float radius, float* d);
// 1 when the segment crosses the polygon's plane inside the polygon.
int32_t segment_polygon_hit(const Vector3 corners[3], const Vector3& p0, const Vector3& p1, int32_t n);
// Where the line through p0 and p1 meets the plane N.x + D = 0 (p0 when parallel).
Vector3 line_plane_intersect(const Vector3& N, const Vector3& p0, const Vector3& p1, float D);
Vector3 closest_point_on_segment(const Vector3& a, const Vector3& b, const Vector3& p);
// 1 when an edge of the polygon passes closer than radius to c.
int32_t polygon_edge_distance(const Vector3& c, const Vector3 corners[], int32_t n, float radius);
// m (column-major) becomes the inverse of its rotation and translation: the
// 3 by 3 part transposed, the translation -(R t), last row (0, 0, 0, 1). A
// scaled m gives a matrix that is not its exact inverse.
void invert_rigid_matrix(float m[16]);
// v = m (v, 1).
void transform_point(const float m[16], Vector3& v);

// Frame `frame` (taken as unsigned) of the mesh when it can be tested: it
// exists and holds a triangle; nullptr otherwise.
const MeshFrame* testable_frame(const MeshObject& mesh, uint32_t frame);

// One frame of one mesh against a shape given in the mesh's parent space; G
// maps that space into the mesh's coordinates (invert_rigid_matrix of the
// transform stack). Each gives 0 when the frame (taken as unsigned) does not
// exist or holds fewer than 3 render vertices.
int32_t mesh_volume_hit(const MeshObject& mesh, uint32_t frame, const float G[16], const Vector3& centre,
                        const Vector3& A1, const Vector3& A2, const Vector3& A3);
int32_t mesh_sphere_hit(const MeshObject& mesh, uint32_t frame, const float G[16], float radius,
                        const Vector3& centre);
// The nearest positive hit along the normalised direction, else the negative
// one nearest to 0, else 0.
float mesh_ray_distance(const MeshObject& mesh, uint32_t frame, const float G[16], const Vector3& origin,
                        const Vector3& direction);
// 1.0 or 0.0; angle in degrees.
float mesh_cone_hit(const MeshObject& mesh, uint32_t frame, const float G[16], const Vector3& apex,
                    const Vector3& axis, float angle);
// Ray results gathered over triangles or meshes: the smallest positive, else
// the negative nearest to 0, else 0 (0 counts as no hit).
struct RayBest {
  float positive = 0;
  float negative = 0;
  void add(float r) {
    if (r > 0 && (positive == 0 || positive > r)) positive = r;
    if (r < 0 && (negative == 0 || negative < r)) negative = r;
  }
  float result() const { return positive != 0 ? positive : negative; }
};
