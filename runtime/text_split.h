// Cutting a text into its words.
#pragma once

#include "runtime/arrays.h"
#include "runtime/basic_string.h"
#include "runtime/number.h"

// Every maximal run of bytes that are not delimiters (any byte of delimiters)
// becomes one element of result, in order; result is dimensioned to exactly
// that many elements and the count is returned. Runs of delimiters, and
// delimiters before the first or after the last word, make no empty words.
// With no delimiters a non-empty text is one word. text and delimiters may be
// elements of result.
Number split_text(const BasicString& text, StringArray& result, const BasicString& delimiters);
