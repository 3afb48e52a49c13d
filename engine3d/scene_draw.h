// Frame choice of object drawing and the wire sphere's subdivision.
#pragma once

#include <cstdint>

// The display-list frame of a non-world mesh: a + trunc((b - a) * t), clamped
// to 0 .. frame_count - 1; -1 when the mesh has no frames.
int32_t display_frame(int32_t a, int32_t b, float t, int32_t frame_count);

// A world mesh draws P + w (Q - P) of two frames.
struct FramePair {
  int32_t p = 0;
  int32_t q = 0;
  float w = 0;
};
// interpolate non-zero: t (wrapped into 0..1) runs from frame a to frame b;
// otherwise P = a, Q = b and w = t. P and Q are clamped to the frames.
FramePair blend_frames(int32_t a, int32_t b, float t, uint8_t interpolate, int32_t frame_count);

// One face of the wire sphere, split `depth` times, as line loops.
void subdivide_debug_triangle(const float centre[3], float radius, const float a[3], const float b[3],
                              const float c[3], int32_t depth);
