/*
 * Gives the end-to-end tests a scratch folder, a finished run of the program in it, and pixel
 * comparisons on the pictures it leaves. A run forks, steers the child through environment
 * variables and files in the folder, and waits for it to exit before reading its output. Frames
 * and art pass through the same PNG reader and end as RGB565, which lets the mismatch counters
 * compare them for equality. The folder must exist before a run and stay until its frames have
 * been loaded.
 */
#include "e2e/support/game_run.h"
#include "launcher.h"

#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

const std::string kGameDir = std::string(TEST_BINARY_DIR) + "/game";

bool ReadPng(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgb) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here, so this has to be set before the first read; the
  // structures and the file are released on that path.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  // Palette, grey, 16-bit and alpha pictures are all brought to 8-bit RGB; the buffer's three
  // bytes per pixel rely on it.
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_palette_to_rgb(png);
  png_set_gray_to_rgb(png);
  png_read_update_info(png, info);
  width = static_cast<int>(png_get_image_width(png, info));
  height = static_cast<int>(png_get_image_height(png, info));
  rgb.assign(static_cast<size_t>(width) * height * 3, 0);
  std::vector<png_bytep> rows(height);
  for (int y = 0; y < height; ++y) rows[y] = rgb.data() + static_cast<size_t>(y) * width * 3;
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return true;
}

uint16_t From888(int r, int g, int b) {
  return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

}  // namespace

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string MakeGameFolder(const std::string& stat_bytes) {
  // mkdtemp writes the final name into this array, so it must be writable.
  char pattern[] = "/tmp/solvarn_e2e_XXXXXX";
  if (!mkdtemp(pattern)) return "";
  const std::string dir = pattern;
  std::system(("cp -r '" + kGameDir + "/gfx' '" + kGameDir + "/smalfont.bmp' '" + dir + "/'").c_str());
  if (!stat_bytes.empty()) std::ofstream(dir + "/stat.dat", std::ios::binary) << stat_bytes;
  return dir;
}

void RemoveFolder(const std::string& dir) {
  // The prefix test guards a recursive delete: any other path, such as the "" of a failed
  // MakeGameFolder, is left alone.
  if (dir.rfind("/tmp/solvarn_e2e_", 0) == 0) std::system(("rm -rf '" + dir + "'").c_str());
}

GameRun RunGame(const std::string& dir, const std::string& script, const std::string& frames) {
  GameRun run;
  run.dir = dir;
  const std::string script_path = dir + "/input.txt";
  std::ofstream(script_path) << script;
  const std::string frames_dir = dir + "/frames";
  mkdir(frames_dir.c_str(), 0755);
  const std::string out_path = dir + "/output.txt";
  const std::string program = kGameDir + "/solvarn";
  // Checked before the fork, so an unbuilt program gives a readable message and exit_status -1
  // instead of the child's 127.
  if (access(program.c_str(), X_OK) != 0) {
    run.output = "the program " + program + " has not been built";
    return run;
  }

  // Through the launcher when there is one (the cross build's emulator);
  // started directly, the program runs under its own name.
  std::vector<std::string> words = launch_words(program);
  // Copied before words[0] changes: execv needs the real path, while argv[0] is just the name the
  // program sees.
  const std::string file = words[0];
  if (words.size() == 1) words[0] = "solvarn";
  std::vector<char*> argv = argument_vector(words);

  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(out, 2);
    setenv("SIM_HEADLESS", "1", 1);
    setenv("SIM_CLOCK", "virtual", 1);
    setenv("SIM_INPUT", script_path.c_str(), 1);
    if (!frames.empty()) {
      setenv("SIM_FRAMES_DIR", frames_dir.c_str(), 1);
      setenv("SIM_FRAMES", frames.c_str(), 1);
    } else {
      // A value inherited from the test's own environment would otherwise reach the program.
      unsetenv("SIM_FRAMES_DIR");
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("_", (dir + "/solvarn").c_str(), 1);
    // 126 and 127 tell a failed chdir from a failed exec. _exit keeps the child from flushing its
    // copy of the parent's stdio buffers.
    if (chdir(dir.c_str()) != 0) _exit(126);
    execv(file.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  run.output = ReadFileBytes(out_path);
  return run;
}

std::vector<uint16_t> LoadFrame(const std::string& dir, int frame) {
  char name[64];
  std::snprintf(name, sizeof name, "/frames/frame-%06d.png", frame);
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  // A picture of another size is treated like a missing one, since PixelAt indexes by a fixed
  // width of 320.
  if (!ReadPng(dir + name, w, h, rgb) || w != 320 || h != 240) return {};
  std::vector<uint16_t> out(320 * 240);
  for (size_t i = 0; i < out.size(); ++i) out[i] = From888(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]);
  return out;
}

Sprite LoadSprite(const std::string& dir, int number) {
  Sprite s;
  std::vector<uint8_t> rgb;
  if (!ReadPng(dir + "/gfx/res" + std::to_string(number) + ".png", s.width, s.height, rgb)) return s;
  const size_t n = static_cast<size_t>(s.width) * s.height;
  s.pixels.resize(n);
  s.opaque.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const int r = rgb[i * 3], g = rgb[i * 3 + 1], b = rgb[i * 3 + 2];
    // The key is tested on the full 8-bit values: (248, 0, 128) reduces to the same RGB565 value
    // but stays opaque.
    s.opaque[i] = !(r == 255 && g == 0 && b == 128);
    // The image loader's conversion: 5 bits of red, 6 of green, 5 of blue.
    s.pixels[i] = static_cast<uint16_t>(((r / 8) << 11) | ((g / 4) << 5) | (b >> 3));
  }
  return s;
}

uint16_t PixelAt(const std::vector<uint16_t>& frame, int x, int y) {
  if (x < 0 || y < 0 || x >= 320 || y >= 240 || frame.empty()) return 0;
  return frame[static_cast<size_t>(y) * 320 + x];
}

int SpriteMismatches(const std::vector<uint16_t>& frame, const Sprite& sprite, int x, int y, int first_row,
                     int rows, const Rect& skip) {
  if (frame.empty() || sprite.pixels.empty()) return -1;
  int bad = 0;
  // (x, y) is where row 0 would lie: first_row 10 at y 50 compares from screen row 60.
  for (int j = first_row; j < first_row + rows && j < sprite.height; ++j) {
    for (int i = 0; i < sprite.width; ++i) {
      const size_t k = static_cast<size_t>(j) * sprite.width + i;
      const int fx = x + i, fy = y + j;
      if (!sprite.opaque[k] || fx >= 320 || fy >= 240) continue;
      if (fx >= skip.x && fx < skip.x + skip.w && fy >= skip.y && fy < skip.y + skip.h) continue;
      if (PixelAt(frame, fx, fy) != sprite.pixels[k]) ++bad;
    }
  }
  return bad;
}

int TextMismatches(const std::vector<uint16_t>& frame, const Sprite& font, const std::string& text, int x, int y,
                   uint16_t paper) {
  if (frame.empty() || font.pixels.empty()) return -1;
  const int cw = font.width / 16, ch = font.height / 8;
  int bad = 0;
  for (size_t n = 0; n < text.size(); ++n) {
    // 'A' is 65, so its cell is column 1, row 4. The unsigned cast keeps bytes above 127 from
    // giving a negative index.
    const int code = static_cast<unsigned char>(text[n]) % 128;
    const int gx = (code % 16) * cw, gy = (code / 16) * ch;
    for (int j = 0; j < ch; ++j) {
      for (int i = 0; i < cw; ++i) {
        const size_t k = static_cast<size_t>(gy + j) * font.width + gx + i;
        // Transparent font pixels must show the paper, so stray pixels around the letters count as
        // well.
        const uint16_t want = font.opaque[k] ? font.pixels[k] : paper;
        if (PixelAt(frame, x + static_cast<int>(n) * cw + i, y + j) != want) ++bad;
      }
    }
  }
  return bad;
}

uint16_t Rgb565(uint32_t c) {
  return From888(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}
