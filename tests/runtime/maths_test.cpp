/*
 * Checks the numeric helpers of the runtime against tables of inputs and expected results:
 * trigonometry in degrees, powers, absolute value, integer remainder and rectangle overlap. The
 * larger tests loop over a local table under SCOPED_TRACE, so a failure names its row. Ordinary
 * values are mixed with NaN, infinities, negative zero and numbers outside the int range, because
 * the helpers give those a defined result. The functions are called directly and no state passes
 * between tests, so their order does not matter.
 */
#include "runtime/maths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const Number kNaN = std::numeric_limits<Number>::quiet_NaN();
const Number kInf = std::numeric_limits<Number>::infinity();

struct UnaryCase {
  const char* name;
  Number (*fn)(Number);
  Number x;
  Number expected;
};

TEST(Maths, DegreeFunctions) {
  const UnaryCase cases[] = {
      {"sin 90", sin_degrees, 90, 1},        {"sin 30", sin_degrees, 30, 0.5},
      {"cos 180", cos_degrees, 180, -1},     {"cos 0", cos_degrees, 0, 1},
      {"tan 45", tan_degrees, 45, 1},        {"asin 1", asin_degrees, 1, 90},
      {"asin 2", asin_degrees, 2, 90},       {"asin -1", asin_degrees, -1, -90},
      {"asin -5", asin_degrees, -5, -90},    {"asin .5", asin_degrees, 0.5, 30},
      {"acos 1", acos_degrees, 1, 0},        {"acos 3", acos_degrees, 3, 0},
      {"acos -1", acos_degrees, -1, 180},    {"acos -7", acos_degrees, -7, 180},
      {"acos 0", acos_degrees, 0, 90},       {"sqrt 2", square_root, 2, std::sqrt(2.0)},
  };
  for (const UnaryCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A tolerance is needed because pi/180 has no exact double, so the sine of 30 degrees may miss
    // 0.5 by a last bit.
    EXPECT_NEAR(c.fn(c.x), c.expected, 1e-12);
  }
  // The clamps are exact, not just close.
  EXPECT_EQ(asin_degrees(1), 90);
  EXPECT_EQ(acos_degrees(-1), 180);
  // NaN compares false with both limits, so it must come through the clamp as NaN and not turn
  // into 90 or -90.
  EXPECT_TRUE(std::isnan(asin_degrees(kNaN)));
  EXPECT_TRUE(std::isnan(square_root(-1)));
}

TEST(Maths, Atan2AndPower) {
  EXPECT_NEAR(atan2_degrees(1, 1), 45, 1e-12);
  // The first argument is y and the second x: y = 1 with x = -1 lies in the second quadrant, hence
  // 135 and not -45.
  EXPECT_NEAR(atan2_degrees(1, -1), 135, 1e-12);
  EXPECT_EQ(atan2_degrees(0, -1), 180);
  EXPECT_EQ(power(2, 10), 1024);
  EXPECT_EQ(power(9, 0.5), 3);
  EXPECT_EQ(power(0, -1), kInf);
}

TEST(Maths, AbsFlipsOnlyNegatives) {
  EXPECT_EQ(abs_number(-2.5), 2.5);
  EXPECT_EQ(abs_number(3), 3);
  EXPECT_EQ(abs_number(-kInf), kInf);
  EXPECT_TRUE(std::signbit(abs_number(-0.0)));  // -0 is not below 0: it comes back as it is
  EXPECT_TRUE(std::isnan(abs_number(kNaN)));
}

TEST(Maths, IntRemainder) {
  struct Case {
    Number a, b, expected;
  };
  // Both operands become ints before the division, and the result takes the sign of the first: 7.9
  // and 3.9 give 7 % 3 = 1. A divisor such as 0.5 truncates to 0 and yields 0 instead of a
  // division by zero. The lowest int with -1 also yields 0, although that quotient overflows in
  // C++.
  const Case cases[] = {
      {7, 3, 1},     {-7, 3, -1},         {7, -3, 1},      {7.9, 3.9, 1},
      {7, 0, 0},     {7, 0.5, 0},         {7, -0.9, 0},    {kNaN, 3, 0},
      {7, kNaN, 0},  {-2147483648.0, -1, 0}, {1e12, 1000, 647},  // 1e12 saturates to 2147483647
      {-1e12, 7, -2},  // -2147483648 % 7
      {5, 1e12, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " % " << c.b);
    EXPECT_EQ(int_remainder(c.a, c.b), c.expected);
  }
}

TEST(Maths, RectanglesOverlap) {
  struct Case {
    Number r[8];
    Number expected;
  };
  // Each row holds x, y, width and height of two rectangles. A negative extent reaches back from
  // its corner: 10 with -10 covers 0 to 10, which contains 5 to 6.
  const Case cases[] = {
      {{0, 0, 10, 10, 10, 10, 5, 5}, 1},     // corners touch
      {{0, 0, 10, 10, 11, 0, 5, 5}, 0},      // apart on x
      {{0, 0, 10, 10, 0, 11, 5, 5}, 0},      // apart on y only
      {{10, 10, -10, -10, 5, 5, 1, 1}, 1},   // negative extents
      {{0, 0, 0, 0, 0, 0, 0, 0}, 1},         // two points at one place
      {{5, 5, 1, 1, 0, 0, 10, 10}, 1},       // inside
      {{0, 0, 10, 10, -5, -5, -1, -1}, 0},   // negative extent away from it
      {{kNaN, 0, 10, 10, 0, 0, 5, 5}, 0},
      {{0, 0, 10, kNaN, 0, 0, 5, 5}, 0},
      {{0, 0, 10, 10, 0, 0, kNaN, 5}, 0},
      {{0, 0, 10, 10, 0, 0, 5, kNaN}, 0},
      {{kInf, 0, -kInf, 10, 0, 0, 5, 5}, 0},  // inf - inf is NaN
      {{-kInf, -kInf, kInf, kInf, 3, 4, 1, 1}, 0},
      {{-10, 0, kInf, 10, 3, 4, 1, 1}, 1},     // an infinite extent still overlaps
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.r[0] << "," << c.r[1] << "," << c.r[2] << "," << c.r[3]
                                    << " / " << c.r[4] << "," << c.r[5] << "," << c.r[6] << ","
                                    << c.r[7]);
    EXPECT_EQ(rectangles_overlap(c.r[0], c.r[1], c.r[2], c.r[3], c.r[4], c.r[5], c.r[6], c.r[7]),
              c.expected);
    // The test is symmetric.
    EXPECT_EQ(rectangles_overlap(c.r[4], c.r[5], c.r[6], c.r[7], c.r[0], c.r[1], c.r[2], c.r[3]),
              c.expected);
  }
}

}  // namespace
