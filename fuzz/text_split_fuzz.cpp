// Text splitting on any bytes: the first byte gives how many of the next
// bytes are delimiters, the rest is the text. The words are the text's
// maximal runs of other bytes, in order, none empty.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/arrays.h"
#include "runtime/text_split.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 16 * 1024) return 0;
  const size_t n = data[0] % 8;
  if (size < 1 + n) return 0;
  std::string delims(reinterpret_cast<const char*>(data + 1), n);
  delims.resize(std::strlen(delims.c_str()));
  std::string text(reinterpret_cast<const char*>(data + 1 + n), size - 1 - n);
  text.resize(std::strlen(text.c_str()));

  // The expected words, found independently.
  std::vector<std::string> expected;
  std::string word;
  for (char c : text) {
    if (delims.find(c) != std::string::npos) {
      if (!word.empty()) expected.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) expected.push_back(word);

  StringArray result;
  const Number count = split_text(BasicString(text.c_str()), result, BasicString(delims.c_str()));
  if (count != static_cast<Number>(expected.size())) std::abort();
  for (size_t k = 0; k < expected.size(); ++k) {
    if (result.element_at(static_cast<int32_t>(k))->compare_cstr(expected[k].c_str()) != 0) std::abort();
  }
  // Splitting one of the array's own elements into the same array.
  if (!expected.empty()) split_text(*result.element_at(0), result, *result.element_at(0));
  return 0;
}
