/*
 * Decides whether boxes, spheres, rays, segments and cones meet triangles or polygons, and carries
 * points between object and window coordinates. The mesh tests follow one path: fetch the frame,
 * map the shape into the mesh's coordinates with G, then run a triangle test on successive groups
 * of three render vertices. The box, sphere and cone tests first compare the shape with the
 * frame's bounding sphere and stop at the first triangle hit, while the ray test visits every
 * triangle to find the best distance. Nothing is remembered between calls, but the two window
 * mappings read the viewport and matrices that GL holds at that moment, so the camera and
 * transforms must already be in place.
 */
#include "engine3d/collision.h"

#include <algorithm>
#include <cmath>

#include "fixelgl/gl.h"

namespace {

// Lengths and length products below this count as zero.
constexpr double kTinyLength = 1e-8;
// 0.99 of a full turn: the angle sum at which a point counts as inside.
constexpr double kInsideAngleSum = 6.220353514028915;
constexpr float kDegreesPerRadian = 57.29578f;

// Separation on one axis L (not normalised).
bool separates(const Vector3& L, const Vector3& centre, const Vector3& A1, const Vector3& A2, const Vector3& A3,
               const Vector3& T0, const Vector3& T1, const Vector3& T2) {
  // r is the half-width of the box's shadow on L and c the shadow of its centre. L's length scales
  // r, c and the triangle's projections alike, so the comparison holds without normalising. A zero
  // L, as the cross product of parallel edges gives, makes all of them 0 and so never separates.
  const float r = std::fabs(dot(L, A1)) + std::fabs(dot(L, A2)) + std::fabs(dot(L, A3));
  const float c = dot(L, centre);
  const float p0 = dot(L, T0), p1 = dot(L, T1), p2 = dot(L, T2);
  const float hi = std::max(p0, std::max(p1, p2));
  const float lo = std::min(p0, std::min(p1, p2));
  // The comparisons are strict so that touching counts as overlap: with c = 0 and r = 1, a
  // triangle spanning 1 to 3 gives lo = 1, which is not above 1, and the axis does not separate.
  return hi < c - r || lo > c + r;
}

// k is not checked here; the mesh loops keep it below the vertex count with their k + 2 test.
Vector3 corner(const MeshFrame& f, int32_t k) { return to_vector(f.render_vertices.items[k].position); }

float squared_distance(const Vector3& a, const Vector3& b) {
  const Vector3 d = a - b;
  return dot(d, d);
}

// Roots of a t^2 + 2 b t + c = 0 with D.(X0 + t E) >= 0 for some t in 0..1.
bool edge_enters_cone(const Vector3& axis, float cos2, const Vector3& X0, const Vector3& E) {
  // A point X lies on the cone's surface when (D.X)^2 = cos2 * X.X. Putting X = X0 + t E into this
  // and sorting by powers of t gives the three coefficients, with b as half the linear one, hence
  // the shorter root formula below.
  const float dE = dot(axis, E), d0 = dot(axis, X0);
  const float a = dE * dE - cos2 * dot(E, E);
  const float b = d0 * dE - cos2 * dot(X0, E);
  const float c = d0 * d0 - cos2 * dot(X0, X0);
  float roots[2];
  int n = 0;
  // With no square term the equation is linear, and dividing by a would fail. If b is 0 as well,
  // no single crossing exists.
  if (a == 0.0f) {
    if (b == 0.0f) return false;
    roots[n++] = -c / (2.0f * b);
  } else {
    const float disc = b * b - a * c;
    if (disc < 0.0f) return false;
    const float s = std::sqrt(disc);
    roots[n++] = (-b - s) / a;
    roots[n++] = (-b + s) / a;
  }
  for (int k = 0; k < n; ++k) {
    const float t = roots[k];
    // The squared equation also describes the mirrored cone behind the apex, so a root counts only
    // if it lies on the edge and its point is not behind the apex.
    if (t >= 0.0f && t <= 1.0f && d0 + t * dE >= 0.0f) return true;
  }
  return false;
}

// Whether the ray from `origin` along `dir` (s >= 0) passes through the triangle.
bool axis_pierces(const Vector3& origin, const Vector3& dir, const Vector3& P0, const Vector3& P1,
                  const Vector3& P2) {
  const Vector3 u = P1 - P0, v = P2 - P0;
  const Vector3 N = cross(u, v);
  const float denom = dot(N, dir);
  if (denom == 0.0f) return false;
  const float s = dot(N, P0 - origin) / denom;
  if (s < 0.0f) return false;
  // Solves w = a u + b v for the hit point relative to P0. With u = (1,0,0), v = (0,1,0) and w =
  // (0.25,0.25,0), D is -1 and a = b = 0.25; their sum 0.5 is at most 1, so the point is inside.
  const Vector3 w = origin + s * dir - P0;
  const float uu = dot(u, u), uv = dot(u, v), vv = dot(v, v), wu = dot(w, u), wv = dot(w, v);
  const float D = uv * uv - uu * vv;
  if (D == 0.0f) return false;
  const float a = (uv * wv - vv * wu) / D;
  const float b = (uv * wu - uu * wv) / D;
  return a >= 0.0f && b >= 0.0f && a + b <= 1.0f;
}

// Column-major product a * b: the element in row i and column j sits at 4 * j + i. Applying the
// result has the effect of b first and then a. `out` must not be one of the inputs, since they are
// still read while it is filled.
void multiply(const float a[16], const float b[16], float out[16]) {
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a[4 * k + i] * b[4 * j + k];
      out[4 * j + i] = s;
    }
}

// Column-major m times v. v is read again for each output element, so `out` has to be a separate
// array.
void apply(const float m[16], const float v[4], float out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = m[i] * v[0] + m[4 + i] * v[1] + m[8 + i] * v[2] + m[12 + i] * v[3];
}

// Inverse by cofactors; false (out untouched) when the determinant is 0.
bool invert_by_cofactors(const float m[16], float out[16]) {
  // Gathers the transposed cofactors in m's own storage order, which leaves one division by the
  // determinant at the end.
  float inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  // Reuses four cofactors already computed. The test comes before any write to `out`, which lets
  // unproject_point keep its preset identity for a singular matrix.
  const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  if (det == 0.0f) return false;
  for (int k = 0; k < 16; ++k) out[k] = inv[k] / det;
  return true;
}

}  // namespace

// A negative frame number arrives as a huge unsigned one (-1 as 4294967295) and fails the range
// test. The count is checked for being positive first, because a negative count cast to unsigned
// would let it through. The returned pointer refers into the mesh and lasts only as long as its
// frame storage.
const MeshFrame* testable_frame(const MeshObject& mesh, uint32_t frame) {
  if (mesh.frames.count <= 0 || frame >= static_cast<uint32_t>(mesh.frames.count)) return nullptr;
  const MeshFrame& f = mesh.frames.items[frame];
  if (f.render_vertices.count < 3) return nullptr;
  return &f;
}

// Tries up to 13 axes: the three box axes, the triangle's normal and the nine cross products of
// box axes with triangle edges. One separating axis proves there is no contact, so the first ends
// the test. The box axes stand in for its face normals, which requires them to be perpendicular to
// each other.
int32_t box_triangle_overlap(const Vector3& centre, const Vector3& A1, const Vector3& A2, const Vector3& A3,
                             const Vector3& T0, const Vector3& T1, const Vector3& T2) {
  const Vector3 box_axes[3] = {A1, A2, A3};
  for (const Vector3& L : box_axes)
    if (separates(L, centre, A1, A2, A3, T0, T1, T2)) return 0;
  if (separates(cross(T1 - T0, T2 - T0), centre, A1, A2, A3, T0, T1, T2)) return 0;
  const Vector3 edges[3] = {T1 - T0, T2 - T1, T0 - T2};
  // These axes catch an edge of the box passing an edge of the triangle, where no face direction
  // of either shape separates them.
  for (const Vector3& A : box_axes)
    for (const Vector3& e : edges)
      if (separates(cross(A, e), centre, A1, A2, A3, T0, T1, T2)) return 0;
  return 1;
}

// Adds the angles under which the edges are seen from p. Inside, or on an edge, they make a full
// turn of about 6.283, and the limit of 0.99 turns leaves room for rounding. p is expected in the
// polygon's plane, since from a point off it the angles add up to less.
int32_t point_in_polygon(const Vector3& p, const Vector3 corners[], int32_t n) {
  if (n < 1) return 0;
  float sum = 0;
  for (int32_t i = 0; i < n; ++i) {
    const Vector3 a = corners[i] - p;
    const Vector3 b = corners[(i + 1) % n] - p;
    const float aa = dot(a, a), bb = dot(b, b);
    // Squared lengths up to 1e-7 count as 0. The product below is then 0 and the edge is skipped,
    // which avoids dividing by zero when p sits on a corner.
    const float la = static_cast<double>(aa) > 1e-7 ? std::sqrt(aa) : 0.0f;
    const float lb = static_cast<double>(bb) > 1e-7 ? std::sqrt(bb) : 0.0f;
    const float product = la * lb;
    if (static_cast<double>(product) <= kTinyLength) continue;
    sum += std::acos(dot(a, b) / product);
  }
  return static_cast<double>(sum) >= kInsideAngleSum ? 1 : 0;
}

Vector3 closest_point_on_segment(const Vector3& a, const Vector3& b, const Vector3& p) {
  Vector3 u = b - a;
  const float d = length(u);
  // Must come before normalising, since a segment without length has no direction.
  if (static_cast<double>(d) < kTinyLength) return a;
  normalise(u);
  // u has unit length, so s is a distance along the segment and can be compared with d. For a =
  // (0,0,0), b = (4,0,0) and p = (6,1,0), s is 6, beyond d = 4, and the result is b.
  const float s = dot(u, p - a);
  if (s <= 0.0f) return a;
  if (s >= d) return b;
  return a + s * u;
}

// The index wraps round with % n, so the edge from the last corner back to the first is tested
// too. The result is a flag, not a distance, and a gap of exactly `radius` is no hit.
int32_t polygon_edge_distance(const Vector3& c, const Vector3 corners[], int32_t n, float radius) {
  for (int32_t i = 0; i < n; ++i) {
    const Vector3 q = closest_point_on_segment(corners[i], corners[(i + 1) % n], c);
    if (length(c - q) < radius) return 1;
  }
  return 0;
}

// Works in three stages: the sphere must reach the plane, then a hit is certain if the centre's
// foot on the plane lies inside the polygon, and otherwise an edge must come closer than the
// radius. With radius 2, a centre 1 above the plane and its foot outside still hits if an edge is
// 1.5 away.
int32_t sphere_polygon_hit(const Vector3 corners[3], const Vector3& centre, int32_t n, float radius) {
  Vector3 N = cross(corners[2] - corners[0], corners[1] - corners[0]);
  normalise(N);
  const float d = dot(N, centre) - dot(N, corners[0]);
  // Written as a negated "less than" so that a NaN distance also ends as no hit.
  if (!(std::fabs(d) < radius)) return 0;
  // Moving back by the signed distance reaches the plane from either side, so the direction of N
  // does not matter.
  const Vector3 P = centre - d * N;
  if (point_in_polygon(P, corners, n)) return 1;
  return polygon_edge_distance(centre, corners, n, radius);
}

float ray_triangle_intersect(const Vector3 triangle[3], const Vector3& p0, const Vector3& p1) {
  const Vector3 u = triangle[1] - triangle[0];
  const Vector3 v = triangle[2] - triangle[0];
  const Vector3 N = cross(u, v);
  // A triangle without area has no plane. Leaving here also protects the divisions by D below,
  // since D equals minus the squared length of N.
  if (N.x == 0.0f && N.y == 0.0f && N.z == 0.0f) return 0;
  const Vector3 dir = p1 - p0;
  const float a = -dot(N, p0 - triangle[0]);
  const float b = dot(N, dir);
  if (b == 0.0f) return 0;
  // r counts in lengths of p1 - p0 and is not limited to 0..1. For a triangle in the plane z = 0
  // with N = (0,0,1), p0 at z = 5 and p1 at z = 4 give a = -5, b = -1 and r = 5.
  const float r = a / b;
  const Vector3 w = p0 + r * dir - triangle[0];
  const float uu = dot(u, u), uv = dot(u, v), vv = dot(v, v), wu = dot(w, u), wv = dot(w, v);
  const float D = uv * uv - uu * vv;
  const float s = (uv * wv - vv * wu) / D;
  if (s < 0.0f || s > 1.0f) return 0;
  const float t = (uv * wu - uu * wv) / D;
  if (t < 0.0f || s + t > 1.0f) return 0;
  return r;
}

// Tries three ways to meet, cheapest first: a corner inside the cone, an edge crossing its
// surface, and the axis piercing the triangle. `flags` records which corners are not behind the
// apex.
int32_t cone_triangle_hit(const Vector3& axis, const Vector3& apex, float cosine, const Vector3 triangle[3]) {
  const float cos2 = cosine * cosine;
  int flags = 0;
  Vector3 X[3];
  for (int i = 0; i < 3; ++i) {
    X[i] = triangle[i] - apex;
    const float d = dot(axis, X[i]);
    if (d >= 0.0f) {
      // Compares squares instead of taking a root, which is valid because d is not negative here,
      // given a cosine that is not negative either. With cosine 0.5, axis (0,0,1) and X = (1,0,1),
      // 1 - 0.25 * 2 = 0.5, so the corner is inside.
      if (d * d - cos2 * dot(X[i], X[i]) >= 0.0f) return 1;
      flags |= 1 << i;
    }
  }
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    // An edge with both ends behind the apex lies behind it entirely and cannot enter the cone.
    if ((flags & ((1 << i) | (1 << j))) == 0) continue;
    if (edge_enters_cone(axis, cos2, X[i], X[j] - X[i])) return 1;
  }
  // Covers a narrow cone passing through the middle of a large triangle without touching a corner
  // or an edge.
  if (flags != 0 && axis_pierces(apex, axis, triangle[0], triangle[1], triangle[2])) return 1;
  return 0;
}

// The distance is signed and measured along N, which must have unit length to be comparable with
// the radius; `d` is written in each case. For radius 1, distances of 0.5, 3 and -3 give 1, 2 and
// 0.
int32_t plane_side(const Vector3& c, const Vector3& N, const Vector3& p, float radius, float* d) {
  const float distance = dot(N, c) - dot(N, p);
  *d = distance;
  if (std::fabs(distance) < radius) return 1;
  if (distance > radius) return 2;
  return 0;
}

Vector3 line_plane_intersect(const Vector3& N, const Vector3& p0, const Vector3& p1, float D) {
  Vector3 u = p1 - p0;
  normalise(u);
  const float nu = dot(N, u);
  if (nu == 0.0f) return p0;
  // For the plane y = 2, N = (0,1,0) and D = -2; from p0 at y = 5 heading down, nu is -1 and the
  // step is -(5 - 2) / -1 = 3, which lands on y = 2.
  return p0 + (-(dot(N, p0) + D) / nu) * u;
}

int32_t segment_polygon_hit(const Vector3 corners[3], const Vector3& p0, const Vector3& p1, int32_t n) {
  Vector3 N = cross(corners[2] - corners[0], corners[1] - corners[0]);
  normalise(N);
  const float D = -dot(N, corners[0]);
  // A product that is not negative means both ends are on one side or an end lies on the plane;
  // neither counts as crossing. Past this test the line cannot be parallel to the plane.
  if ((dot(N, p0) + D) * (dot(N, p1) + D) >= 0.0f) return 0;
  return point_in_polygon(line_plane_intersect(N, p0, p1, D), corners, n);
}

void invert_rigid_matrix(float m[16]) {
  float g[16] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) g[4 * j + i] = m[4 * i + j];
  // The result is built in g because m is both input and output. A pure translation by (5,0,0)
  // becomes one by (-5,0,0).
  const float t[3] = {m[12], m[13], m[14]};
  for (int i = 0; i < 3; ++i) g[12 + i] = -(g[i] * t[0] + g[4 + i] * t[1] + g[8 + i] * t[2]);
  g[15] = 1.0f;
  for (int k = 0; k < 16; ++k) m[k] = g[k];
}

void transform_point(const float m[16], Vector3& v) { v = map_point(m, v); }

// Takes the point through modelview and projection, divides by w and scales to the viewport. The
// resulting wy counts from the top, while GL counts from the bottom.
int32_t project_point(float x, float y, float z, float* wx, float* wy, float* wz) {
  int viewport[4] = {0, 0, 0, 0};
  float P[16], M[16];
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetFloatv(GL_PROJECTION_MATRIX, P);
  glGetFloatv(GL_MODELVIEW_MATRIX, M);
  const float v[4] = {x, y, z, 1.0f};
  float e[4], c[4];
  apply(M, v, e);
  apply(P, e, c);
  if (c[3] == 0.0f) return 0;
  // With a viewport of 0, 0, 320, 240, a point at (0,0,0) after the division lands at wx = 160, wy
  // = 120 and wz = 0.5; ny = 1 gives wy = 0.
  const float nx = c[0] / c[3], ny = c[1] / c[3], nz = c[2] / c[3];
  const float vx = static_cast<float>(viewport[0]), vy = static_cast<float>(viewport[1]);
  const float vw = static_cast<float>(viewport[2]), vh = static_cast<float>(viewport[3]);
  *wx = vx + (nx + 1.0f) * vw * 0.5f;
  *wy = vh - (vy + (ny + 1.0f) * vh * 0.5f);
  *wz = (nz + 1.0f) * 0.5f;
  return 1;
}

int32_t unproject_point(float wx, float wy, float wz, float* x, float* y, float* z) {
  int viewport[4] = {0, 0, 0, 0};
  float P[16], M[16], A[16];
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetFloatv(GL_PROJECTION_MATRIX, P);
  glGetFloatv(GL_MODELVIEW_MATRIX, M);
  multiply(P, M, A);
  // Starts as the identity because invert_by_cofactors leaves it alone when the determinant is 0.
  float inverse[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  invert_by_cofactors(A, inverse);
  const float vx = static_cast<float>(viewport[0]), vy = static_cast<float>(viewport[1]);
  const float vw = static_cast<float>(viewport[2]), vh = static_cast<float>(viewport[3]);
  // Brings window coordinates back to -1..1: in a 320 by 240 viewport at the origin, (160, 120,
  // 0.5) becomes (0, 0, 0).
  const float in[4] = {(wx - vx) / vw * 2.0f - 1.0f, (wy - vy) / vh * 2.0f - 1.0f, 2.0f * wz - 1.0f, 1.0f};
  float out[4];
  apply(inverse, in, out);
  if (out[3] == 0.0f) return 0;
  *x = out[0] / out[3];
  *y = out[1] / out[3];
  *z = out[2] / out[3];
  return 1;
}

int32_t mesh_volume_hit(const MeshObject& mesh, uint32_t frame, const float G[16], const Vector3& centre,
                        const Vector3& A1, const Vector3& A2, const Vector3& A3) {
  const MeshFrame* f = testable_frame(mesh, frame);
  if (f == nullptr) return 0;
  const Vector3 c = map_point(G, centre);
  // The half-diagonal as given (not moved), against the frame's bounding sphere.
  const Vector3 S = A1 + A2 + A3;
  const float rs = std::sqrt(dot(S, S));
  // Comparing squares below saves a root for each frame tested.
  const float reach = rs + f->radius;
  if (reach * reach < squared_distance(c, to_vector(f->centre))) return 0;
  // Mapping the end of each half-axis and subtracting the mapped centre cancels G's translation,
  // so the axes are only turned.
  const Vector3 a1 = map_point(G, centre + A1) - c;
  const Vector3 a2 = map_point(G, centre + A2) - c;
  const Vector3 a3 = map_point(G, centre + A3) - c;
  // The k + 2 bound drops an incomplete last triangle: 8 vertices give k = 0 and 3, and the last
  // two are left out.
  for (int32_t k = 0; k + 2 < f->render_vertices.count; k += 3)
    if (box_triangle_overlap(c, a1, a2, a3, corner(*f, k), corner(*f, k + 1), corner(*f, k + 2))) return 1;
  return 0;
}

int32_t mesh_sphere_hit(const MeshObject& mesh, uint32_t frame, const float G[16], float radius,
                        const Vector3& centre) {
  const MeshFrame* f = testable_frame(mesh, frame);
  if (f == nullptr) return 0;
  const Vector3 c = map_point(G, centre);
  // The radius is used as given, so G must keep lengths unchanged.
  const float reach = radius + f->radius;
  if (reach * reach < squared_distance(c, to_vector(f->centre))) return 0;
  // A quick way out: one corner inside the sphere already proves contact.
  if (radius * radius >= squared_distance(c, corner(*f, 0))) return 1;
  for (int32_t k = 0; k + 2 < f->render_vertices.count; k += 3) {
    const Vector3 t[3] = {corner(*f, k), corner(*f, k + 1), corner(*f, k + 2)};
    if (sphere_polygon_hit(t, c, 3, radius)) return 1;
  }
  return 0;
}

float mesh_ray_distance(const MeshObject& mesh, uint32_t frame, const float G[16], const Vector3& origin,
                        const Vector3& direction) {
  const MeshFrame* f = testable_frame(mesh, frame);
  if (f == nullptr) return 0;
  Vector3 dir = direction;
  normalise(dir);
  const Vector3 o = map_point(G, origin);
  // Mapping a second point one unit along the ray makes the parameter r of each triangle a
  // distance in the parent space, as long as G does not scale.
  const Vector3 q = map_point(G, origin + dir);
  RayBest best;
  for (int32_t k = 0; k + 2 < f->render_vertices.count; k += 3) {
    const Vector3 t[3] = {corner(*f, k), corner(*f, k + 1), corner(*f, k + 2)};
    // No early exit here, since a later triangle may be nearer; hits behind the origin are passed
    // on as negative values.
    best.add(ray_triangle_intersect(t, o, q));
  }
  return best.result();
}

float mesh_cone_hit(const MeshObject& mesh, uint32_t frame, const float G[16], const Vector3& apex,
                    const Vector3& axis, float angle) {
  const MeshFrame* f = testable_frame(mesh, frame);
  if (f == nullptr) return 0.0f;
  const float radians = angle / kDegreesPerRadian;
  Vector3 u = axis;
  normalise(u);
  const Vector3 a = map_point(G, apex);
  // The difference of two mapped points leaves out G's translation and stays a unit vector under a
  // rigid G, as cone_triangle_hit expects.
  const Vector3 D = map_point(G, apex + u) - a;
  // Bounding-sphere rejection against the cone.
  const float k = std::tan(radians);
  const Vector3 E = to_vector(f->centre) - a;
  const float d = dot(E, D);
  const Vector3 J = d * D;
  const float R2 = f->radius * f->radius;
  if (d < 0.0f) {
    if (R2 < dot(E, E)) return 0.0f;
  } else {
    Vector3 W = E - J;
    const float perp2 = dot(W, W);
    normalise(W);
    const Vector3 V = (k * fast_sqrt(dot(J, J))) * W;
    if (!(perp2 < R2 + dot(V, V))) return 0.0f;
  }
  const float cosine = std::cos(radians);
  for (int32_t n = 0; n + 2 < f->render_vertices.count; n += 3) {
    const Vector3 t[3] = {corner(*f, n), corner(*f, n + 1), corner(*f, n + 2)};
    if (cone_triangle_hit(D, a, cosine, t)) return 1.0f;
  }
  return 0.0f;
}
