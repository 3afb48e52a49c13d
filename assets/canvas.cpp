/*
 * Pixels lie row by row in one vector, and the drawing methods end in set, which drops points
 * outside the picture, so shapes and pasted pictures may hang over an edge. The key colour acts as
 * transparency: paste skips it in the source and a partial blend leaves it alone in the target.
 * Coordinates run right and down from the top-left pixel.
 */
#include "assets/canvas.h"

#include <cstddef>

namespace art {

Canvas::Canvas(int w, int h, Rgb fill) : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}

Rgb Canvas::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return kKey;
  return pixels[static_cast<size_t>(y) * width + x];
}

void Canvas::set(int x, int y, Rgb c) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  pixels[static_cast<size_t>(y) * width + x] = c;
}

void Canvas::fill_rect(int x, int y, int w, int h, Rgb c) {
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) set(i, j, c);
}

void Canvas::frame_rect(int x, int y, int w, int h, Rgb c) {
  for (int i = x; i < x + w; ++i) {
    set(i, y, c);
    set(i, y + h - 1, c);
  }
  for (int j = y; j < y + h; ++j) {
    set(x, j, c);
    set(x + w - 1, j, c);
  }
}

void Canvas::blend(int x, int y, Rgb c, double cover) {
  if (cover <= 0.0) return;
  if (cover >= 1.0) {
    set(x, y, c);
    return;
  }
  const Rgb under = at(x, y);
  // A mixture with the key would no longer equal kKey, so it would show as a coloured fringe
  // instead of staying transparent.
  if (under == kKey) return;
  auto mix = [&](int shift) {
    const double a = (under >> shift) & 0xFF;
    const double b = (c >> shift) & 0xFF;
    // Adding 0.5 before the cut rounds to nearest: going from 246 to 36 at cover 0.25 gives 193.5,
    // stored as 194.
    return static_cast<Rgb>(a + (b - a) * cover + 0.5) << shift;
  };
  set(x, y, mix(16) | mix(8) | mix(0));
}

void Canvas::paste(const Canvas& other, int x, int y, bool turned) {
  for (int j = 0; j < other.height; ++j) {
    for (int i = 0; i < other.width; ++i) {
      const Rgb c = turned ? other.at(other.width - 1 - i, other.height - 1 - j) : other.at(i, j);
      if (c != kKey) set(x + i, y + j, c);
    }
  }
}

}  // namespace art
