/*
 * Checks the 32.32 fixed-point matrix and vector functions by computing results again in double
 * precision and comparing within a small tolerance, or bit for bit where two routes must agree
 * exactly. Random inputs come from a generator with a fixed seed, so each run draws the same
 * matrices and the order of the draws is part of the tests. Inverses are judged by multiplying
 * back to the identity. The last test also folds its results into one digest, which ties the exact
 * bits down.
 */
#include "fixelgl/vector_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Scales by 2^32 and rounds to the nearest unit: 0.25 becomes 1073741824. The magnitude of d must
// stay below 2^31 to fit.
sll from_double(double d) { return static_cast<sll>(std::llround(d * 4294967296.0)); }
double to_d(sll v) { return sll_to_double(v); }
constexpr double kUnit = 1.0 / 4294967296.0;

struct Rng {
  uint64_t x = 0x243F6A8885A308D3ull;
  // Uniform in [-range, range), on the 2^-32 grid.
  sll next(double range) {
    // The unsigned product wraps modulo 2^64, which the generator relies on. The upper 53 bits fit
    // a double exactly and, divided by 2^53, give [0, 1): x >> 11 = 2^52 gives 0.5, which maps to
    // 0.
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    return from_double((static_cast<double>(x >> 11) / 9007199254740992.0 * 2.0 - 1.0) * range);
  }
};

FixedMatrix4 random_matrix(Rng& rng, double range) {
  FixedMatrix4 m;
  for (auto& row : m.m)
    for (sll& e : row) e = rng.next(range);
  return m;
}

// A well-conditioned matrix: random plus a dominant diagonal of either sign.
FixedMatrix4 invertible_matrix(Rng& rng) {
  FixedMatrix4 m = random_matrix(rng, 1.0);
  // The other three elements of a row add up to at most 3 in magnitude, while the diagonal keeps
  // at least 5 - 1 = 4, so each row is dominated by its diagonal and the matrix has an inverse.
  for (int i = 0; i < 4; ++i) m.m[i][i] = sll_add(m.m[i][i], (i & 1) ? sll_from_int(-5) : sll_from_int(5));
  return m;
}

TEST(VectorMathTest, MultiplyAndTransformsMatchDoublePrecision) {
  Rng rng;
  for (int round = 0; round < 50; ++round) {
    const FixedMatrix4 a = random_matrix(rng, 8.0), b = random_matrix(rng, 8.0);
    FixedMatrix4 c;
    gl_matrix_multiply(&c, &a, &b);
    // The in-place product must equal the other one bit for bit, which fails if elements of a row
    // are overwritten while still needed.
    FixedMatrix4 in_place = a;
    gl_matrix_multiply_in_place(&in_place, &b);
    EXPECT_EQ(std::memcmp(&in_place, &c, sizeof c), 0);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        double e = 0;
        for (int k = 0; k < 4; ++k) e += to_d(a.m[i][k]) * to_d(b.m[k][j]);
        ASSERT_NEAR(to_d(c.m[i][j]), e, 4 * kUnit);  // four floored products
      }

    const FixedVec4 v4 = {rng.next(100), rng.next(100), rng.next(100), rng.next(2)};
    const FixedVec3 v3 = {v4.x, v4.y, v4.z};
    FixedVec4 o4;
    FixedVec3 o3, r3;
    gl_matrix_transform_vec4(&o4, &a, &v4);
    gl_matrix_transform_vec3(&o3, &a, &v3);
    gl_matrix3_transform_vec3(&r3, &a, &v3);
    const sll* o4p = &o4.x;
    const sll* o3p = &o3.x;
    const sll* r3p = &r3.x;
    for (int i = 0; i < 4; ++i) {
      const double lin = to_d(a.m[i][0]) * to_d(v4.x) + to_d(a.m[i][1]) * to_d(v4.y) + to_d(a.m[i][2]) * to_d(v4.z);
      ASSERT_NEAR(to_d(o4p[i]), lin + to_d(a.m[i][3]) * to_d(v4.w), 4 * kUnit);
      if (i < 3) {
        // The vec3 transform takes w as 1: column 3 is added whole, so only three products are
        // rounded. The 3 by 3 form leaves that column out.
        ASSERT_NEAR(to_d(o3p[i]), lin + to_d(a.m[i][3]), 3 * kUnit);
        ASSERT_NEAR(to_d(r3p[i]), lin, 3 * kUnit);
      }
    }
  }
}

TEST(VectorMathTest, IdentityCopyAndTranspose) {
  FixedMatrix4 id;
  gl_matrix_set_identity(&id);
  EXPECT_EQ(gl_matrix_is_identity(&id), 1);
  FixedMatrix4 m = id;
  m.m[2][3] = 1;  // one unit off
  EXPECT_EQ(gl_matrix_is_identity(&m), 0);
  m = id;
  m.m[1][1] = sll_sub(kSllOne, 1);
  EXPECT_EQ(gl_matrix_is_identity(&m), 0);

  Rng rng;
  const FixedMatrix4 a = random_matrix(rng, 3.0);
  FixedMatrix4 t, copy;
  gl_matrix_transpose(&t, &a);
  gl_matrix_copy(&copy, &a);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(t.m[i][j], a.m[j][i]);
      EXPECT_EQ(copy.m[i][j], a.m[i][j]);
    }
}

TEST(VectorMathTest, GeneralInverseTimesMatrixIsNearIdentity) {
  Rng rng;
  for (int round = 0; round < 50; ++round) {
    const FixedMatrix4 a = invertible_matrix(rng);
    FixedMatrix4 inv;
    ASSERT_EQ(gl_matrix_invert(&inv, &a), 0);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        double e = 0;
        for (int k = 0; k < 4; ++k) e += to_d(a.m[i][k]) * to_d(inv.m[k][j]);
        // 1e-8 is about 43 units, room for the rounding that builds up over the elimination.
        ASSERT_NEAR(e, i == j ? 1.0 : 0.0, 1e-8) << round;
      }
  }
}

TEST(VectorMathTest, GeneralInverseOfSingularMatricesReturnsOne) {
  Rng rng;
  FixedMatrix4 a = invertible_matrix(rng);
  // Row operations leave a zero column exactly zero, so no pivot can turn up for it.
  for (int i = 0; i < 4; ++i) a.m[i][2] = 0;  // a zero column
  FixedMatrix4 inv;
  EXPECT_EQ(gl_matrix_invert(&inv, &a), 1);

  FixedMatrix4 zero = {};
  EXPECT_EQ(gl_matrix_invert(&inv, &zero), 1);
}

// Inverting m with row k chosen as the first pivot does the same work as
// inverting m with rows 0 and k swapped beforehand (whose first pivot is row
// 0): the two results differ only by the same swap of columns, bit for bit.
void expect_first_pivot(const sll column[4], int expected_row) {
  Rng rng;
  FixedMatrix4 m = invertible_matrix(rng);
  for (int i = 0; i < 4; ++i) m.m[i][0] = column[i];
  FixedMatrix4 swapped = m;
  for (int j = 0; j < 4; ++j) std::swap(swapped.m[0][j], swapped.m[expected_row][j]);

  FixedMatrix4 r, rs;
  FixedMatrix4 work = m, work_s = swapped;
  ASSERT_EQ(gl_matrix_invert_general(&r.m[0][0], &work.m[0][0], 4), 0);
  ASSERT_EQ(gl_matrix_invert_general(&rs.m[0][0], &work_s.m[0][0], 4), 0);
  for (int i = 0; i < 4; ++i) {
    // Swapping rows is a product P * m, and its inverse is inverse(m) * P, which swaps columns.
    // Another choice of pivot would round along another path and show up in the bits.
    EXPECT_EQ(r.m[i][0], rs.m[i][expected_row]) << i;
    EXPECT_EQ(r.m[i][expected_row], rs.m[i][0]) << i;
  }
}

TEST(VectorMathTest, PivotIsTheLargestMagnitudeWithTiesKeepingTheEarlierRow) {
  const sll third = sll_reciprocal(sll_from_int(3));
  // Each case defeats a simpler rule. Comparing signed values would take 1/3 over -1.0 in the
  // first; stopping at the first element larger than the diagonal would take -0.5 in the second;
  // letting a tie pass to the later row would take row 3 in the third.
  const struct {
    sll column[4];
    int row;
  } cases[] = {
      {{0, -kSllOne, third, 0}, 1},                          // 0 on the diagonal, -1.0 below
      {{third, -kSllHalf, kSllTwo, 0}, 2},                   // a positive element beats a smaller negative one
      {{third, sll_from_int(-3), kSllTwo, sll_from_int(3)}, 1},  // tie of magnitudes: the earlier row
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    expect_first_pivot(c.column, c.row);
  }
}

TEST(VectorMathTest, OrthonormalInverseUndoesRotationAndTranslation) {
  FixedMatrix4 rot, m;
  gl_matrix_make_rotation(&rot, from_double(0.7), 1);
  m = rot;
  m.m[0][3] = sll_from_int(5);
  m.m[1][3] = sll_from_int(-2);
  m.m[2][3] = from_double(0.25);
  FixedMatrix4 inv, product;
  // Applies only because the upper 3 by 3 part is a pure rotation: its inverse is its transpose,
  // and the translation becomes minus that transpose times the old one.
  gl_matrix_invert_orthonormal(&inv, m);
  gl_matrix_multiply(&product, &inv, &m);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(to_d(product.m[i][j]), i == j ? 1.0 : 0.0, 1e-8);
  EXPECT_EQ(inv.m[3][3], kSllOne);
  EXPECT_EQ(inv.m[3][0], 0);
}

TEST(VectorMathTest, RotationsAboutEachAxis) {
  const sll half_pi = kSllHalfPi;
  FixedMatrix4 m;
  gl_matrix_make_rotation(&m, half_pi, 2);
  EXPECT_NEAR(to_d(m.m[0][0]), 0.0, 8 * kUnit);
  EXPECT_NEAR(to_d(m.m[1][1]), 0.0, 8 * kUnit);
  EXPECT_NEAR(to_d(m.m[0][1]), -1.0, 8 * kUnit);
  EXPECT_NEAR(to_d(m.m[1][0]), 1.0, 8 * kUnit);
  EXPECT_EQ(m.m[2][2], kSllOne);

  // Axis 0 turns y toward z, axis 1 turns z toward x.
  const struct {
    // v and w are the other two axes in cyclic order; the turn carries v toward w, which puts the
    // minus sign at [v][w].
    int axis, v, w;
  } axes[] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}};
  const double a = 0.3;
  for (const auto& ax : axes) {
    gl_matrix_make_rotation(&m, from_double(a), ax.axis);
    EXPECT_NEAR(to_d(m.m[ax.v][ax.v]), std::cos(a), 1e-8);
    EXPECT_NEAR(to_d(m.m[ax.v][ax.w]), -std::sin(a), 1e-8);
    EXPECT_NEAR(to_d(m.m[ax.w][ax.v]), std::sin(a), 1e-8);
    EXPECT_EQ(m.m[ax.axis][ax.axis], kSllOne);
    EXPECT_EQ(m.m[3][3], kSllOne);
  }
}

TEST(VectorMathTest, ThreeByThreeInverse) {
  // The entries are multiples of 0.25 and so exact in fixed point, which lets the check multiply
  // by src itself.
  const double src[3][3] = {{2, -1, 0.5}, {0.25, 3, 1}, {-1, 0.5, 4}};
  FixedMatrix3 m, inv;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.m[i][j] = from_double(src[i][j]);
  gl_matrix3_invert(&inv, &m);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double e = 0;
      for (int k = 0; k < 3; ++k) e += src[i][k] * to_d(inv.m[k][j]);
      EXPECT_NEAR(e, i == j ? 1.0 : 0.0, 1e-8);
    }
}

TEST(VectorMathTest, Normalize) {
  FixedVec3 zero = {0, 0, 0};
  EXPECT_EQ(gl_vec3_normalize(&zero), 1);
  EXPECT_EQ(zero.x | zero.y | zero.z, 0);

  FixedVec3 v;
  gl_make_vec3(&v, sll_from_int(3), 0, sll_from_int(4));
  EXPECT_EQ(gl_vec3_normalize(&v), 0);
  EXPECT_NEAR(to_d(v.x), 0.6, 8 * kUnit);
  EXPECT_EQ(v.y, 0);
  EXPECT_NEAR(to_d(v.z), 0.8, 8 * kUnit);

  FixedVec4 w;
  // The arguments are raw units, so 4 here stands for 4 * 2^-32, not for 4.0.
  EXPECT_EQ(gl_make_vec4(&w, 1, 2, 3, 4), &w);
  EXPECT_EQ(w.w, 4);
  FixedVec3 copy;
  gl_vec3_copy(&copy, &v);
  EXPECT_EQ(copy.z, v.z);
}

// Same bits on every host. A change detector only: every result mixed in is
// first held to an expectation of its own in double precision (the product
// term by term, the inverse against the identity, the rotation against the
// sine and cosine, the normalised vector against the vector over its
// length), so a wrong operation fails here and the digest only catches bits
// that move.
TEST(VectorMathTest, ResultsDigestIsTheSameOnEveryHost) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) {
      h ^= b[i];
      h *= 1099511628211ull;
    }
  };
  Rng rng;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const FixedMatrix4 a = invertible_matrix(rng), b = random_matrix(rng, 50.0);
    FixedMatrix4 c, inv, rot;
    gl_matrix_multiply(&c, &a, &b);
    ASSERT_EQ(gl_matrix_invert(&inv, &a), 0);
    // Up to 20 radians either way is more than three full turns, so large angles are covered too.
    const sll angle = rng.next(20.0);
    const int axis = round % 3;
    gl_matrix_make_rotation(&rot, angle, axis);
    const FixedVec3 before = {rng.next(9), rng.next(9), rng.next(9)};
    FixedVec3 v = before;
    ASSERT_EQ(gl_vec3_normalize(&v), 0);

    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        double product = 0, identity = 0;
        for (int k = 0; k < 4; ++k) {
          product += to_d(a.m[i][k]) * to_d(b.m[k][j]);
          identity += to_d(a.m[i][k]) * to_d(inv.m[k][j]);
        }
        ASSERT_NEAR(to_d(c.m[i][j]), product, 4 * kUnit);
        ASSERT_NEAR(identity, i == j ? 1.0 : 0.0, 1e-8);
      }
    // Axis 0 gives p, q = 1, 2, axis 1 gives 2, 0 and axis 2 gives 0, 1.
    const int p = axis == 2 ? 0 : axis + 1, q = p == 2 ? 0 : p + 1;  // the turned plane
    // The bound grows with the angle: 4e-9 at zero and 9e-9 at 20 radians.
    const double x = to_d(angle), bound = 4e-9 + std::fabs(x) * 2.5e-10;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        double expected = i == j ? 1.0 : 0.0;
        if ((i == p || i == q) && (j == p || j == q))
          expected = i == j ? std::cos(x) : (i == p ? -std::sin(x) : std::sin(x));
        ASSERT_NEAR(to_d(rot.m[i][j]), expected, bound) << i << "," << j;
      }
    const double len = std::sqrt(to_d(before.x) * to_d(before.x) + to_d(before.y) * to_d(before.y) +
                                 to_d(before.z) * to_d(before.z));
    ASSERT_NEAR(to_d(v.x), to_d(before.x) / len, 1e-8);
    ASSERT_NEAR(to_d(v.y), to_d(before.y) / len, 1e-8);
    ASSERT_NEAR(to_d(v.z), to_d(before.z) / len, 1e-8);

    // Mixed only after the checks above have passed for this round; changing this order, or that
    // of the draws, changes the digest.
    mix(&c, sizeof c);
    mix(&inv, sizeof inv);
    mix(&rot, sizeof rot);
    mix(&v, sizeof v);
  }
  EXPECT_EQ(h, 0xaf87994adaf2dc38ull) << std::hex << h;
}

}  // namespace
