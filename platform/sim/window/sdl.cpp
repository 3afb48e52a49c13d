// SDL 1.2 window of the simulated console (builds with SDL).
#include "platform/sim/viewer.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/sim/display.h"

namespace sim::viewer {
namespace {

// Shows frames in an SDL window and turns its key events into held-button state. The first show
// opens the window; each show then draws the frame if its size and the surface depth fit, and
// drains the event queue. Those events update the arrow flags and the_buttons, which keyboard_word
// merges into one word, so the word changes only through show or close.
constexpr int kScale = 2;

SDL_Surface* the_screen = nullptr;
bool the_up = false, the_down = false, the_left = false, the_right = false;
uint32_t the_buttons = 0;  // buttons other than the stick directions

[[noreturn]] void no_display(const char* why) {
  std::fflush(stdout);
  std::fprintf(stderr,
               "simulated console: cannot open the window (%s).\n"
               "Set SIM_HEADLESS=1 to run without a window.\n",
               why);
  std::fflush(stderr);
  // _exit, not exit: the program never ran, so its exit handlers (which would
  // start the menu program and end with status 0) have nothing to do.
  _exit(1);
}

void open() {
  // SDL_VIDEODRIVER counts as well, because it can name a driver that needs no display server.
  if (std::getenv("SDL_VIDEODRIVER") == nullptr && std::getenv("DISPLAY") == nullptr &&
      std::getenv("WAYLAND_DISPLAY") == nullptr)
    no_display("no display: DISPLAY is not set");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) no_display(SDL_GetError());
  // The 32-bit depth is what lets draw store whole uint32_t pixels; show checks it again through
  // BytesPerPixel.
  the_screen = SDL_SetVideoMode(display::kWidth * kScale, display::kHeight * kScale, 32, SDL_SWSURFACE);
  if (the_screen == nullptr) {
    const char* why = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    no_display(why);
  }
  SDL_WM_SetCaption("Simulated console", nullptr);
}

// Button bit of a key other than the arrows, 0 for keys without a button.
uint32_t key_button(SDLKey key) {
  // Bits 0 to 7 are left to stick_bits, so the two words can be combined without overlap.
  switch (key) {
    case SDLK_RETURN: return 1u << 8;   // Start
    case SDLK_SPACE: return 1u << 9;    // Select
    case SDLK_q: return 1u << 10;       // L
    case SDLK_w: return 1u << 11;       // R
    case SDLK_z: return 1u << 12;       // A
    case SDLK_x: return 1u << 13;       // B
    case SDLK_c: return 1u << 14;       // X
    case SDLK_v: return 1u << 15;       // Y
    case SDLK_PLUS:
    case SDLK_EQUALS:
    case SDLK_KP_PLUS: return 1u << 16;  // volume up
    case SDLK_MINUS:
    case SDLK_KP_MINUS: return 1u << 17;  // volume down
    case SDLK_s: return 1u << 18;         // stick click
    default: return 0;
  }
}

// Arrows are kept as flags because a diagonal has a bit of its own: up with left is bit 1, not
// bits 0 and 2 together.
void key(SDLKey sym, bool down) {
  switch (sym) {
    case SDLK_UP: the_up = down; return;
    case SDLK_DOWN: the_down = down; return;
    case SDLK_LEFT: the_left = down; return;
    case SDLK_RIGHT: the_right = down; return;
    default: break;
  }
  const uint32_t bit = key_button(sym);
  // A key without a button gives bit 0, which leaves the word unchanged both ways.
  the_buttons = down ? (the_buttons | bit) : (the_buttons & ~bit);
}

void take_events() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
      key(event.key.keysym.sym, event.type == SDL_KEYDOWN);
    } else if (event.type == SDL_QUIT) {
      // std::exit runs the exit handlers, so the window is taken down before them.
      close();
      std::exit(0);
    }
  }
}

void draw(const std::vector<uint16_t>& pixels) {
  if (SDL_MUSTLOCK(the_screen)) SDL_LockSurface(the_screen);
  auto* base = static_cast<uint8_t*>(the_screen->pixels);
  for (int y = 0; y < display::kHeight; ++y) {
    for (int dy = 0; dy < kScale; ++dy) {
      // The pitch is in bytes and may exceed the visible width, so the row is found by byte
      // arithmetic before the cast.
      auto* row = reinterpret_cast<uint32_t*>(base + size_t(y * kScale + dy) * the_screen->pitch);
      for (int x = 0; x < display::kWidth; ++x) {
        const unsigned p = pixels[size_t(y) * display::kWidth + x];
        const unsigned r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
        // The top bits are repeated at the bottom so that full intensity stays full: red 31 gives
        // 248 | 7 = 255, and red 16 gives 128 | 4 = 132.
        const uint32_t c = SDL_MapRGB(the_screen->format, uint8_t((r << 3) | (r >> 2)),
                                      uint8_t((g << 2) | (g >> 4)), uint8_t((b << 3) | (b >> 2)));
        for (int dx = 0; dx < kScale; ++dx) row[x * kScale + dx] = c;
      }
    }
  }
  // SDL requires the surface to be unlocked before the flip.
  if (SDL_MUSTLOCK(the_screen)) SDL_UnlockSurface(the_screen);
  SDL_Flip(the_screen);
}

}  // namespace

// The bits run counterclockwise from up at 0 through left at 2 and down at 4 to right at 6.
// Opposite arrows cancel, so up, down and left together give just left, bit 2. Diagonals are
// tested first because the single-direction tests would match them too.
uint32_t stick_bits(bool up, bool down, bool left, bool right) {
  const bool v_up = up && !down, v_down = down && !up;
  const bool h_left = left && !right, h_right = right && !left;
  if (v_up && h_left) return 1u << 1;
  if (v_up && h_right) return 1u << 7;
  if (v_down && h_left) return 1u << 3;
  if (v_down && h_right) return 1u << 5;
  if (v_up) return 1u << 0;
  if (v_down) return 1u << 4;
  if (h_left) return 1u << 2;
  if (h_right) return 1u << 6;
  return 0;
}

void show(const std::vector<uint16_t>& pixels) {
  if (the_screen == nullptr) open();
  // A frame that does not fit is skipped, but events are still taken, so the window can be closed.
  if (pixels.size() == size_t{display::kWidth} * display::kHeight && the_screen->format->BytesPerPixel == 4)
    draw(pixels);
  take_events();
}

uint32_t keyboard_word() {
  return the_buttons | stick_bits(the_up, the_down, the_left, the_right);
}

void close() {
  // The screen surface belongs to SDL and goes with the video subsystem, so it is not freed
  // separately.
  if (the_screen != nullptr) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  the_screen = nullptr;
  // Key releases cannot arrive once the window is gone; without this a held key would stay
  // pressed.
  the_up = the_down = the_left = the_right = false;
  the_buttons = 0;
}

}  // namespace sim::viewer
