// String operators: text relations, text/number relations, concatenation.
#include "runtime/string_ops.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

// The six relations for one expected order: -1 (less), 0 (equal), 1
// (greater) or 2 (unordered: NaN on a side).
struct Expected {
  // Each field is 1 where the relation holds and 0 where it does not, matching what the compare
  // functions return.
  Number eq, ne, lt, gt, le, ge;
};
Expected expected_for(int order) {
  switch (order) {
    case -1: return {0, 1, 1, 0, 1, 0};
    case 0: return {1, 0, 0, 0, 1, 1};
    case 1: return {0, 1, 0, 1, 0, 1};
    // With NaN on a side only "not equal" holds; le and ge are false too, so they cannot be
    // computed as the negation of gt and lt.
    default: return {0, 1, 0, 0, 0, 0};
  }
}
// The order seen with the operands swapped: less and greater trade places, while equal and
// unordered stay as they are.
Expected reversed(int order) { return expected_for(order == 2 ? 2 : -order); }

// A macro keeps the operands' own types, so each use picks the overload for exactly that pair.
// Both operands are evaluated six times and must have no side effects; want is evaluated once.
#define EXPECT_RELATIONS(left, right, want)           \
  do {                                                \
    const Expected w = (want);                        \
    EXPECT_EQ(compare_eq(left, right), w.eq);         \
    EXPECT_EQ(compare_ne(left, right), w.ne);         \
    EXPECT_EQ(compare_lt(left, right), w.lt);         \
    EXPECT_EQ(compare_gt(left, right), w.gt);         \
    EXPECT_EQ(compare_le(left, right), w.le);         \
    EXPECT_EQ(compare_ge(left, right), w.ge);         \
  } while (0)

// Byte 0x80 must rank above "z" (122); compared as signed char it would be -128 and rank below. A
// text that is a prefix of another is the lesser one.
TEST(StringOps, TextRelationsOrderByUnsignedBytes) {
  const struct {
    const char *left, *right;
    int order;
  } cases[] = {
      {"abc", "abd", -1}, {"b", "abc", 1},   {"", "", 0},     {"Z", "a", -1},
      {"z", "\x80", -1},  {"ab", "abc", -1}, {"abc", "abc", 0}, {"a", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.left) + " | " + c.right);
    const BasicString l(c.left), r(c.right);
    EXPECT_RELATIONS(c.left, c.right, expected_for(c.order));
    EXPECT_RELATIONS(c.left, r, expected_for(c.order));
    EXPECT_RELATIONS(l, c.right, expected_for(c.order));
    // Two strings: equality is strings_equal, the other five are members.
    EXPECT_EQ(strings_equal(l, r), expected_for(c.order).eq);
    EXPECT_EQ(compare_ne(l, r), expected_for(c.order).ne);
    EXPECT_EQ(compare_lt(l, r), expected_for(c.order).lt);
    EXPECT_EQ(compare_gt(l, r), expected_for(c.order).gt);
    EXPECT_EQ(compare_le(l, r), expected_for(c.order).le);
    EXPECT_EQ(compare_ge(l, r), expected_for(c.order).ge);
  }
  EXPECT_EQ(compare_eq("", BasicString()), 1);
}

// The leading number counts and the rest is ignored, so "12abc" equals 12 and "-3.5e2x" equals
// -350. Text without a number, the empty one included, reads as 0, hence "" is greater than -1.
// Hexadecimal is read, and "nan" is unordered against every number here.
TEST(StringOps, TextAgainstNumberReadsTheTextFirst) {
  // order: the text's value against the number. Every case runs with the
  // number as a double and, where exact, as an int and a float, on both sides
  // and for both text kinds.
  const struct {
    const char* text;
    double number;
    // Cleared where the conversion would lose the value: 4.5 is no int, and 1e300 and 1e308 fit
    // neither an int nor a float.
    bool as_int, as_float;
    int order;
  } cases[] = {
      {"12abc", 12, true, true, 0},
      {"abc", 0, true, true, 0},
      {" 5", 4.5, false, true, 1},
      {"", -1, true, true, 1},
      {"nan", 0, true, true, 2},
      {"nan", 1e300, false, false, 2},
      {"-3.5e2x", -350, true, true, 0},
      {"0x10", 16, true, true, 0},
      {"1e400", 1e308, false, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " vs " + std::to_string(c.number));
    const BasicString s(c.text);
    const char* t = c.text;
    const Expected forward = expected_for(c.order), backward = reversed(c.order);
    EXPECT_RELATIONS(t, c.number, forward);
    EXPECT_RELATIONS(s, c.number, forward);
    EXPECT_RELATIONS(c.number, t, backward);
    EXPECT_RELATIONS(c.number, s, backward);
    if (c.as_int) {
      const int i = static_cast<int>(c.number);
      EXPECT_RELATIONS(t, i, forward);
      EXPECT_RELATIONS(s, i, forward);
      EXPECT_RELATIONS(i, t, backward);
      EXPECT_RELATIONS(i, s, backward);
    }
    if (c.as_float) {
      const float f = static_cast<float>(c.number);
      EXPECT_RELATIONS(t, f, forward);
      EXPECT_RELATIONS(s, f, forward);
      EXPECT_RELATIONS(f, t, backward);
      EXPECT_RELATIONS(f, s, backward);
    }
  }
}

TEST(StringOps, FloatOperandsAreWidenedNotRounded) {
  const BasicString tenth("0.1");
  // Widened to double, 0.1f is slightly above the 0.1 read from the text, so the two differ and
  // the text is less. Rounding the text to float instead would make them equal.
  EXPECT_EQ(compare_eq(tenth, 0.1f), 0);  // 0.100000001490116...
  EXPECT_EQ(compare_lt(tenth, 0.1f), 1);
  EXPECT_EQ(compare_eq(tenth, 0.1), 1);
  EXPECT_EQ(compare_le("nan", 0), 0);
}

// The result is a three-way order of -1, 0 or 1. NaN on either side also gives 0, so a 0 alone
// does not prove that the values are equal.
TEST(StringOps, CompareStringNumber) {
  const struct {
    const char* text;
    Number number;
    int result;
  } cases[] = {
      {"3", 3.0, 0}, {"3", 4.0, -1}, {"3", 2.0, 1}, {"nan", 1.0, 0}, {"1", std::numeric_limits<double>::quiet_NaN(), 0},
      {"x", 0.0, 0}, {"-1e400", -1e308, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_string_number(BasicString(c.text), c.number), c.result) << c.text;
  }
}

TEST(StringOps, ConcatEveryOperandPair) {
  // Numbers are written without a zero before the point, and a float is widened first, so 0.1f
  // shows as .1000000015 with ten significant digits. A whole double such as 7.0 has no point, and
  // 1e20 goes to exponent form. The lowest int is spelled -2147483647 - 1 because 2147483648 alone
  // does not fit an int and would select another type.
  const BasicString s("s"), v("v"), gfx("gfx/res"), x("x");
  const struct {
    BasicString result;
    const char* text;
  } cases[] = {
      {concat(BasicString("ab"), BasicString("cd")), "abcd"},
      {concat(BasicString("ab"), "cd"), "abcd"},
      {concat("ab", BasicString("cd")), "abcd"},
      {concat("ab", "cd"), "abcd"},
      {concat(-3, x), "-3x"},
      {concat(-3, "x"), "-3x"},
      {concat(0.1f, s), ".1000000015s"},
      {concat(0.25f, "s"), ".25s"},
      {concat(0.5, s), ".5s"},
      {concat(0.5, "s"), ".5s"},
      {concat(gfx, 7), "gfx/res7"},
      {concat("gfx/res", -2147483647 - 1), "gfx/res-2147483648"},
      {concat(v, 0.1f), "v.1000000015"},
      {concat("v", 0.1f), "v.1000000015"},
      {concat(gfx, 1e20), "gfx/res1.000000000e+20"},
      {concat("gfx/res", 7.0), "gfx/res7"},
      {concat("", ""), ""},
      {concat(BasicString(), BasicString()), ""},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(c.result.c_str(), c.text);
    EXPECT_EQ(c.result.len, std::string(c.text).size()) << c.text;
    // Even an empty result has room for 512.
    EXPECT_GE(c.result.capacity, 512u) << c.text;
  }
}

TEST(StringOps, ConcatGrowsAndMayReuseItsOperand) {
  BasicString s(std::string(300, 'a').c_str());
  // The string is both operands and the target, so the joined text must be complete before the old
  // buffer is given up.
  s = concat(s, s);
  EXPECT_EQ(std::string(s.c_str()), std::string(600, 'a'));
  // 600 characters no longer fit in 512, so the capacity has grown to 1024.
  EXPECT_EQ(s.capacity, 1024u);
  s = concat(s.c_str() + 100, s);  // a view into the operand that is replaced
  // The view skips 100 of the 600 characters: 500 + 600 = 1100.
  EXPECT_EQ(s.len, 1100u);
}

TEST(StringOps, AppendNumbersInPlace) {
  BasicString s("n=");
  s.append(1e20);
  EXPECT_STREQ(s.c_str(), "n=1.000000000e+20");
  // assign_cstr drops the earlier text, and each call hands back the string for the next. No
  // separator is added: "n=", "100", "-7" and ".5" make nine characters.
  s.assign_cstr("n=").append(100.0).append(-7).append(0.5f);
  EXPECT_STREQ(s.c_str(), "n=100-7.5");
  EXPECT_EQ(s.len, 9u);
}

}  // namespace
