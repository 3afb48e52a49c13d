// The rasteriser's 16-bit colour channels kept beside every colour set
// through an entry point: red and blue 63488 * v + 1024, green 64512 * v +
// 512, in single precision, truncated (saturating) to an unsigned int.
#pragma once

#include <cstdint>

#include "fixelgl/fixed.h"

inline int32_t gl_red_channel(float r) {
  return static_cast<int32_t>(float_to_uint_saturated(r * 63488.0f + 1024.0f));
}
inline int32_t gl_green_channel(float g) {
  return static_cast<int32_t>(float_to_uint_saturated(g * 64512.0f + 512.0f));
}
inline int32_t gl_blue_channel(float b) {
  return static_cast<int32_t>(float_to_uint_saturated(b * 63488.0f + 1024.0f));
}
