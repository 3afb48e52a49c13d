// The string operator families, generated from one rule per family.
#include "runtime/string_ops.h"

#include <cstring>
#include <functional>

namespace {

// The two overloads let one template take either kind of text. A null pointer reads as the empty
// text, because strcmp and the number conversion are handed the result directly.
inline const char* text_of(const char* text) { return text != nullptr ? text : ""; }
inline const char* text_of(const BasicString& s) { return s.c_str(); }

// This overload set brings both sides of a mixed comparison to Number, so relate_numbers needs no
// case for each operand type.
inline Number number_of(int value) { return static_cast<Number>(value); }
inline Number number_of(float value) { return static_cast<Number>(value); }
inline Number number_of(double value) { return value; }
inline Number number_of(const char* text) { return cstring_to_number(text_of(text)); }
inline Number number_of(const BasicString& s) { return cstring_to_number(s.c_str()); }

// A comparison yields a Number, not a bool: 1 for true and 0 for false.
inline Number truth(bool b) { return b ? 1.0 : 0.0; }

// Texts stand in the relation when strcmp stands in it to 0.
template <typename Relation, typename L, typename R>
Number relate_texts(const L& left, const R& right) {
  // strcmp gives a negative, zero or positive value, so testing it against 0 with the same
  // relation orders the texts. The order is by bytes and case-sensitive: "10" is less than "9",
  // because '1' comes before '9'.
  return truth(Relation()(std::strcmp(text_of(left), text_of(right)), 0));
}

// A text and a number compare as Numbers; the C++ relations already make NaN
// false for everything but not-equal.
template <typename Relation, typename L, typename R>
Number relate_numbers(const L& left, const R& right) {
  // Here the text is converted first, so the text "10" against the number 9 is greater, the
  // opposite of comparing it with the text "9".
  return truth(Relation()(number_of(left), number_of(right)));
}

}  // namespace

// The pair of two BasicStrings is left out here and has a macro of its own, so that a relation can
// be generated without it.
#define STRING_OPS_TEXT_TEXT(name, Rel)                                                          \
  Number name(const char* l, const char* r) { return relate_texts<Rel>(l, r); }                  \
  Number name(const char* l, const BasicString& r) { return relate_texts<Rel>(l, r); }           \
  Number name(const BasicString& l, const char* r) { return relate_texts<Rel>(l, r); }
// The number may stand on either side, and the operands keep their written order, which matters
// for the less and greater relations.
#define STRING_OPS_TEXT_NUMBER(name, Rel, Text)                               \
  Number name(Text l, int r) { return relate_numbers<Rel>(l, r); }            \
  Number name(Text l, float r) { return relate_numbers<Rel>(l, r); }          \
  Number name(Text l, double r) { return relate_numbers<Rel>(l, r); }         \
  Number name(int l, Text r) { return relate_numbers<Rel>(l, r); }            \
  Number name(float l, Text r) { return relate_numbers<Rel>(l, r); }          \
  Number name(double l, Text r) { return relate_numbers<Rel>(l, r); }
// Gives 15 overloads for a name: 3 of text with text, and 6 of text with number for each of the
// two text types.
#define STRING_OPS_RELATION(name, Rel)                \
  STRING_OPS_TEXT_TEXT(name, Rel)                     \
  STRING_OPS_TEXT_NUMBER(name, Rel, const char*)      \
  STRING_OPS_TEXT_NUMBER(name, Rel, const BasicString&)
#define STRING_OPS_STRING_STRING(name, Rel) \
  Number name(const BasicString& l, const BasicString& r) { return relate_texts<Rel>(l, r); }

// The relations are the <> forms, which deduce their operand types: the same one compares ints in
// relate_texts and Numbers in relate_numbers. compare_eq is the one name without a
// STRING_OPS_STRING_STRING line below, so no overload for two BasicStrings is generated for it
// here.
STRING_OPS_RELATION(compare_eq, std::equal_to<>)
STRING_OPS_RELATION(compare_ne, std::not_equal_to<>)
STRING_OPS_RELATION(compare_lt, std::less<>)
STRING_OPS_RELATION(compare_gt, std::greater<>)
STRING_OPS_RELATION(compare_le, std::less_equal<>)
STRING_OPS_RELATION(compare_ge, std::greater_equal<>)
STRING_OPS_STRING_STRING(compare_ne, std::not_equal_to<>)
STRING_OPS_STRING_STRING(compare_lt, std::less<>)
STRING_OPS_STRING_STRING(compare_gt, std::greater<>)
STRING_OPS_STRING_STRING(compare_le, std::less_equal<>)
STRING_OPS_STRING_STRING(compare_ge, std::greater_equal<>)

#undef STRING_OPS_STRING_STRING
#undef STRING_OPS_RELATION
#undef STRING_OPS_TEXT_NUMBER
#undef STRING_OPS_TEXT_TEXT

int compare_string_number(const BasicString& text, const Number& number) {
  // A three-way result, unlike the 1 or 0 of the relations above. When either value is NaN both
  // tests fail and the result is 0, the same as for equal values.
  Number value = text.to_number();
  if (value < number) return -1;
  if (value > number) return 1;
  return 0;
}

// Concatenation: the result starts from the left operand (so it owns a buffer
// of at least 512 bytes) and the right operand's text is appended to it.

BasicString concat(const BasicString& left, const BasicString& right) {
  // Working on a copy leaves both operands unchanged, and left and right may be the same string.
  BasicString result(left);
  result.append(right);
  return result;
}

BasicString concat(const BasicString& left, const char* right) {
  BasicString result(left);
  result.append_cstr(right);
  return result;
}

BasicString concat(const char* left, const BasicString& right) {
  BasicString result(left);
  result.append(right);
  return result;
}

// Two plain C texts need this overload, since + is not defined for two pointers.
BasicString concat(const char* left, const char* right) {
  BasicString result(left);
  result.append_cstr(right);
  return result;
}

// The number goes to the BasicString constructor in its own type, without passing through Number
// first, so the constructor chosen for int, float or double decides the text it gets.
#define STRING_OPS_NUMBER_LEFT(Num)                 \
  BasicString concat(Num left, const BasicString& right) { \
    BasicString result(left);                       \
    result.append(right);                           \
    return result;                                  \
  }                                                 \
  BasicString concat(Num left, const char* right) { \
    BasicString result(left);                       \
    result.append_cstr(right);                      \
    return result;                                  \
  }
// Here it is the append overload for the number's type that decides its text.
#define STRING_OPS_NUMBER_RIGHT(Num)                       \
  BasicString concat(const BasicString& left, Num right) { \
    BasicString result(left);                              \
    result.append(right);                                  \
    return result;                                         \
  }                                                        \
  BasicString concat(const char* left, Num right) {        \
    BasicString result(left);                              \
    result.append(right);                                  \
    return result;                                         \
  }

// Each line makes two overloads, one for each kind of text, so these six give 12. A number joined
// to a number has no form here: one operand must be a text.
STRING_OPS_NUMBER_LEFT(int)
STRING_OPS_NUMBER_LEFT(float)
STRING_OPS_NUMBER_LEFT(double)
STRING_OPS_NUMBER_RIGHT(int)
STRING_OPS_NUMBER_RIGHT(float)
STRING_OPS_NUMBER_RIGHT(double)

#undef STRING_OPS_NUMBER_RIGHT
#undef STRING_OPS_NUMBER_LEFT
