/*
 * Turns script text into a sorted list of steps, each a first frame and the word of buttons held
 * from then on, and looks up the word for a given frame. Parsing maps names to bits through one
 * name table and builds a local list that replaces the stored one only when the whole text is
 * valid. Lookup is a binary search, so it relies on the ascending order that parsing enforces.
 */
#include "platform/sim/input_script.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace sim {
namespace {

// A name's index is its bit number, so reordering the table changes the button words: "a" at index
// 12 gives 1 << 12 = 4096.
const char* const kNames[] = {"up",    "up-left", "left", "down-left", "down", "down-right", "right",
                              "up-right", "start", "select", "l",       "r",    "a",          "b",
                              "x",     "y",       "vol-up", "vol-down", "click"};
constexpr int kNameCount = sizeof kNames / sizeof kNames[0];
constexpr uint64_t kMaxFrame = uint64_t{1} << 48;

bool parse_count(const std::string& text, uint64_t* out) {
  if (text.empty()) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + uint64_t(c - '0');
    // Checking after each digit keeps value * 10 far from overflow, however long the text.
    if (value > kMaxFrame) return false;
  }
  *out = value;
  return true;
}

}  // namespace

int button_number(const std::string& name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (int i = 0; i < kNameCount; ++i)
    if (lower == kNames[i]) return i;
  return -1;
}

const char* button_name(int bit) { return bit >= 0 && bit < kNameCount ? kNames[bit] : ""; }

bool InputScript::parse(const std::string& text, std::string* error) {
  std::vector<std::pair<uint64_t, uint32_t>> steps;
  std::istringstream lines(text);
  std::string line;
  uint64_t previous = 0;
  int number = 0;
  auto fail = [&](const std::string& why) {
    if (error) *error = "line " + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(lines, line)) {
    ++number;
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string when;
    // Blank and comment-only lines change nothing; a line holding just a frame number releases all
    // buttons.
    if (!(words >> when)) continue;
    const bool relative = when[0] == '+';
    uint64_t frame = 0;
    if (!parse_count(relative ? when.substr(1) : when, &frame))
      return fail("\"" + when + "\" is not a frame number or +count");
    // previous starts at 0, so a first line "+5" means frame 5; "+3" after it means frame 8.
    if (relative) frame += previous;
    if (frame < previous) return fail("frame " + std::to_string(frame) + " comes before the previous line's");
    uint32_t word = 0;
    std::string name;
    while (words >> name) {
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      if (button_number(name) < 0 && name != "none") return fail("unknown button \"" + name + "\"");
      if (name != "none") word |= 1u << button_number(name);
    }
    // A second line for the same frame replaces the first instead of adding to it: "10 a" then "10
    // b" holds just b. Frames in the list therefore stay strictly ascending.
    if (!steps.empty() && steps.back().first == frame)
      steps.back().second = word;
    else
      steps.emplace_back(frame, word);
    previous = frame;
  }
  steps_ = std::move(steps);
  return true;
}

uint32_t InputScript::word_at(uint64_t frame) const {
  // Finds the first step after frame; the one before it is in force. With steps at 10 and 20,
  // frame 15 uses step 10, frame 20 uses step 20, and frame 9 gives 0.
  auto after = std::upper_bound(steps_.begin(), steps_.end(), frame,
                                [](uint64_t f, const std::pair<uint64_t, uint32_t>& s) { return f < s.first; });
  return after == steps_.begin() ? 0 : std::prev(after)->second;
}

}  // namespace sim
