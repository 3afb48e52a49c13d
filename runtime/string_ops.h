// The string operators of compiled programs: the six relations between texts
// and between a text and a number, concatenation of every operand pair, and
// the three-way comparison of a string with a number.
//
// Texts compare with strcmp (unsigned bytes). A text compared with a number is
// read with strtod first (0 when it holds no number); NaN on either side makes
// every relation false except not-equal. Every relation returns 1.0 or 0.0.
// Equality of two BasicStrings is strings_equal (basic_string.h).
#pragma once

#include "runtime/basic_string.h"
#include "runtime/number.h"

// One relation: text/text (but not BasicString == BasicString), then
// text/number and number/text for both text kinds and int, float and double.
#define STRING_OPS_TEXT_TEXT(name)                          \
  Number name(const char* left, const char* right);         \
  Number name(const char* left, const BasicString& right);  \
  Number name(const BasicString& left, const char* right);
#define STRING_OPS_TEXT_NUMBER(name, Text)   \
  Number name(Text left, int right);         \
  Number name(Text left, float right);       \
  Number name(Text left, double right);      \
  Number name(int left, Text right);         \
  Number name(float left, Text right);       \
  Number name(double left, Text right);
#define STRING_OPS_RELATION(name)                         \
  STRING_OPS_TEXT_TEXT(name)                              \
  STRING_OPS_TEXT_NUMBER(name, const char*)               \
  STRING_OPS_TEXT_NUMBER(name, const BasicString&)

STRING_OPS_RELATION(compare_eq)
STRING_OPS_RELATION(compare_ne)
STRING_OPS_RELATION(compare_lt)
STRING_OPS_RELATION(compare_gt)
STRING_OPS_RELATION(compare_le)
STRING_OPS_RELATION(compare_ge)
Number compare_ne(const BasicString& left, const BasicString& right);
Number compare_lt(const BasicString& left, const BasicString& right);
Number compare_gt(const BasicString& left, const BasicString& right);
Number compare_le(const BasicString& left, const BasicString& right);
Number compare_ge(const BasicString& left, const BasicString& right);

#undef STRING_OPS_RELATION
#undef STRING_OPS_TEXT_NUMBER
#undef STRING_OPS_TEXT_TEXT

// -1 when the text read as a number is less than number, 1 when greater,
// else 0 (also when either is NaN).
int compare_string_number(const BasicString& text, const Number& number);

// Concatenation: a new string with the left text followed by the right text.
// Numbers take their text forms: int "%d", float widened, double the text of
// a Number.
BasicString concat(const BasicString& left, const BasicString& right);
BasicString concat(const BasicString& left, const char* right);
BasicString concat(const char* left, const BasicString& right);
BasicString concat(const char* left, const char* right);
BasicString concat(int left, const BasicString& right);
BasicString concat(int left, const char* right);
BasicString concat(float left, const BasicString& right);
BasicString concat(float left, const char* right);
BasicString concat(double left, const BasicString& right);
BasicString concat(double left, const char* right);
BasicString concat(const BasicString& left, int right);
BasicString concat(const char* left, int right);
BasicString concat(const BasicString& left, float right);
BasicString concat(const char* left, float right);
BasicString concat(const BasicString& left, double right);
BasicString concat(const char* left, double right);
