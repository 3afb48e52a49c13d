// Scene records of the 3D object store: one level of the program's transform
// stack and the light used for negative light numbers.
#pragma once

#include <cstdint>

constexpr int kTransformLevels = 16;
constexpr int kLevelEntries = 16;  // matrices, and rotations, per level

struct TransformRotation {
  float angle;  // degrees
  float x, y, z;
};

struct TransformLevel {
  int32_t matrix_count;
  int32_t rotation_count;
  TransformRotation rotations[kLevelEntries];  // in the order added
  float scale[3];
  float translation[3];
  float matrices[kLevelEntries][16];  // column-major, in the order added
};

struct SpecialLight {
  uint8_t on;
  uint8_t mode;  // 3 for light -3, 1 for light -1, 2 for the other negative numbers
  float position[3];
  float colour[3];  // red, green, blue, 0..1
};

// What set_fog hands to the renderer's fog entry points (which ignore it).
struct FogSettings {
  bool on = false;
  bool exponential = false;
  float mode = 0;  // GL_EXP or GL_LINEAR, as a float
  float density = 0;
  float start = 0, end = 0;
  float colour[4] = {0, 0, 0, 0};
};
FogSettings fog_settings(uint32_t colour, int32_t exponential, float a, float b, float near_value,
                         float far_value);
