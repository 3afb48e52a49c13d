// world_demo: flies the camera through a small world of the 3D engine.
//
// Loads "world/world.kvw" (a ground, four landmarks on a ring and a pyramid
// in the middle) beside the program and, every frame, sets up the 3D frame,
// a head light and a light from above, moves the camera one step along a
// circle inside the ring (rising and falling a little) and draws the world.
// Ends when volume up and volume down are held together (the frame step's
// exit combination), or after `--frames N` frames (120, one round, by default
// when SIM_HEADLESS is set, so that a run without a window ends by itself).
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine3d/commands_3d.h"
#include "program/frame_step.h"
#include "program/life_cycle.h"
#include "runtime/runtime_error.h"

namespace {

constexpr int kFramesPerRound = 120;
constexpr double kRingRadius = 12.0;
constexpr int kWorldSlot = 1;

// The frame count asked for on the command line; 0 for no limit.
int frame_limit(const char* command_line) {
  const char* p = std::strstr(command_line, "--frames ");
  if (p != nullptr) return std::atoi(p + 9);
  const char* headless = std::getenv("SIM_HEADLESS");
  return headless != nullptr && std::strcmp(headless, "1") == 0 ? kFramesPerRound : 0;
}

// The camera at frame n: on the circle, looking ahead along it and a little inward.
void place_camera(int n) {
  const double a = 2.0 * M_PI * n / kFramesPerRound;
  const double height = 3.0 + 1.5 * std::sin(2.0 * a);
  const double ex = kRingRadius * std::cos(a), ez = kRingRadius * std::sin(a);
  const double tx = ex - 10.0 * std::sin(a) - 2.0 * std::cos(a);
  const double tz = ez + 10.0 * std::cos(a) - 2.0 * std::sin(a);
  setup_camera_command(ex, height, ez, tx, 2.0, tz);
}

}  // namespace

void StartProgram(void* handle, int option_a, const char* command_line, int option_b) {
  theCommandLine.assign_cstr(command_line);
  theScreenWidth = 320;
  theScreenHeight = 240;
  theFrameRate = 30;
  const int limit = frame_limit(command_line);
  engine_init(handle, option_a, theCommandLine.buffer(256), option_b, "world_demo");

  BasicString world("world/world.kvw");
  load_object_command(world, kWorldSlot);
  for (int n = 0; limit == 0 || n < limit; ++n) {
    begin_3d_command(0.5, 200, 60);
    place_camera(n);
    set_cull_mode_command(-1);
    set_light_command(0, 0x909090, 0, 0, 0, 0, 0, 0, 180);      // head light
    set_light_command(1, 0xC0C0C0, 0, 0, 0, 0.3, -1, 0.2, 180);  // from above
    draw_object_command(kWorldSlot, 0, 0, 0, 0);
    show_screen();
  }
  end_statement();
}
