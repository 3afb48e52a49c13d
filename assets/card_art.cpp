/*
 * A card number is split into suit and value, which choose the ink, the corner index and the
 * middle of the face. Large ace symbols come from formulas sampled several times per pixel, while
 * small signs, letters and the pointer come from rows of characters. Each part is drawn on its own
 * small canvas and pasted onto the card, whose pixels outside the rounded face remain the key. The
 * order matters: the face is filled first, and later parts simply paint over it.
 */
#include "assets/card_art.h"

#include <cmath>
#include <string>
#include <vector>

#include "assets/glyphs.h"

namespace art {
namespace {

constexpr Rgb kFace = rgb(252, 252, 246);
constexpr Rgb kEdge = rgb(70, 70, 84);
constexpr Rgb kRed = rgb(204, 24, 36);
constexpr Rgb kBlack = rgb(24, 24, 36);

enum Suit { kSpades = 1, kHearts, kDiamonds, kClubs };

// The cubed term is weighed against x squared times y cubed, which changes sign with y: above the
// axis it widens the shape into two lobes, below it narrows the shape to a point.
bool heart(double x, double y) {  // y grows upwards
  const double a = x * x + y * y - 1.0;
  return a * a * a - x * x * y * y * y <= 0.0;
}

// The half-width grows from 0.08 at v = 0.1 to 0.485 at v = 1, so the foot flares towards the
// bottom.
bool stem(double u, double v) { return v >= 0.1 && std::fabs(u) <= 0.08 + (v - 0.1) * 0.45; }

bool circle(double u, double v, double cu, double cv, double r) {
  return (u - cu) * (u - cu) + (v - cv) * (v - cv) <= r * r;
}

// Whether the point (u, v) of the square [-1, 1] x [-1, 1] (v downwards)
// lies inside the suit's symbol.
bool inside(int suit, double u, double v) {
  switch (suit) {
    case kHearts:
      // Maps v = -1..1 to y = 1.15..-1.05, which turns the downward v into the upward y of heart;
      // the factor 1.2 squeezes the curve sideways into the square.
      return heart(u * 1.2, 1.15 - (v + 1.0) * 1.1);
    case kDiamonds:
      return std::fabs(u) / 0.8 + std::fabs(v) <= 1.0;
    case kSpades:
      // The same curve upside down: v = -1..0.5 becomes y = -1.05..1.2, putting the point at the
      // top. The limit at 0.5 leaves the lowest quarter to the stem.
      return (v <= 0.5 && heart(u * 1.25, -1.05 + (v + 1.0) / 1.5 * 2.25)) || stem(u, v);
    default:
      // The fourth circle, of radius 0.25, fills the gap that the three leaves leave between them.
      return circle(u, v, 0.0, -0.45, 0.42) || circle(u, v, -0.47, 0.12, 0.42) ||
             circle(u, v, 0.47, 0.12, 0.42) || circle(u, v, 0.0, 0.05, 0.25) || stem(u, v);
  }
}

// The suit's symbol in a size by size square, smoothed at its edges.
Canvas symbol(int suit, int size, Rgb ink, Rgb paper) {
  Canvas out(size, size, paper);
  constexpr int kSamples = 4;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      int hits = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          // Samples sit at the centres of a 4 by 4 grid within the pixel. With size 17, the first
          // one is at 0.125 / 17 * 2 - 1, about -0.985.
          const double u = ((x + (sx + 0.5) / kSamples) / size) * 2.0 - 1.0;
          const double v = ((y + (sy + 0.5) / kSamples) / size) * 2.0 - 1.0;
          if (inside(suit, u, v)) ++hits;
        }
      }
      // The share of samples inside becomes the weight of the ink, so 8 hits of 16 give an even
      // mix with the paper.
      out.blend(x, y, ink, static_cast<double>(hits) / (kSamples * kSamples));
    }
  }
  return out;
}

// Each '#' becomes a block of scale by scale pixels; other characters leave what is already on the
// canvas.
void draw_rows(Canvas& c, const std::vector<std::string>& rows, int x, int y, Rgb ink, int scale = 1) {
  for (size_t j = 0; j < rows.size(); ++j)
    for (size_t i = 0; i < rows[j].size(); ++i)
      if (rows[j][i] == '#') c.fill_rect(x + static_cast<int>(i) * scale, y + static_cast<int>(j) * scale, scale, scale, ink);
}

// A sign drawn pixel by pixel from its rows ('#' = ink) on the paper.
Canvas sign(const std::vector<std::string>& rows, Rgb ink, Rgb paper) {
  // The first row sets the width, so there must be at least one row and none may be longer, or its
  // end is cut off.
  Canvas out(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), paper);
  draw_rows(out, rows, 0, 0, ink);
  return out;
}

// The small suit signs of the index and the pips, drawn pixel by pixel so
// that they stay crisp at 7 by 7.
Canvas small_symbol(int suit, Rgb ink, Rgb paper) {
  static const std::vector<std::string> kSigns[] = {
      {"...#...", "..###..", ".#####.", "#######", "#######", "..#.#..", ".#####."},  // spades
      {".##.##.", "#######", "#######", "#######", ".#####.", "..###..", "...#..."},  // hearts
      {"...#...", "..###..", ".#####.", "#######", ".#####.", "..###..", "...#..."},  // diamonds
      {"..###..", ".#####.", "..###..", "##.#.##", "#######", "##.#.##", "..###.."},  // clubs
  };
  // Suits count from 1, so the order of the table has to follow the Suit enum.
  return sign(kSigns[suit - 1], ink, paper);
}

// Smaller signs for the crowded faces (nine and ten), so that their four
// rows of pips keep a gap between them.
Canvas tiny_symbol(int suit, Rgb ink, Rgb paper) {
  static const std::vector<std::string> kSigns[] = {
      {"..#..", ".###.", "#####", "#.#.#", "..#.."},  // spades
      {".#.#.", "#####", "#####", ".###.", "..#.."},  // hearts
      {"..#..", ".###.", "#####", ".###.", "..#.."},  // diamonds
      {".###.", ".###.", "#####", "#####", "..#.."},  // clubs
  };
  return sign(kSigns[suit - 1], ink, paper);
}

// The '?' only holds the place of ten, which has its own wider shape, so that J, Q and K keep
// their positions. Cutting to 7 rows drops the descender and matches the height of the index.
std::vector<std::string> rank_rows(int value) {
  static const char kRanks[] = "A23456789?JQK";
  if (value == 10) return ten_rows();
  std::vector<std::string> rows = glyph_rows(kRanks[value - 1]);
  rows.resize(7);
  return rows;
}

// Rank and small suit side by side: 15 by 7.
Canvas corner_index(int suit, int value, Rgb ink) {
  Canvas out(15, 7, kFace);
  // Ten fills columns 0 to 6; the 5-wide ranks start at column 1 to sit centred in the same space.
  // Column 7 stays empty before the suit.
  draw_rows(out, rank_rows(value), value == 10 ? 0 : 1, 0, ink);
  out.paste(small_symbol(suit, ink, kFace), 8, 0);
  return out;
}

// The centre of a pip in card pixels, not its corner, so one layout serves both sizes of sign.
struct Pip {
  int cx, cy;
};

std::vector<Pip> pip_layout(int value) {
  constexpr int L = 10, C = 17, R = 25;
  const std::vector<Pip> six = {{L, 15}, {R, 15}, {L, 24}, {R, 24}, {L, 33}, {R, 33}};
  const std::vector<Pip> eight = {{L, 14}, {R, 14}, {L, 21}, {R, 21}, {L, 28}, {R, 28}, {L, 35}, {R, 35}};
  std::vector<Pip> p;
  switch (value) {
    case 2: return {{C, 15}, {C, 33}};
    case 3: return {{C, 15}, {C, 24}, {C, 33}};
    case 4: return {{L, 15}, {R, 15}, {L, 33}, {R, 33}};
    case 5: return {{L, 15}, {R, 15}, {C, 24}, {L, 33}, {R, 33}};
    case 6: return six;
    case 7: p = six; p.push_back({C, 19}); return p;
    case 8: p = six; p.push_back({C, 19}); p.push_back({C, 29}); return p;
    case 9: p = eight; p.push_back({C, 24}); return p;
    // Ten ends up here; draw_card handles the ace and the court cards itself and asks only for 2
    // to 10.
    default: p = eight; p.push_back({C, 17}); p.push_back({C, 31}); return p;
  }
}

}  // namespace

Canvas draw_card(int number) {
  // Subtracting 1 first keeps a king in its own suit: 13 gives suit 1, value 13, and 14 gives suit
  // 2, value 1.
  const int suit = (number - 1) / 13 + 1;
  const int value = (number - 1) % 13 + 1;
  const Rgb ink = (suit == kHearts || suit == kDiamonds) ? kRed : kBlack;
  Canvas c(kCardWidth, kCardHeight, kKey);
  const int w = kCardWidth, h = kCardHeight;

  // Face with rounded corners and a thin edge.
  c.fill_rect(1, 1, w - 2, h - 2, kFace);
  // The straight edges stop two pixels short of each corner, and the single pixels set at (1, 1)
  // and its counterparts join them diagonally.
  for (int x = 2; x < w - 2; ++x) {
    c.set(x, 0, kEdge);
    c.set(x, h - 1, kEdge);
  }
  for (int y = 2; y < h - 2; ++y) {
    c.set(0, y, kEdge);
    c.set(w - 1, y, kEdge);
  }
  c.set(1, 1, kEdge);
  c.set(w - 2, 1, kEdge);
  c.set(1, h - 2, kEdge);
  c.set(w - 2, h - 2, kEdge);

  // The index: top left (the part that stays visible in a column) and,
  // turned round, bottom right.
  const Canvas index = corner_index(suit, value, ink);
  c.paste(index, 2, 2);
  // With a 15 by 7 index this is (19, 39), the point reflection of the copy at (2, 2) through the
  // card's centre.
  c.paste(index, w - 2 - index.width, h - 2 - index.height, true);

  if (value == 1) {
    c.paste(symbol(suit, 17, ink, kFace), 9, 15);
  } else if (value >= 11) {
    const Rgb tint = ink == kRed ? rgb(252, 226, 222) : rgb(224, 230, 246);
    c.fill_rect(7, 11, 22, 27, tint);
    c.frame_rect(7, 11, 22, 27, ink);
    static const char kLetters[] = "JQK";
    std::vector<std::string> letter = glyph_rows(kLetters[value - 11]);
    letter.resize(7);
    draw_rows(c, letter, 13, 13, ink, 2);
    // The sign is made with the panel's tint as paper, because its square is pasted whole and a
    // kFace background would show as a lighter box.
    c.paste(small_symbol(suit, ink, tint), 14, 29);
  } else {
    const bool crowded = value >= 9;
    // Nine and ten have rows 7 pixels apart, so 7-pixel signs would touch; the 5-pixel ones leave
    // 2 pixels between rows.
    const Canvas pip = crowded ? tiny_symbol(suit, ink, kFace) : small_symbol(suit, ink, kFace);
    const int half = pip.width / 2;
    // Pips below the middle row are turned to face the other end of the card, while those at 24
    // itself stay upright.
    for (const Pip& p : pip_layout(value)) c.paste(pip, p.cx - half, p.cy - half, p.cy > 24);
  }
  return c;
}

// The frame is 2 pixels larger each way than a card. Its outer ring surrounds the card, and the
// two inner rings cover the card's own outermost two pixels.
Canvas draw_selection_frame() {
  const int w = kCardWidth + 2, h = kCardHeight + 2;
  Canvas c(w, h, kKey);
  const Rgb outer = rgb(196, 104, 0);
  const Rgb inner = rgb(255, 214, 40);
  c.frame_rect(0, 0, w, h, outer);
  c.frame_rect(1, 1, w - 2, h - 2, inner);
  c.frame_rect(2, 2, w - 4, h - 4, inner);
  // Round the outer corners like the cards.
  c.set(0, 0, kKey);
  c.set(w - 1, 0, kKey);
  c.set(0, h - 1, kKey);
  c.set(w - 1, h - 1, kKey);
  return c;
}

Canvas draw_pointer() {
  static const char* const kRows[] = {
      "#..........", "##.........", "#w#........", "#ww#.......", "#www#......", "#wwww#.....",
      "#wwwww#....", "#wwwwww#...", "#wwwwwww#..", "#wwwwwwww#.", "#wwwww#####", "#ww#ww#....",
      "#w#.#ww#...", "##..#ww#...", "#....#ww#..", ".....#ww#..", "......##...",
  };
  Canvas c(11, 17, kKey);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 11; ++x) {
      const char p = kRows[y][x];
      if (p == '#') c.set(x, y, rgb(16, 16, 16));
      if (p == 'w') c.set(x, y, rgb(255, 255, 255));
    }
  return c;
}

}  // namespace art
