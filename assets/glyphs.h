// The game's own 5 by 7 letter shapes (with two rows of descender), drawn
// for this game: printable ASCII 32..126.
#pragma once

#include <string>
#include <vector>

namespace art {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphRows = 9;  // 7 rows of body, 2 of descender

// Rows of the glyph of `code`, top down, '#' = ink; always kGlyphRows rows of
// kGlyphWidth characters. Codes without a shape give blank rows.
std::vector<std::string> glyph_rows(int code);

// The rank "10" in 7 columns, for the corner of the card faces.
std::vector<std::string> ten_rows();

}  // namespace art
