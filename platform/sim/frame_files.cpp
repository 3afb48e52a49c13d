// PNG output of frames through libpng's simplified writer.
#include "platform/sim/frame_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <sys/stat.h>

#include "platform/sim/display.h"

namespace sim {
namespace {

bool parse_number(const std::string& text, uint64_t* out) {
  // Eighteen digits give at most 999999999999999999, well under the 64-bit limit, so the loop
  // needs no overflow check.
  if (text.empty() || text.size() > 18) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + uint64_t(c - '0');
  }
  *out = value;
  return true;
}

std::string trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

}  // namespace

// Ranges collect in a local vector and reach the members only after the last item parses, which
// keeps the old list intact on failure. Blank text means every frame.
bool FrameList::parse(const std::string& text, std::string* error) {
  const std::string all = trim(text);
  if (all.empty() || all == "all") {
    all_ = true;
    ranges_.clear();
    return true;
  }
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  size_t pos = 0;
  // The test is <= so that an empty item after a trailing comma is still seen and rejected: for
  // "1," pos becomes 2, equal to the size. Without a trailing comma, pos ends at size + 1 and the
  // loop stops.
  while (pos <= all.size()) {
    size_t comma = all.find(',', pos);
    if (comma == std::string::npos) comma = all.size();
    const std::string item = trim(all.substr(pos, comma - pos));
    const size_t dash = item.find('-');
    uint64_t first = 0;
    uint64_t last = 0;
    // A single number fills both ends, so "5" becomes the range 5 to 5 and "10-20" becomes 10 to
    // 20. "-5" fails because the part before the dash is empty, and "20-10" fails the order test.
    bool ok = dash == std::string::npos
                  ? parse_number(item, &first) && parse_number(item, &last)
                  : parse_number(trim(item.substr(0, dash)), &first) &&
                        parse_number(trim(item.substr(dash + 1)), &last) && first <= last;
    if (!ok) {
      if (error) *error = "bad frame list item \"" + item + "\" (expected N or N-M with N <= M, or \"all\")";
      return false;
    }
    ranges.emplace_back(first, last);
    pos = comma + 1;
  }
  all_ = false;
  ranges_ = ranges;
  return true;
}

// Ranges may overlap or come in any order, since each one is tested in turn.
bool FrameList::contains(uint64_t frame) const {
  if (all_) return true;
  for (const auto& range : ranges_)
    if (frame >= range.first && frame <= range.second) return true;
  return false;
}

bool write_png(const std::string& path, const std::vector<uint16_t>& pixels) {
  constexpr size_t kCount = size_t{display::kWidth} * display::kHeight;
  if (pixels.size() != kCount) return false;
  std::vector<uint8_t> rgb(kCount * 3);
  for (size_t i = 0; i < kCount; ++i) {
    const unsigned p = pixels[i];
    const unsigned r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
    // Repeating the top bits makes full intensity reach 255: a field of 31 gives 248 | 7 = 255,
    // and 16 gives 128 | 4 = 132. A plain shift would stop at 248.
    rgb[i * 3 + 0] = uint8_t((r << 3) | (r >> 2));
    rgb[i * 3 + 1] = uint8_t((g << 2) | (g >> 4));
    rgb[i * 3 + 2] = uint8_t((b << 3) | (b >> 2));
  }
  png_image image;
  // libpng needs the opaque pointer null and unused fields zero before the version and size are
  // filled in.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = display::kWidth;
  image.height = display::kHeight;
  image.format = PNG_FORMAT_RGB;
  // The 0 says the samples are already 8-bit; the row stride is 960 bytes, and RGB needs no colour
  // map.
  const int ok = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), display::kWidth * 3, nullptr);
  png_image_free(&image);
  return ok != 0;
}

void write_numbered_frame(const std::string& dir, uint64_t frame, const std::vector<uint16_t>& pixels) {
  // EEXIST is the normal case from the second frame on. Just the last path component is created,
  // so a missing parent fails here. The PNG write is tried even then and reports its own failure.
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
    std::fprintf(stderr, "simulated console: cannot create frame folder %s: %s\n", dir.c_str(), std::strerror(errno));
  char name[40];
  // Six digits is a minimum width: frame 1000000 gets seven. The longest 64-bit number still fits
  // the 40 bytes.
  std::snprintf(name, sizeof name, "/frame-%06llu.png", static_cast<unsigned long long>(frame));
  const std::string path = dir + name;
  if (!write_png(path, pixels)) std::fprintf(stderr, "simulated console: cannot write %s\n", path.c_str());
}

}  // namespace sim
