// Frame choice of object drawing, in 64-bit arithmetic so that any frame
// numbers and weights give a frame inside the mesh.
#include <cmath>

#include "engine3d/scene_draw.h"

namespace {

// A float truncated toward zero into the int64 range (NaN gives 0).
int64_t truncate_saturated(float v) {
  if (!(v == v)) return 0;
  if (v >= 9.2e18f) return INT64_C(9200000000000000000);
  if (v <= -9.2e18f) return -INT64_C(9200000000000000000);
  return static_cast<int64_t>(v);
}

int32_t clamp_frame(int64_t f, int32_t count) {
  if (f < 0) return 0;
  if (f >= count) return count - 1;
  return static_cast<int32_t>(f);
}


}  // namespace

int32_t display_frame(int32_t a, int32_t b, float t, int32_t frame_count) {
  if (frame_count <= 0) return -1;
  const float span = static_cast<float>(static_cast<int64_t>(b) - a);
  return clamp_frame(static_cast<int64_t>(a) + truncate_saturated(span * t), frame_count);
}

FramePair blend_frames(int32_t a, int32_t b, float t, uint8_t interpolate, int32_t frame_count) {
  FramePair pair;
  int64_t p = a, q = b;
  if (interpolate != 0) {
    if (t > 1.0f || t < 0.0f) t = static_cast<float>(std::fabs(std::fmod(static_cast<double>(t), 1.0)));
    const float f = static_cast<float>(a) + t * static_cast<float>(static_cast<int64_t>(b) - a);
    const int64_t i = truncate_saturated(f);
    const float frac = f - static_cast<float>(i);
    if (a < b) {
      p = i + 1;
      q = i;
      pair.w = 1.0f - frac;
    } else if (a > b) {
      p = i;
      q = i + 1;
      pair.w = frac;
    } else {
      pair.w = 0.0f;
    }
  } else {
    pair.w = t;
  }
  pair.p = clamp_frame(p, frame_count);
  pair.q = clamp_frame(q, frame_count);
  return pair;
}

