// Draws the game's art into the folder given as the only argument:
// gfx/res1.png .. gfx/res52.png (cards), gfx/res53.png (selection frame),
// gfx/res54.png (pointer), gfx/res55.png and gfx/res56.png (normal and
// highlighted text) and smalfont.bmp (the start-up font).
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "assets/card_art.h"
#include "assets/font_art.h"
#include "assets/image_writers.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s output-folder\n", argv[0]);
    return 2;
  }
  const std::string out = argv[1];
  const std::string gfx = out + "/gfx";
  if (mkdir(gfx.c_str(), 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "cannot create %s\n", gfx.c_str());
    return 1;
  }
  auto sprite = [&](int n) { return gfx + "/res" + std::to_string(n) + ".png"; };
  bool ok = true;
  for (int n = 1; n <= 52; ++n) ok = art::write_png(sprite(n), art::draw_card(n)) && ok;
  ok = art::write_png(sprite(53), art::draw_selection_frame()) && ok;
  ok = art::write_png(sprite(54), art::draw_pointer()) && ok;
  ok = art::write_png(sprite(55), art::draw_font(art::rgb(20, 20, 44), art::kKey)) && ok;
  ok = art::write_png(sprite(56), art::draw_font(art::rgb(255, 255, 255), art::kKey)) && ok;
  // The start-up font is loaded with black as its key.
  ok = art::write_bmp(out + "/smalfont.bmp", art::draw_font(art::rgb(255, 255, 255), art::rgb(0, 0, 0))) && ok;
  return ok ? 0 : 1;
}
