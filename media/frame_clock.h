// The frame clock and the media layer's part of the frame step. The program
// layer's frame step (show_screen) runs present_media_frame and puts the 3D
// engine's state back; the media commands that present frames of their own
// (the cross-fade, text entry) end each frame through run_frame_step, so that
// they run the whole frame step once the program layer has installed it.
#pragma once

#include <cstdint>

#include "runtime/number.h"

// Milliseconds of the engine's clock (since the graphics object's start time).
extern Number theFrameTimeMs;      // time of the latest frame step
extern Number thePrevFrameTimeMs;  // theFrameTimeMs before the latest frame step
extern Number theTimerBaseMs;      // end of engine_init; base of the elapsed time

// 1 at load: volume up and volume down held together end the program.
extern uint8_t theExitComboEnabled;

// The frame times, one poll of the buttons and the exit combination, the
// frame presented, and the drawing state put back to its defaults. Ends the
// program (code 0) when the exit combination is held and enabled, or when the
// graphics object refuses the frame.
void present_media_frame();

using FrameStepHandler = void (*)();
// Installs the frame step run_frame_step runs (null: present_media_frame).
void set_frame_step_handler(FrameStepHandler handler);
// Ends one frame: the installed frame step, else present_media_frame.
void run_frame_step();
