// A small RGB picture for drawing the game's art, with a transparent colour.
#pragma once

#include <cstdint>
#include <vector>

namespace art {

// 0xRRGGBB.
using Rgb = uint32_t;

constexpr Rgb rgb(int r, int g, int b) {
  return (static_cast<Rgb>(r) << 16) | (static_cast<Rgb>(g) << 8) | static_cast<Rgb>(b);
}

// The colour key of the game's images: red 255, green 0, blue 128.
constexpr Rgb kKey = rgb(255, 0, 128);

struct Canvas {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;  // rows top down

  Canvas(int w, int h, Rgb fill);
  Rgb at(int x, int y) const;
  // Writes one pixel; points outside the picture are ignored.
  void set(int x, int y, Rgb c);
  void fill_rect(int x, int y, int w, int h, Rgb c);
  // A one-pixel outline of the rectangle.
  void frame_rect(int x, int y, int w, int h, Rgb c);
  // Mixes c into the pixel with weight `cover` (0..1).
  void blend(int x, int y, Rgb c, double cover);
  // Copies `other` with its top-left corner at (x, y), rotated by 180 degrees
  // when `turned`; key pixels of `other` are skipped.
  void paste(const Canvas& other, int x, int y, bool turned = false);
};

}  // namespace art
