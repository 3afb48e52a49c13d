// The game's sprites: card faces, the selection frame and the pointer.
#pragma once

#include "assets/canvas.h"

namespace art {

constexpr int kCardWidth = 36;
constexpr int kCardHeight = 48;

// Card 1..52: suits by thirteen (spades, hearts, diamonds, clubs), values
// ace to king within each suit. Corners outside the rounded face are the key.
Canvas draw_card(int number);
// A ring around a card, drawn one pixel up and left of it; inside is the key.
Canvas draw_selection_frame();
// An arrow whose tip is its top-left pixel.
Canvas draw_pointer();

}  // namespace art
