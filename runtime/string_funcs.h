// The BASIC string functions: search, substring, replace, case and the
// character of a code. Positions are 0-based byte offsets; Number arguments
// are truncated toward zero.
#pragma once

#include "runtime/basic_string.h"
#include "runtime/number.h"

// Position of the first occurrence of pattern in text; -1 when there is none;
// 0 for an empty pattern.
Number find_substring(const BasicString& text, const BasicString& pattern);
Number find_substring(const BasicString& text, const char* pattern);
Number find_substring(const char* text, const BasicString& pattern);
Number find_substring(const char* text, const char* pattern);

// The bytes [start, start + count) clipped to the text; empty when nothing is
// left or start lies outside 0..length.
BasicString extract_substring(const BasicString& text, Number start, Number count);

// Replaces every occurrence of find in text (searching on after each inserted
// replacement), rewrites text with the result and returns a copy of it. An
// empty find changes nothing. find and replacement may be text itself.
BasicString replace_all(BasicString& text, const BasicString& find, const BasicString& replacement);

// A copy with A-Z turned into a-z (lower) or a-z into A-Z (upper); every other
// byte is unchanged.
BasicString string_lower(const BasicString& text);
BasicString string_upper(const BasicString& text);

// The one-byte text of the code's low byte (the code taken as unsigned, so
// negative codes give 0); a byte of 0 gives the empty string.
BasicString string_chr(Number code);
