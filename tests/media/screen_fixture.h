// A freshly set-up screen on a freshly reset simulated console, and reading
// back what the display shows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <utility>
#include <vector>

#include "fixelgl/render_target.h"
#include "media/gp2x_screen.h"
#include "platform/sim/sim_control.h"

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The renderer of an earlier test keeps its records in upper memory, which
    // the reset zeroes: close it first.
    if (theScreen.draw_pixels != nullptr) {
      gl_stop_renderer();
      theScreen.draw_pixels = nullptr;
    }
    sim::reset();
    theScreen.init(0, kFrameWidth, kFrameHeight, 0);
    theScreen.set_alpha(0);  // the set-up keeps the alpha mode of an earlier test
    sim::clear_blit_log();
  }
  void TearDown() override { EXPECT_TRUE(sim::blitter_errors().empty()) << sim::blitter_errors()[0]; }

  // Flips and returns the frame now on display (the one just drawn).
  static std::vector<uint16_t> shown() {
    theScreen.flip();
    return sim::displayed_frame();
  }
  static uint16_t at(const std::vector<uint16_t>& frame, int x, int y) {
    return frame[static_cast<size_t>(y) * kFrameWidth + x];
  }
  // Positions in `frame` whose pixel is not 0.
  static std::set<std::pair<int, int>> lit_set(const std::vector<uint16_t>& frame) {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < kFrameHeight; ++y)
      for (int x = 0; x < kFrameWidth; ++x)
        if (at(frame, x, y) != 0) out.emplace(x, y);
    return out;
  }
  // Every pixel of `frame` inside [x0, x1) x [y0, y1) is `inside`, all others 0.
  static ::testing::AssertionResult only_rect(const std::vector<uint16_t>& frame, int x0, int y0, int x1,
                                              int y1, uint16_t inside) {
    for (int y = 0; y < kFrameHeight; ++y) {
      for (int x = 0; x < kFrameWidth; ++x) {
        const bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
        const uint16_t want = in ? inside : 0;
        if (at(frame, x, y) != want) {
          char text[80];
          std::snprintf(text, sizeof text, "pixel (%d, %d) is 0x%04X, want 0x%04X", x, y, at(frame, x, y), want);
          return ::testing::AssertionFailure() << text;
        }
      }
    }
    return ::testing::AssertionSuccess();
  }
};
