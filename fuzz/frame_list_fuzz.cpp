// The simulated console's frame lists on any bytes: a list parses or is
// refused with a reason, a refused list leaves the one before in place, and
// every frame named by a parsed list is in it.
#include <cstdlib>
#include <string>

#include "platform/sim/frame_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16 * 1024) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  sim::FrameList list;
  std::string setup_error;
  if (!list.parse("3,5-7", &setup_error)) std::abort();
  std::string error;
  if (!list.parse(text, &error)) {
    if (error.empty()) std::abort();
    if (!list.contains(3) || !list.contains(6) || list.contains(4) || list.contains(8)) std::abort();
    return 0;
  }
  // Each plain number in the text (an item without a dash) is in the list.
  size_t pos = 0;
  while (pos < text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string::npos) comma = text.size();
    const std::string item = text.substr(pos, comma - pos);
    const size_t digit = item.find_first_of("0123456789");
    if (digit != std::string::npos && item.find('-') == std::string::npos && item.size() - digit <= 18) {
      const uint64_t frame = std::strtoull(item.c_str() + digit, nullptr, 10);
      if (!list.contains(frame)) std::abort();
    }
    pos = comma + 1;
  }
  return 0;
}
