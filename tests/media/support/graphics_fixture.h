// A test fixture with the simulated console at power-on, the graphics object
// set up on it at 320 x 240 and 30 frames per second, and the clock virtual.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fixelgl/render_target.h"
#include "media/gp2x_screen.h"
#include "media/graphics.h"
#include "platform/sim/sim_control.h"

class GraphicsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::reset();
    theGraphics = new OpenGLRainbows;
    testing::internal::CaptureStdout();  // the set-up's progress messages
    theGraphics->setup_screen(0, 320, 240, 0, 30, 0);
    setup_output = testing::internal::GetCapturedStdout();
  }
  void TearDown() override {
    delete theGraphics;
    theGraphics = nullptr;
    // The renderer lives in upper memory, which the next test's reset clears:
    // close it while its records are intact.
    gl_stop_renderer();
  }

  // A pixel of the draw buffer (screen coordinates).
  static Rgb565 drawn(int x, int y) { return theScreen.draw_pixels[y * theScreen.width + x]; }

  std::string setup_output;
};
