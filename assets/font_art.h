// Font pictures: 16 by 8 cells of 7 by 10 pixels (128 characters), one
// glyph per cell, the rest of the picture in the background colour.
#pragma once

#include "assets/canvas.h"

namespace art {

constexpr int kCellWidth = 7;
constexpr int kCellHeight = 10;

Canvas draw_font(Rgb ink, Rgb background);

}  // namespace art
