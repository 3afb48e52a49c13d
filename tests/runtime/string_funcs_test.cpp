// String functions: search, substring, replace, case and chr.
#include "runtime/string_funcs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Positions count from 0 and -1 means not found. An empty pattern is found at 0, even in an empty
// text.
TEST(StringFuncs, FindSubstringInEveryOperandKind) {
  const struct {
    const char *text, *pattern;
    Number position;
  } cases[] = {
      {"hello", "ll", 2}, {"hello", "lo", 3}, {"hello", "x", -1}, {"hello", "", 0},
      {"", "a", -1},      {"", "", 0},        {"abab", "ab", 0},  {"hello", "hello!", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
    const BasicString t(c.text), p(c.pattern);
    // The four calls cover each mix of BasicString and C string, which must agree on the position.
    EXPECT_EQ(find_substring(t, p), c.position);
    EXPECT_EQ(find_substring(t, c.pattern), c.position);
    EXPECT_EQ(find_substring(c.text, p), c.position);
    EXPECT_EQ(find_substring(c.text, c.pattern), c.position);
  }
  EXPECT_EQ(find_substring(BasicString(), BasicString("a")), -1);
}

// Start and count are truncated first: 1.9 and 2.9 act as 1 and 2 and give "bc". A start below 0
// or at the length or beyond gives an empty text; it is not moved to the nearest end, so -1 with 3
// yields nothing. Only a count that is too large is cut to what remains.
TEST(StringFuncs, ExtractSubstringClipsToTheText) {
  const struct {
    Number start, count;
    const char* result;
  } cases[] = {
      {1, 3, "bcd"}, {3, 10, "de"}, {0, 0, ""},    {5, 1, ""},      {6, 1, ""},
      {-1, 3, ""},   {1.9, 2.9, "bc"}, {0, 5, "abcde"}, {0, 1e12, "abcde"}, {2, -1, ""},
      {4, 1, "e"},   {0, 4.5, "abcd"}, {-1e12, 1e12, ""},
  };
  const BasicString text("abcde");
  for (const auto& c : cases) {
    BasicString s = extract_substring(text, c.start, c.count);
    EXPECT_STREQ(s.c_str(), c.result) << c.start << "," << c.count;
    EXPECT_EQ(s.len, std::string(c.result).size()) << c.start << "," << c.count;
  }
  EXPECT_STREQ(extract_substring(BasicString(), 0, 3).c_str(), "");
  EXPECT_STREQ(text.c_str(), "abcde");
}

TEST(StringFuncs, ReplaceAllRewritesTheTextAndReturnsACopy) {
  const struct {
    const char *text, *find, *replacement, *result;
  } cases[] = {
      {"a.b.c", ".", "-", "a-b-c"},  {"a.b.c", ".", "", "abc"},
      {"a.b.c", ".", "::", "a::b::c"}, {"aaaa", "aa", "a", "aa"},
      {"abc", "", "x", "abc"},       {"abc", "abc", "", ""},
      {"xx", "x", "xx", "xxxx"},     {"abc", "z", "y", "abc"},
      {".a.", ".", "<>", "<>a<>"},
  };
  // Matches are taken left to right without overlap, and inserted text is not searched again:
  // "aaaa" with "aa" to "a" stops at "aa", and "xx" with "x" to "xx" ends at four letters. An
  // empty search text changes nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + c.find + " -> " + c.replacement);
    BasicString text(c.text);
    BasicString result = replace_all(text, BasicString(c.find), BasicString(c.replacement));
    EXPECT_STREQ(result.c_str(), c.result);
    EXPECT_EQ(result.len, std::string(c.result).size());
    EXPECT_STREQ(text.c_str(), c.result);
    // The returned copy must have its own buffer, apart from the rewritten text.
    EXPECT_NE(result.data, text.data);
  }
}

TEST(StringFuncs, ReplaceAllWithTheTextAsItsOwnArgument) {
  BasicString text("ab");
  EXPECT_STREQ(replace_all(text, text, BasicString("x")).c_str(), "x");
  BasicString again("ab");
  // The replacement is the string being rewritten, so its old value must be used: "a" stays and
  // "b" becomes "ab", giving "aab".
  EXPECT_STREQ(replace_all(again, BasicString("b"), again).c_str(), "aab");
}

TEST(StringFuncs, CaseChangesOnlyAsciiLetters) {
  EXPECT_STREQ(string_upper(BasicString("abc-xyz")).c_str(), "ABC-XYZ");
  EXPECT_STREQ(string_lower(BasicString("ABC\xC4")).c_str(), "abc\xC4");
  // The characters just outside a to z, and @ and [ around A to Z below, catch a range check that
  // is off by one.
  EXPECT_STREQ(string_upper(BasicString("`az{@\xE4")).c_str(), "`AZ{@\xE4");
  EXPECT_STREQ(string_lower(BasicString("@AZ[")).c_str(), "@az[");
  BasicString original("MiXeD");
  string_lower(original);
  EXPECT_STREQ(original.c_str(), "MiXeD");
  EXPECT_EQ(string_upper(BasicString()).capacity, 512u);
}

// 321 is 256 + 65 and so gives "A", while 256 has a low byte of 0 and reads as empty. Out-of-range
// codes do not wrap: -5 gives an empty text rather than byte 251, and 1e20 gives byte 255.
TEST(StringFuncs, ChrTakesTheLowByte) {
  const struct {
    Number code;
    const char* text;
  } cases[] = {
      {65, "A"}, {321, "A"}, {65.9, "A"}, {0, ""}, {256, ""}, {-5, ""}, {255, "\xFF"}, {1e20, "\xFF"},
  };
  for (const auto& c : cases) {
    BasicString s = string_chr(c.code);
    EXPECT_STREQ(s.c_str(), c.text) << c.code;
    EXPECT_EQ(s.capacity, 512u);
  }
}

}  // namespace
