// Presented frames as PNG files, and the list saying which frames to write.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sim {

// "all", or comma-separated frame numbers and inclusive ranges ("1,5,10-20").
class FrameList {
 public:
  // False (and the list unchanged) when `text` does not parse; `error` says why.
  bool parse(const std::string& text, std::string* error);
  bool contains(uint64_t frame) const;

 private:
  bool all_ = true;
  std::vector<std::pair<uint64_t, uint64_t>> ranges_;
};

// A 320 x 240 RGB565 frame as an 8-bit RGB PNG (each field widened by
// repeating its top bits); false on a wrong pixel count or a write failure.
bool write_png(const std::string& path, const std::vector<uint16_t>& pixels);
// Writes dir/frame-NNNNNN.png (creating dir when missing); reports a failure
// on standard error.
void write_numbered_frame(const std::string& dir, uint64_t frame, const std::vector<uint16_t>& pixels);

}  // namespace sim
