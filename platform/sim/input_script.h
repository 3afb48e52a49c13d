// Input scripts: which buttons are held from which frame on.
//
// A script is a list of lines; '#' starts a comment. Each line is
//   <frame> <button> <button> ...    from that frame on, these buttons are held
//   +<count> <button> ...            the same, <count> frames after the previous line
// A line with no buttons (or the word "none") releases everything. Frames
// never go backwards from one line to the next.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sim {

class InputScript {
 public:
  // False (the script unchanged) when a line does not parse; `error` then
  // names the line and the fault.
  bool parse(const std::string& text, std::string* error);
  // The button word held during `frame` (0 before the first line).
  uint32_t word_at(uint64_t frame) const;
  bool empty() const { return steps_.empty(); }

 private:
  std::vector<std::pair<uint64_t, uint32_t>> steps_;  // (first frame, word), frames ascending
};

// Bit number of a button name ("a" -> 12), -1 when unknown. Case is ignored.
int button_number(const std::string& name);
// The name of bit `bit` (0 to 18), "" for other bits.
const char* button_name(int bit);

}  // namespace sim
