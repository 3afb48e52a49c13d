// split_text: words collected in a GrowArray, then copied into the array.
#include "runtime/text_split.h"

#include <cstring>

#include "runtime/grow_array.h"

Number split_text(const BasicString& text, StringArray& result, const BasicString& delimiters) {
  // Copies first: the dimensioning below empties the array, and the text or
  // the delimiters may be among its elements.
  const BasicString source(text);
  const BasicString delims(delimiters);
  dim_string_array(result, 0, 0, 0, 0);

  GrowArray<BasicString> words;
  const char* p = source.c_str();
  const char* set = delims.c_str();
  for (;;) {
    p += std::strspn(p, set);  // skip delimiters (none when the set is empty)
    if (*p == '\0') break;
    const size_t n = std::strcspn(p, set);  // the word runs to the next delimiter
    BasicString word;
    std::memcpy(word.buffer(static_cast<uint32_t>(n)), p, n);
    word.data[n] = '\0';
    word.sync_length();
    words.append(word);
    p += n;
  }

  dim_string_array(result, words.count, 0, 0, 0);
  for (int32_t k = 0; k < words.count; ++k) result.element_at(k)->assign(words.items[k]);
  return static_cast<Number>(words.count);
}
