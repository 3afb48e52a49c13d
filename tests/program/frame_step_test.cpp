// The frame step: frame times, one poll of the buttons per frame, the exit
// combination, the drawing state put back after every frame, and sleep_ms.
#include "program/frame_step.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine3d/commands_3d.h"
#include "engine3d/object_store.h"
#include "fixelgl/context.h"
#include "fixelgl/fixed.h"
#include "fixelgl/gl.h"
#include "media/commands_2d.h"
#include "media/gp2x_screen.h"
#include "media/graphics.h"
#include "media/input.h"
#include "platform/sim/sim_control.h"
#include "program/support_programs/program_run.h"

namespace {

// The objects show_screen works on, set up on a freshly reset console at 30
// frames per second.
class FrameStep : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::reset();
    testing::internal::CaptureStdout();  // the set-up's progress messages
    theGraphics = new OpenGLRainbows;
    theGraphics->setup_screen(0, 320, 240, 0, 30, 0);
    theInput = new InputDevice;
    theInput->open(0, 0, 0);
    theGraphics3D = new Rainbows3D(theGraphics);
    testing::internal::GetCapturedStdout();
  }
  void TearDown() override {
    delete theGraphics3D;
    theGraphics3D = nullptr;
    theInput->close();
    delete theInput;
    theInput = nullptr;
    delete theGraphics;
    theGraphics = nullptr;
  }
};

TEST_F(FrameStep, FrameTimesFollowTheFramePacing) {
  // The first frame after the set-up is not waited for; from the second one
  // on every frame waits for its step of the schedule.
  show_screen();
  show_screen();
  for (int i = 0; i < 3; ++i) {
    const Number before = theFrameTimeMs;
    show_screen();
    EXPECT_EQ(thePrevFrameTimeMs, before);
    EXPECT_NEAR(theFrameTimeMs - thePrevFrameTimeMs, 1000.0 / 30, 0.5);
  }
}

TEST_F(FrameStep, EachFramePollsTheButtonsOnce) {
  sim::set_held_buttons(kButtonA | kButtonStart);
  theInput->no_mouse = 0;
  show_screen();
  EXPECT_EQ(theInput->buttons, kButtonA | kButtonStart);
  EXPECT_EQ(theInput->no_mouse, 1);
  sim::set_held_buttons(0);
  show_screen();
  EXPECT_EQ(theInput->buttons, 0u);
}

TEST_F(FrameStep, DrawingStateIsBackToItsDefaultsAfterAFrame) {
  set_alpha_mode(0.5);
  ASSERT_NE(theScreen.alpha, 0);
  theGraphics->set_viewport(10, 20, 100, 50);
  theGraphics->colour_scale = 0.25f;
  glColor4f(0.5f, 0.25f, 0.0f, 0.5f);
  theGraphics3D->set_special_light_flag(1);
  int32_t ids[2] = {7, 8};
  theTextureIdList = ids;

  show_screen();

  EXPECT_EQ(theScreen.alpha, 0);
  EXPECT_EQ(theScreen.writer, &store_pixel);
  const ScreenSettings& s = theGraphics->settings;
  EXPECT_EQ(std::vector<int>({s.viewport_x, s.viewport_y, s.viewport_w, s.viewport_h}),
            std::vector<int>({0, 0, 320, 240}));
  EXPECT_EQ(std::vector<int>({theScreen.clip_x, theScreen.clip_y, theScreen.clip_w, theScreen.clip_h}),
            std::vector<int>({0, 0, 320, 240}));
  EXPECT_EQ(theGraphics->colour_scale, 1.0f);
  const FixedVec4& colour = theGLContext->current_color;
  EXPECT_EQ(std::vector<float>({sll_to_float(colour.x), sll_to_float(colour.y), sll_to_float(colour.z),
                                sll_to_float(colour.w)}),
            std::vector<float>({1, 1, 1, 1}));
  EXPECT_EQ(theGraphics3D->special_light_flag, 0);
  EXPECT_EQ(theTextureIdList, nullptr);
}

TEST(SleepMs, OneSleepOfTheWholeTime) {
  sim::reset();
  for (unsigned ms : {0u, 1u, 999u, 1000u, 1500u, 61001u}) {
    const uint64_t before = sim::now_us();
    sleep_ms(ms);
    EXPECT_EQ(sim::now_us() - before, uint64_t{ms} * 1000) << ms;
  }
}

// The probe program shows up to 20 frames, printing the number of each frame
// before showing it; the input script holds buttons from frame 10 on.
TEST(ExitCombination, HeldTogetherEndsTheProgramAtTheNextFrameUnlessDisabled) {
  struct Case {
    const char* script;
    bool disabled;
    bool ends_at_10;
  };
  const Case cases[] = {
      {"10 vol-up vol-down\n", false, true},
      {"10 vol-down vol-up a\n", false, true},
      {"10 vol-up vol-down\n", true, false},
      {"10 vol-up\n", false, false},
      {"10 vol-down\n", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.script) + (c.disabled ? " disabled" : ""));
    ProgramFolder folder;
    folder.write("input.txt", c.script);
    std::vector<std::string> args = {"frames", "20"};
    if (c.disabled) args.push_back("off");
    const ProgramRun run =
        run_program(LIFE_CYCLE_PROBE_PROGRAM, args, folder, {{"SIM_INPUT", folder.path("input.txt")}});
    EXPECT_EQ(run.status, 0) << run.output;
    std::vector<int> frames;
    std::istringstream lines(output_after(run.output, "Init OK"));
    std::string rest;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("frame ", 0) != 0) {
        rest = line;
        break;
      }
      frames.push_back(std::stoi(line.substr(6)));
    }
    ASSERT_FALSE(frames.empty()) << run.output;
    EXPECT_LT(frames.front(), 10) << "the start-up showed too many frames for the script";
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_EQ(frames[i], frames[i - 1] + 1);
    if (c.ends_at_10) {
      EXPECT_EQ(frames.back(), 10);
    } else {
      EXPECT_EQ(frames.size(), 20u);
    }
    EXPECT_EQ(rest, "shutdown") << "the program ends right there";
  }
}

}  // namespace
