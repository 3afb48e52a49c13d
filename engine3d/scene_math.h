// Single-precision vector arithmetic of the 3D engine: the point type of the
// collision tests, the engine's normalising rule and the fast square root of
// the view-cone tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

struct Vector3 {
  float x, y, z;
};

inline Vector3 operator+(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector3 operator-(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector3 operator*(float s, const Vector3& a) { return {s * a.x, s * a.y, s * a.z}; }
inline float dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector3 cross(const Vector3& a, const Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(const Vector3& a) { return std::sqrt(dot(a, a)); }

// Divides v by its length when its squared length (single precision, compared
// in double) is above 1e-7 and the root is not 0; otherwise v stays as it is.
inline void normalise(Vector3& v) {
  const float s = dot(v, v);
  if (static_cast<double>(s) > 1e-7) {
    const float r = std::sqrt(s);
    if (r != 0.0f) {
      v.x /= r;
      v.y /= r;
      v.z /= r;
    }
  }
}

inline Vector3 to_vector(const float p[3]) { return {p[0], p[1], p[2]}; }

// A rough square root for squared lengths: the float's bits halved around the
// exponent bias. Only used where the result enters squared.
inline float fast_sqrt(float v) {
  uint32_t i;
  std::memcpy(&i, &v, sizeof i);
  i = ((i - 0x3F800000u) >> 1) + 0x3F800000u;
  float r;
  std::memcpy(&r, &i, sizeof r);
  return r;
}

// Column-major 4 by 4 matrices (OpenGL order): element (row i, column j) is m[4j + i].
// p mapped with w = 1; the fourth row is not used.
inline Vector3 map_point(const float m[16], const Vector3& p) {
  return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
          m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}
