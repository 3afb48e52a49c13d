// Numbers: integer conversions and every text form.
#include "runtime/number.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "runtime/basic_string.h"
#include "runtime/number_text.h"
#include "runtime/runtime_error.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Goes through the BasicString constructor, so the tables test the text a program would print, not
// just the formatter underneath.
std::string text_of(Number value) { return BasicString(value).c_str(); }

// Fixed form is used while the decimal exponent lies between -4 and 9. So 1000000000 prints in
// full, while 10000000000 needs eleven digits and switches to exponent form, as 0.00001 does at
// the small end. Fixed form drops trailing zeros and the 0 before the point; exponent form keeps
// all nine decimals.
TEST(NumberText, TenSignificantDigitsTrimmed) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {1, "1"},
      {-1, "-1"},
      {0.5, ".5"},
      {-0.5, "-.5"},
      {0.05, ".05"},
      {100, "100"},
      {-123.456, "-123.456"},
      {1.0 / 3.0, ".3333333333"},
      {2.0 / 3.0, ".6666666667"},
      {3.14159265358979, "3.141592654"},
      {1000000000, "1000000000"},
      {4294967296.0, "4294967296"},
      {10000000000.0, "1.000000000e+10"},
      {123456789012.0, "1.234567890e+11"},
      {1e20, "1.000000000e+20"},
      {0.0001, ".0001"},
      {0.00001, "1.000000000e-05"},
      {static_cast<double>(0.1f), ".1000000015"},
      {kInf, "inf"},
      {-kInf, "-inf"},
      // Rounding to ten digits carries into a new exponent.
      {99999999995.0, "1.000000000e+11"},
      {9999999999.5, "1.000000000e+10"},
      {9999999999.4, "9999999999"},
      {-0.00009999999999951, "-.0001"},
      {1e-300, "1.000000000e-300"},
      {-0.0, "0"},
      {10, "10"},
      {-2147483648.0, "-2147483648"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(c.value), c.text) << c.value;
}

TEST(NumberText, NaNPrintsAsTheLibraryWritesIt) {
  EXPECT_EQ(text_of(kNaN), "nan");
}

// Calls the formatter beneath BasicString with the precision given, which shows what each layer
// does: zero leaves here as ".0" and becomes "0" only in the string class.
TEST(NumberText, FormatNumberTrimsAtOtherPrecisions) {
  const struct {
    double value;
    int precision;
    const char* text;
  } cases[] = {
      {10, 1, "1e+01"},       // the point before the e goes
      {100, 3, "100"},        // fixed form, point removed
      {1234, 3, "1.23e+03"},  // the mantissa keeps its digits
      {0.5, 3, ".5"},
      {0, 10, ".0"},          // the text of a Number turns this into 0
      {-0.25, 2, "-.25"},
      {1.0 / 3.0, 80, ".333333333333333314829616256247390992939472198486328125"},
  };
  for (const auto& c : cases) {
    // The longest row asks for 80 digits, but a third held as a double ends after 54 decimals, so
    // 128 bytes leave ample room.
    char buffer[128];
    EXPECT_STREQ(format_number(c.value, c.precision, buffer), c.text) << c.value;
  }
}

TEST(NumberText, AssignAndConstructAgree) {
  BasicString s("old text");
  // One string is reused for the three assignments, so each must replace the text and length left
  // by the one before.
  s.assign_number(0.25);
  EXPECT_STREQ(s.c_str(), ".25");
  EXPECT_EQ(s.len, 3u);
  EXPECT_GE(s.capacity, 512u);
  s.assign_float(0.1f);
  EXPECT_STREQ(s.c_str(), ".1000000015");
  // Written as a subtraction because 2147483648 does not fit an int, so the lowest value cannot be
  // spelled as a plain negated int literal.
  s.assign_int(-2147483647 - 1);
  EXPECT_STREQ(s.c_str(), "-2147483648");
  EXPECT_EQ(s.len, 11u);
  EXPECT_STREQ(BasicString(42).c_str(), "42");
  EXPECT_STREQ(BasicString(2.5f).c_str(), "2.5");
}

TEST(NumberText, LengthOfText) {
  EXPECT_EQ(number_text_length(0.5), 2);
  EXPECT_EQ(number_text_length(0), 1);
  // The sixteen characters are those of "-1.000000000e+20": sign, digit, point, nine decimals and
  // a four-character exponent.
  EXPECT_EQ(number_text_length(-1e20), 16);
}

// A plain cast of an out-of-range double or a NaN is undefined in C++, so the conversion has to
// settle these itself: the nearest limit for large values, 0 for NaN. In-range values lose their
// fraction toward zero, so -7.9 gives -7.
TEST(NumberConversion, IntSaturatesAndTruncates) {
  const struct {
    double value;
    int32_t expected;
  } cases[] = {
      {2147483648.7, INT32_MAX}, {2147483647.9, INT32_MAX}, {-1e12, INT32_MIN},
      {-2147483648.9, INT32_MIN}, {-0.9, 0}, {0.9, 0}, {-7.9, -7}, {7.9, 7},
      {kNaN, 0}, {kInf, INT32_MAX}, {-kInf, INT32_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(number_to_int(c.value), c.expected) << c.value;
}

// Negative values stop at 0 and do not wrap around, so -5 gives 0 and not 4294967291.
TEST(NumberConversion, UnsignedSaturatesAndTruncates) {
  const struct {
    double value;
    uint32_t expected;
  } cases[] = {
      {-5, 0u}, {-0.5, 0u}, {5e9, UINT32_MAX}, {4294967295.5, UINT32_MAX},
      {4294967294.9, 4294967294u}, {3.99, 3u}, {kNaN, 0u}, {kInf, UINT32_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(number_to_unsigned(c.value), c.expected) << c.value;
  EXPECT_EQ(unsigned_to_number(UINT32_MAX), 4294967295.0);
  EXPECT_EQ(int_to_number(INT32_MIN), -2147483648.0);
}

// Leading white space is skipped and reading stops at the first character that cannot continue the
// number. In "1e" the exponent has no digits, so only the 1 counts; a comma is no decimal point,
// so "1,5" gives 1. Hexadecimal and infinity spellings are accepted too.
TEST(TextToNumber, LongestNumericPrefix) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"12abc", 12},   {"abc", 0},     {"", 0},        {" -3.5e2x", -350},
      {".5", 0.5},     {"0x1A", 26},   {"  42  ", 42}, {"-", 0},
      {"1e400", kInf}, {"-inf", -kInf}, {"infinity", kInf}, {"\t\n7", 7},
      {"1e", 1},       {"+.25", 0.25}, {"1,5", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cstring_to_number(c.text), c.value) << c.text;
    EXPECT_EQ(BasicString(c.text).to_number(), c.value) << c.text;
  }
  EXPECT_TRUE(std::isnan(cstring_to_number("nan")));
  // A null pointer counts as text without a number.
  EXPECT_EQ(cstring_to_number(nullptr), 0);
}

// The sign of the width chooses the side of the padding: 8 pads on the left, -8 on the right.
// Width is a minimum, so 0 leaves the text as long as it is.
TEST(FormatFixed, WidthDecimalsAndJustification) {
  const struct {
    double width, decimals, value;
    const char* text;
  } cases[] = {
      {8, 2, 3.14159, "    3.14"},
      {-8, 2, 3.14159, "3.14    "},
      {0, 3, 2, "2.000"},
      {8.9, 2.9, 3.14159, "    3.14"},  // both truncated to int
      {5, -3, 2.7, "    3"},            // negative decimals count as 0
      {0, 0, -0.4, "-0"},
  };
  for (const auto& c : cases) {
    BasicString s = format_fixed(c.width, c.decimals, c.value);
    EXPECT_STREQ(s.c_str(), c.text);
    EXPECT_EQ(s.len, std::strlen(c.text));
    EXPECT_GE(s.capacity, 512u);
  }
}

TEST(FormatFixed, LongFieldsAndTextsGetRoom) {
  BasicString wide = format_fixed(1000, 1, 7);
  EXPECT_EQ(wide.len, 1000u);
  // Capacity must exceed the length, since the terminating NUL needs a byte of its own.
  EXPECT_GT(wide.capacity, 1000u);
  EXPECT_EQ(std::string(wide.c_str()).substr(997), "7.0");

  BasicString left = format_fixed(-700, 0, 1);
  EXPECT_EQ(left.len, 700u);
  EXPECT_EQ(left.c_str()[0], '1');
  EXPECT_EQ(left.c_str()[699], ' ');

  BasicString huge = format_fixed(0, 2, 1e300);
  // 1e300 has 301 digits before the point; the point and two decimals add 3.
  EXPECT_EQ(huge.len, 301u + 3u);
  EXPECT_EQ(std::string(huge.c_str()).substr(0, 4), "1000");

  BasicString many = format_fixed(0, 600, 0.5);
  // "0." followed by 600 decimals: here the precision, not the width, makes the text outgrow 512
  // bytes.
  EXPECT_EQ(many.len, 602u);
}

TEST(BytesToHex, HighNibbleFirstUppercase) {
  const uint8_t two[] = {0x0F, 0xA0};
  EXPECT_STREQ(bytes_to_hex(two, 2).c_str(), "0FA0");
  const uint8_t three[] = {0x00, 0x7F, 0xFF};
  BasicString s = bytes_to_hex(three, 3);
  EXPECT_STREQ(s.c_str(), "007FFF");
  EXPECT_EQ(s.len, 6u);
  // A count of 0 or less reads nothing.
  EXPECT_STREQ(bytes_to_hex(nullptr, 0).c_str(), "");
  EXPECT_STREQ(bytes_to_hex(three, -5).c_str(), "");
  EXPECT_EQ(bytes_to_hex(three, -5).len, 0u);
}

// Two digits for each of 2147483647 bytes make 4294967294, more than an int can count. The array
// holds one byte, so the call has to stop on the count before it reads the data.
TEST(BytesToHexDeathTest, CountPastTheIntRangeIsError7) {
  const uint8_t one[] = {1};
  // The statement runs in a child process because the error ends the program. EXPECT_EXIT matches
  // only standard error, so standard output is redirected there; it is flushed first so that text
  // buffered earlier keeps its old destination.
  EXPECT_EXIT(
      {
        theDebugReport = 1;
        std::fflush(stdout);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        bytes_to_hex(one, INT32_MAX);
      },
      ::testing::ExitedWithCode(0), "-End On Line\n7\n");
}

}  // namespace
