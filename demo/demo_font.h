// A 5 x 7 pixel font of capital letters, digits, '-' and ':' for the demo.
#pragma once

#include <cstdint>

// The seven rows of a character's glyph, bit 4 the leftmost pixel; nullptr
// for characters without a glyph (drawn as blanks).
const uint8_t* demo_glyph(char c);
