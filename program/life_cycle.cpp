// Engine start-up and release.
#include "program/life_cycle.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "engine3d/object_store.h"
#include "media/commands_2d.h"
#include "media/graphics.h"
#include "media/input.h"
#include "media/sound.h"
#include "net/net_session.h"
#include "program/frame_step.h"
#include "runtime/packed_archive.h"
#include "runtime/random.h"
#include "runtime/runtime_error.h"

// Builds the engine's global objects from the project settings and later takes them down. The
// start routine fills in the settings before engine_init, which reads them for the screen, the
// window mode and the input device. engine_init also registers engine_shutdown as the release
// handler, so the objects it makes are freed on the way out of the program.
int theScreenWidth = 0;
int theScreenHeight = 0;
int theFullscreen = 0;
int theFrameRate = 0;
int theScreenOption = 0;
int theInputOption = 0;

BasicString theProgramName;
uint8_t theRuntimeFlag = 0;

// Appends to what is already there, and the last argument keeps its blank too: "game" and "x" give
// "game x ".
void append_program_arguments(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    theCommandLine += argv[i];
    theCommandLine += " ";
  }
}

int engine_init(void* handle, int, char*, int, const char* program_name) {
  set_shutdown_handler(engine_shutdown);
  set_frame_step_handler(show_screen);
  // An exit by std::exit, as when the SDL window is closed, thereby also goes through end_program.
  std::atexit(end_program);
  theRuntimeFlag = 1;
  // The handle carries no behaviour on this device; the graphics object
  // keeps it as an int.
  const int handle_value = static_cast<int>(reinterpret_cast<intptr_t>(handle) & 0x7FFFFFFF);

  theGraphics = new OpenGLRainbows;
  // A result of 0 ends start-up here, before input, sound and network exist; the graphics object
  // stays for engine_shutdown to delete.
  if (theGraphics->setup_screen(handle_value, theScreenWidth, theScreenHeight, 0, theFrameRate,
                                theScreenOption) == 0) {
    return 0;
  }
  theProgramName.assign_cstr(program_name != nullptr ? program_name : "");
  theInput = new InputDevice;
  theSoundSystem = new SoundSystem;
  theSoundSystem->open();
  theSoundSlots = new SoundSlot[kSoundSlotCount];
  theNetwork = new NetSession;
  theGraphics3D = new Rainbows3D(theGraphics);

  // The seed is the graphics object's clock, so this has to follow its creation.
  isaac_seed(static_cast<uint32_t>(number_to_int(theGraphics->now_ms())));
  if (theFullscreen != 0) {
    theGraphics->set_fullscreen();
  } else {
    theGraphics->set_windowed();
  }
  theInput->open(get_input_open_option(), handle_value, theInputOption != 0 ? 1 : 0);
  theCurrentFont = 0;

  const BasicString directory = program_directory();
  if (chdir(directory.c_str()) != 0) {
    // A folder that cannot be entered leaves the working directory as it was.
  }
  theSpareArchive = create_packed_archive();
  theMediaArchive = create_packed_archive();
  set_archive_paths(directory, directory);

  blank_screen();
  // One clock reading goes to all three, so differences between them start at zero.
  theFrameTimeMs = theTimerBaseMs = thePrevFrameTimeMs = theGraphics->now_ms();
  theGraphics->present_frame();
  theGraphics->set_viewport(0, 0, 0, 0);
  Number w = 0;
  Number h = 0;
  get_screen_size(w, h);

  BasicString no_font;
  load_font_file(no_font, 0);  // installs the built-in font
  BasicString start_font("smalfont.bmp");
  load_font_file(start_font, 0);
  Number fw = 0;
  Number fh = 0;
  get_font_size(fw, fh);
  BasicString loading("Loading...");
  // Centres the ten characters of the text: with w 320 and fw 8, x is (320 - 80) * 0.5 = 120.
  print_text(loading, (w - 10 * fw) * 0.5, (h - fh) * 0.5);
  show_screen();

  // Taken again so that the time spent loading fonts and showing this frame is not counted later.
  theTimerBaseMs = theFrameTimeMs = thePrevFrameTimeMs = theGraphics->now_ms();
  const uint8_t option = theInputOption == 0 ? 1 : 0;
  if (theInput->option != option) theInput->option = option;
  std::puts("Init OK");
  return 0;
}

void engine_shutdown() {
  std::puts("shutdown");
  // call_program replaces the process after this, and execl would discard output still buffered.
  std::fflush(stdout);
  free_music();
  if (theGraphics != nullptr) {
    delete theGraphics;
    theGraphics = nullptr;
  }
  if (theInput != nullptr) {
    theInput->close();
    delete theInput;
    theInput = nullptr;
  }
  if (theSoundSlots != nullptr) {
    // The slots go before the sound system is closed, since each still has a sound to free.
    delete[] theSoundSlots;  // destroyed last to first, each freeing its sound
    theSoundSlots = nullptr;
  }
  if (theSoundSystem != nullptr) {
    theSoundSystem->close();
    delete theSoundSystem;
    theSoundSystem = nullptr;
  }
  release_net_session(theNetwork);
  release_packed_archives();
}
