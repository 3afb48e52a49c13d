/*
 * Carries the program from start-up to its end. StartProgram applies the project settings, starts
 * the engine and hands over to MainProgram. That prepares the arrays, images, statistics and card
 * table, then repeats clock, input, drawing and display until game_state becomes -1. The
 * statistics are saved only after this loop.
 */
#include "game/program_flow.h"

#include "game/board_rules.h"
#include "game/game_globals.h"
#include "game/game_states.h"
#include "game/screen_drawing.h"
#include "game/statistics.h"
#include "media/commands_2d.h"
#include "program/frame_step.h"
#include "program/life_cycle.h"
#include "runtime/command_line.h"
#include "runtime/file_names.h"
#include "runtime/runtime_error.h"
#include "runtime/string_ops.h"

void SetProjectDefaults() {
  theScreenWidth = 320;
  theScreenHeight = 240;
  theFullscreen = 1;
  theFrameRate = 30;
  theScreenOption = 0;
  theDebugReport = 0;
  theInputOption = 0;
}

void StartProgram(void* handle, int option_a, const char* command_line, int option_b) {
  theCommandLine.assign_cstr(command_line);
  SetProjectDefaults();
  engine_init(handle, option_a, theCommandLine.buffer(256), option_b, "solvarn");
  theCurrentLine = 0;
  theErrorLine = 0;
  theErrorCode = 0;
  MainProgram();
  end_program();
}

void LoadImages() {
  set_transparent_colour(8388863);
  for (Number n = 1; n <= 54; ++n) {
    BasicString name = concat(concat("gfx/res", n), ".png");
    load_sprite_file(name, n);
  }
  BasicString background("gfx/backgrd.png");
  // The background picture is optional: without it background_loaded stays 0 and DrawTable paints
  // the table itself.
  if (get_file_size(background) > 0) {
    load_sprite_file(background, 55);
    background_loaded = 1;
  }
  BasicString normal("gfx/res55.png");
  load_font_file(normal, 0);
  BasicString highlighted("gfx/res56.png");
  load_font_file(highlighted, 1);
}

void UnloadImages() {
  for (Number n = 1; n <= 54; ++n) {
    BasicString none;
    load_sprite_file(none, n);
  }
  for (Number f = 0; f <= 1; ++f) {
    BasicString none;
    load_font_file(none, f);
  }
}

void MainProgram() {
  // Must come first: until then the card table and the boards have no usable elements.
  SetUpGameArrays();
  set_screen(320, 240, 0);
  set_frame_rate(30);
  LoadImages();
  LoadStatistics();
  InitCardTable();
  while (game_state > -1) {
    // The clock also runs while the menu or a question is open, since only IsGameOver holds it.
    if (IsGameOver() == 0) TickClock();
    PollInput();
    DrawFrame();
    show_screen();
  }
  SaveStatistics();
  UnloadImages();
  end_statement();
}
