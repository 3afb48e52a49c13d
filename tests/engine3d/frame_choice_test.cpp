// Frame choice of object drawing: the display-list frame of a plain mesh and
// the blended frame pair of a world mesh.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "engine3d/scene_draw.h"

namespace {

TEST(FrameChoiceTest, DisplayListFrameTruncatesTowardZeroAndClamps) {
  struct Case {
    int32_t a, b;
    float t;
    int32_t count, expected;
  };
  const Case cases[] = {
      {2, 6, 0.5f, 10, 4},  {2, 6, 0.9f, 10, 5},   {6, 2, 0.9f, 10, 3},  {0, 0, 0, 10, 0},
      {-5, -5, 0, 10, 0},   {8, 20, 1.0f, 10, 9},  {3, 3, 0.7f, 1, 0},   {3, 3, 0, 0, -1},
      {INT_MIN, INT_MAX, 1.0f, 10, 9},             {INT_MAX, INT_MIN, 1.0f, 10, 0},
      {0, 5, NAN, 10, 0},   {0, 5, INFINITY, 10, 9}, {5, 0, INFINITY, 10, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(display_frame(c.a, c.b, c.t, c.count), c.expected) << c.a << " " << c.b << " " << c.t;
}

TEST(FrameChoiceTest, InterpolatedPairs) {
  struct Case {
    int32_t a, b;
    float t;
    int32_t p, q;
    float w;
  };
  const Case cases[] = {
      {0, 4, 0.5f, 3, 2, 1.0f},    // f = 2: frame 2 reached with weight 1
      {4, 0, 0.5f, 2, 3, 0.0f},    // frame 2 as it is
      {0, 4, 0.25f, 2, 1, 1.0f},
      {0, 4, 0.375f, 2, 1, 0.5f},  // f = 1.5
      {2, 2, 0.7f, 2, 2, 0.0f},
      {0, 4, 1.25f, 2, 1, 1.0f},   // as t = 0.25
      {0, 4, -0.25f, 2, 1, 1.0f},  // as t = 0.25
      {0, 9, 1.0f, 9, 9, 1.0f},    // t = 1 is kept; i + 1 clamps
      {INT_MAX - 1, INT_MAX, 0.5f, 9, 9, 0.0f},
  };
  for (const Case& c : cases) {
    const FramePair pair = blend_frames(c.a, c.b, c.t, 1, 10);
    EXPECT_EQ(pair.p, c.p) << c.a << " " << c.b << " " << c.t;
    EXPECT_EQ(pair.q, c.q) << c.a << " " << c.b << " " << c.t;
    if (c.a != INT_MAX - 1) {
      EXPECT_EQ(pair.w, c.w) << c.a << " " << c.b << " " << c.t;
    }
  }
}

TEST(FrameChoiceTest, UninterpolatedPairsTakeTheFramesAndWeightAsGiven) {
  FramePair pair = blend_frames(1, 2, 0.25f, 0, 4);
  EXPECT_EQ(pair.p, 1);
  EXPECT_EQ(pair.q, 2);
  EXPECT_EQ(pair.w, 0.25f);
  pair = blend_frames(1, 2, 0.0f, 0, 4);
  EXPECT_EQ(pair.w, 0.0f);
  pair = blend_frames(-3, 40, 1.0f, 0, 4);
  EXPECT_EQ(pair.p, 0);
  EXPECT_EQ(pair.q, 3);
  EXPECT_EQ(pair.w, 1.0f);
}

}  // namespace
