// Runs the built program headless on the virtual clock in a folder of its
// own, with an input script, and reads back its frames and files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GameRun {
  int exit_status = -1;   // -1: killed or did not exit
  std::string output;     // standard output and standard error
  std::string dir;        // the program's folder (gfx/, stat.dat, frames/)
};

// A fresh folder with the game's art, and "stat.dat" when `stat_bytes` is
// not empty.
std::string MakeGameFolder(const std::string& stat_bytes = "");
// Runs the program in `dir` until it exits; `frames` is the SIM_FRAMES list
// ("" writes no frames).
GameRun RunGame(const std::string& dir, const std::string& script, const std::string& frames);
void RemoveFolder(const std::string& dir);
std::string ReadFileBytes(const std::string& path);

// A presented frame as RGB565 (320 x 240), empty when there is no such file.
std::vector<uint16_t> LoadFrame(const std::string& dir, int frame);

// An RGB picture of the game's art (gfx/resN.png), as RGB565 with the
// colour key's pixels marked transparent.
struct Sprite {
  int width = 0, height = 0;
  std::vector<uint16_t> pixels;
  std::vector<bool> opaque;
};
Sprite LoadSprite(const std::string& dir, int number);

// Pixels of `sprite` (its rows first_row .. first_row + rows - 1) that differ
// from the frame when it is drawn at (x, y); pixels inside `skip` (x, y, w,
// h) are not compared.
struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};
int SpriteMismatches(const std::vector<uint16_t>& frame, const Sprite& sprite, int x, int y, int first_row,
                     int rows, const Rect& skip = {});
// Pixels of the text, printed with the font picture `font` (16 x 8 cells)
// at (x, y) over the plain colour `paper`, that differ from the frame.
int TextMismatches(const std::vector<uint16_t>& frame, const Sprite& font, const std::string& text, int x, int y,
                   uint16_t paper);
// RgbColour 0x00BBGGRR as the screen's RGB565.
uint16_t Rgb565(uint32_t rgb_colour);
uint16_t PixelAt(const std::vector<uint16_t>& frame, int x, int y);
