// Cutting a text into words.
#include "runtime/text_split.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies the words out so that a whole result compares at once; the count is size[0], which must
// be 0 when there are no words.
std::vector<std::string> elements(StringArray& a) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < a.size[0]; ++i) out.push_back(a.element_at(i)->c_str());
  return out;
}

TEST(TextSplit, WordsAreTheRunsBetweenDelimiters) {
  using Words = std::vector<std::string>;
  // The delimiters are a set of single characters, not one separator string: "; ," cuts "x=1;
  // y=2,z" at the semicolon, the space and the comma, and the run "; " yields no empty word.
  const struct {
    const char *text, *delimiters;
    Words words;
  } cases[] = {
      {"a,b", ",", {"a", "b"}},
      {"a,,b", ",", {"a", "b"}},
      {",a", ",", {"a"}},
      {"one two  three", " ", {"one", "two", "three"}},
      {"", ",", {}},
      {"abc", "", {"abc"}},
      {"a,b,,", ",", {"a", "b"}},  // trailing delimiters add nothing
      {",,,", ",", {}},
      {"x=1; y=2,z", "; ,", {"x=1", "y=2", "z"}},
      {"\xE9t\xE9 ok", " ", {"\xE9t\xE9", "ok"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("[") + c.text + "] by [" + c.delimiters + "]");
    StringArray result;
    const BasicString text(c.text), delimiters(c.delimiters);
    EXPECT_EQ(split_text(text, result, delimiters), static_cast<Number>(c.words.size()));
    // A text without words, such as ",,,", must leave an array of no dimensions.
    EXPECT_EQ(result.dims, c.words.empty() ? 0 : 1);
    EXPECT_EQ(elements(result), c.words);
    EXPECT_STREQ(text.c_str(), c.text);
    EXPECT_STREQ(delimiters.c_str(), c.delimiters);
  }
}

TEST(TextSplit, ReplacesWhatTheArrayHeld) {
  StringArray result;
  // Five old elements against two new words: the array has to shrink to 2, not just have its first
  // elements overwritten.
  dim_string_array(result, 5, 0, 0, 0);
  for (int32_t i = 0; i < 5; ++i) result.element_at(i)->assign_cstr("old");
  EXPECT_EQ(split_text(BasicString("p q"), result, BasicString(" ")), 2);
  EXPECT_EQ(result.size[0], 2);
  EXPECT_EQ(elements(result), (std::vector<std::string>{"p", "q"}));
}

TEST(TextSplit, TextMayBeAnElementOfTheResult) {
  StringArray result;
  dim_string_array(result, 2, 0, 0, 0);
  result.element_at(0)->assign_cstr("left right");
  result.element_at(1)->assign_cstr(" ");
  // Text and delimiters both live in the array being refilled, so their contents must outlast its
  // redimensioning.
  EXPECT_EQ(split_text(*result.element_at(0), result, *result.element_at(1)), 2);
  EXPECT_EQ(elements(result), (std::vector<std::string>{"left", "right"}));
}

TEST(TextSplit, ManyWordsGrowTheCollection) {
  std::string text;
  // The text ends in a delimiter, yet the count stays 1500, not 1501.
  for (int i = 0; i < 1500; ++i) text += std::to_string(i) + " ";
  StringArray result;
  EXPECT_EQ(split_text(BasicString(text.c_str()), result, BasicString(" ")), 1500);
  EXPECT_STREQ(result.element_at(0)->c_str(), "0");
  EXPECT_STREQ(result.element_at(1499)->c_str(), "1499");
}

}  // namespace
