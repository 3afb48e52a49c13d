/*
 * Compares a captured frame, pixel by pixel, with what the game's global state says should be on
 * screen. The board check reads the globals as they stand, so they must describe the same moment
 * as the frame; it fetches card pictures through a cache and passes over whatever may lie on top
 * of a card. The status bar check takes its texts from the caller instead. Zero means a match, and
 * a negative result means nothing could be compared.
 */
#include "e2e/support/frame_checks.h"

#include <map>

#include "game/game_globals.h"

namespace {

// A std::map keeps its elements in place when others are inserted, so a returned reference stays
// good while further pictures load. A failed load is cached too, as an empty sprite.
const Sprite& CachedSprite(const std::string& dir, int n) {
  static std::map<std::pair<std::string, int>, Sprite> cache;
  auto key = std::make_pair(dir, n);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, LoadSprite(dir, n)).first;
  return it->second;
}

}  // namespace

namespace {

// The box the state draws over the cards (none while playing or settling).
Rect OverlayOf(Number state) {
  switch (static_cast<int>(state)) {
    case 1: return {0, 161, 93, 80};
    case 2: return {78, 92, 165, 57};
    case 3: return {71, 69, 179, 103};
    case 4: return {78, 108, 165, 25};
    case 5: return {11, 108, 298, 25};
    case 6: return {29, 108, 263, 25};
    case 8: return {64, 95, 193, 51};
    case 9: return {71, 108, 179, 25};
    case 10: return {12, 108, 298, 25};
    default: return {};
  }
}

bool Inside(const Rect& r, int x, int y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

}  // namespace

int BoardMismatches(const std::vector<uint16_t>& frame, const std::string& dir) {
  if (frame.empty()) return -1;
  const Rect pointer = game_state == 0 ? Rect{static_cast<int>(cursor_x), static_cast<int>(cursor_y), 11, 17} : Rect{};
  const Rect overlay = OverlayOf(game_state);
  const Sprite& ring = CachedSprite(dir, 53);
  // Where the selection frame lies (it also covers the last row of the card above).
  int ring_x = -1000, ring_y = -1000;
  if (selected_column > 0) {
    // One pixel left of and above the card it frames: column 2, row 3 gives (41, 65), while that
    // card is drawn at (42, 66).
    ring_x = selected_row == 1 ? 37 * static_cast<int>(selected_column) - 36 : 40 * static_cast<int>(selected_column) - 39;
    ring_y = selected_row == 1 ? 1 : 10 * static_cast<int>(selected_row) + 35;
  }
  auto under_ring = [&](int fx, int fy) {
    const int i = fx - ring_x, j = fy - ring_y;
    return i >= 0 && j >= 0 && i < ring.width && j < ring.height && ring.opaque[static_cast<size_t>(j) * ring.width + i];
  };
  int bad = 0;
  // Card n drawn at (x, y): its first `rows` rows, except what the pointer,
  // the state's box, the status bar or the selection frame covers.
  auto card = [&](Number n, int x, int y, int rows) {
    const Sprite& s = CachedSprite(dir, static_cast<int>(n));
    if (s.pixels.empty()) {
      // A missing picture has to count as an error, or the card would pass with nothing compared.
      bad += 1000;
      return;
    }
    for (int j = 0; j < rows && j < s.height; ++j) {
      for (int i = 0; i < s.width; ++i) {
        const int fx = x + i, fy = y + j;
        const size_t k = static_cast<size_t>(j) * s.width + i;
        if (!s.opaque[k] || fy >= 226 || Inside(pointer, fx, fy) || Inside(overlay, fx, fy)) continue;
        if (under_ring(fx, fy)) continue;
        if (PixelAt(frame, fx, fy) != s.pixels[k]) ++bad;
      }
    }
  };
  for (int c = 1; c <= 4; ++c)
    if (BoardAt(c, 1) > 0) card(BoardAt(c, 1), 37 * c - 35, 2, 48);
  for (int c = 5; c <= 8; ++c)
    if (BoardAt(c, 1) > 0) card(BoardAt(c, 1), 37 * c - 14, 2, 48);
  for (int c = 1; c <= 8; ++c) {
    for (int r = 2; r <= 17 && BoardAt(c, r) > 0; ++r) {
      // Row 17 is tested first so that row 18 is not read. A covered card shows 10 rows because
      // the next one starts 10 lower.
      const bool exposed = r == 17 || BoardAt(c, r + 1) == 0;
      card(BoardAt(c, r), 40 * c - 38, 10 * r + 36, exposed ? 48 : 10);
    }
  }
  return bad;
}

int StatusBarMismatches(const std::vector<uint16_t>& frame, const std::string& dir, const std::string& id,
                        const std::string& time) {
  const Sprite& font = CachedSprite(dir, 55);
  const uint16_t paper = Rgb565(12434877);
  // At 7 pixels a character, "1:05" starts at 317 - 28 = 289.
  return TextMismatches(frame, font, id, 5, 228, paper) +
         TextMismatches(frame, font, time, 317 - 7 * static_cast<int>(time.size()), 228, paper);
}
