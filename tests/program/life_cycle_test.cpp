// The program's life cycle: the command line, the program directory, the
// release at shutdown, and whole runs of small programs of the engine: the
// start-up with its "Loading..." frame, the ways out (END, runtime errors,
// call_program) with the menu-program attempts, and the shell command.
#include "program/life_cycle.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "media/graphics.h"
#include "media/image_files.h"
#include "media/input.h"
#include "media/sound.h"
#include "net/net_session.h"
#include "runtime/packed_archive.h"
#include "program/support_programs/program_run.h"

namespace {

const std::string kSmoke = ENGINE_SMOKE_PROGRAM;
const std::string kProbe = LIFE_CYCLE_PROBE_PROGRAM;
// A menu program stand-in: records the name it was started under and its
// working directory in "menu.log", and exits with status 3.
const std::string kMenuStub = MENU_STUB_PROGRAM;

TEST(CommandLine, EveryArgumentIsFollowedByOneBlank) {
  struct Case {
    std::vector<std::string> args;
    const char* joined;
  };
  const Case cases[] = {
      {{}, ""},
      {{"/games/cards/game.gpe"}, "/games/cards/game.gpe "},
      {{"prog", "-x"}, "prog -x "},
      {{"prog", "", "two words"}, "prog  two words "},
  };
  for (const Case& c : cases) {
    theCommandLine = BasicString();
    std::vector<char*> argv;
    for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    append_program_arguments(static_cast<int>(argv.size()), argv.data());
    EXPECT_STREQ(theCommandLine.c_str(), c.joined);
    BasicString copy = get_command_line();
    copy += "changed";
    EXPECT_STREQ(theCommandLine.c_str(), c.joined) << "get_command_line gives a copy";
  }
  theCommandLine = BasicString();
}

TEST(ProgramDirectory, PathIsCutAtItsLastSeparator) {
  struct Case {
    const char* path;
    const char* directory;
  };
  const Case cases[] = {
      {"/games/cards/game.gpe", "/games/cards"},
      {"C:\\games\\game.gpe", "C:\\games"},
      {"/games\\cards/x\\game.gpe", "/games\\cards/x"},
      {"/game.gpe", "/game.gpe"},  // the only '/' is the first character
      {"\\game.gpe", "\\game.gpe"},
      {"game.gpe", "game.gpe"},
      {"/games/", "/games"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_STREQ(directory_of_path(c.path).c_str(), c.directory) << c.path;
}

class UnderscoreVariable : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("_");
    had_ = old != nullptr;
    if (had_) old_ = old;
  }
  void TearDown() override {
    if (had_) {
      setenv("_", old_.c_str(), 1);
    } else {
      unsetenv("_");
    }
  }
  bool had_ = false;
  std::string old_;
};

TEST_F(UnderscoreVariable, ProgramDirectoryIsTheResolvedFolderOfTheProgram) {
  ProgramFolder folder;
  std::filesystem::create_symlink(folder.app() + "/program.gpe", folder.path("link.gpe"));
  struct Case {
    std::string underscore;  // "" unsets it
    std::string directory;
  };
  const Case cases[] = {
      {folder.app() + "/program.gpe", folder.app()},
      {folder.app() + "/../app/./program.gpe", folder.app()},
      {folder.path("link.gpe"), folder.app()},  // the link's target decides
      {folder.app() + "/missing.gpe", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    if (c.underscore.empty()) {
      unsetenv("_");
    } else {
      setenv("_", c.underscore.c_str(), 1);
    }
    EXPECT_STREQ(program_directory().c_str(), c.directory.c_str()) << c.underscore;
  }
}

// The resolved path has no fixed room: a folder far deeper than 256
// characters still comes back whole.
TEST_F(UnderscoreVariable, LongProgramPathComesBackWhole) {
  ProgramFolder folder;
  std::string deep = folder.app();
  while (deep.size() < 600) deep += "/a-rather-long-folder-name-" + std::to_string(deep.size());
  std::filesystem::create_directories(deep);
  std::ofstream(deep + "/program.gpe") << "";
  setenv("_", (deep + "/program.gpe").c_str(), 1);
  EXPECT_STREQ(program_directory().c_str(), deep.c_str());
}

TEST(EngineShutdown, ReleasesEachObjectOnceAndClearsItsPointer) {
  theGraphics = new OpenGLRainbows;
  theInput = new InputDevice;
  theSoundSlots = new SoundSlot[kSoundSlotCount];
  theSoundSystem = new SoundSystem;
  theNetwork = new NetSession;
  theSpareArchive = create_packed_archive();
  theMediaArchive = create_packed_archive();
  for (int pass = 0; pass < 2; ++pass) {
    testing::internal::CaptureStdout();
    engine_shutdown();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "shutdown\n") << "pass " << pass;
    EXPECT_EQ(theGraphics, nullptr);
    EXPECT_EQ(theInput, nullptr);
    EXPECT_EQ(theSoundSlots, nullptr);
    EXPECT_EQ(theSoundSystem, nullptr);
    EXPECT_EQ(theNetwork, nullptr);
    EXPECT_EQ(theSpareArchive, nullptr);
    EXPECT_EQ(theMediaArchive, nullptr);
  }
}

// ---- Whole programs ----

// Pixels of a presented frame that are not black.
std::vector<std::pair<int, int>> lit_pixels(const RgbaImage& frame) {
  std::vector<std::pair<int, int>> lit;
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      const uint8_t* p = frame.pixel(x, y);
      if (p[0] != 0 || p[1] != 0 || p[2] != 0) lit.emplace_back(x, y);
    }
  return lit;
}

TEST(WholeProgram, SmokeProgramStartsShowsLoadingAndEnds) {
  ProgramFolder folder;
  std::filesystem::create_directory(folder.path("frames"));
  const ProgramRun run = run_program(kSmoke, {}, folder, {{"SIM_FRAMES_DIR", folder.path("frames")}});
  EXPECT_EQ(run.status, 0) << run.output;
  const std::string after_init = output_after(run.output, "Init OK");
  EXPECT_EQ(after_init.rfind("shutdown\nexit\nshutdown\nexit\n", 0), 0u) << run.output;

  // The last frame of the start-up shows "Loading..." centred in the 8 by 8
  // built-in font (no "smalfont.bmp" here): ten cells from x 120, y 116.
  std::vector<std::string> frames;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path("frames")))
    frames.push_back(entry.path().string());
  std::sort(frames.begin(), frames.end());
  ASSERT_GE(frames.size(), 2u);
  for (size_t i = 0; i < frames.size(); ++i) {
    RgbaImage frame;
    ASSERT_EQ(frame.load_png(frames[i].c_str(), kNoKeyColour), 1) << frames[i];
    ASSERT_EQ(frame.width, 320);
    ASSERT_EQ(frame.height, 240);
    const auto lit = lit_pixels(frame);
    if (i + 1 < frames.size()) {
      EXPECT_TRUE(lit.empty()) << frames[i] << " is not blank";
      continue;
    }
    bool cell_lit[10] = {};
    for (const auto& [x, y] : lit) {
      ASSERT_TRUE(x >= 120 && x < 200 && y >= 116 && y < 124) << "lit at " << x << ", " << y;
      cell_lit[(x - 120) / 8] = true;
    }
    for (int cell = 0; cell < 10; ++cell) EXPECT_TRUE(cell_lit[cell]) << "character " << cell;
  }
}

TEST(WholeProgram, CommandLineHoldsTheProgramPathAndEveryArgument) {
  ProgramFolder folder;
  const ProgramRun run = run_program(kProbe, {"args", "-x", "y"}, folder);
  EXPECT_NE(run.output.find("[" + kProbe + " args -x y ]\n"), std::string::npos) << run.output;
}

TEST(WholeProgram, EndTriesTheMenuProgramsInOrderFromTheProgramFolder) {
  struct Stub {
    const char* name;
    mode_t mode;
  };
  struct Case {
    std::vector<Stub> stubs;
    const char* started;
  };
  // Each file is started under its own name for the menu: "started" is the
  // name the stand-in saw.
  const Case cases[] = {
      {{{"gp2xmenu.pge", 0755}, {"gp2xmenu.pgu", 0755}, {"gp2xmenu", 0755}}, "gp2xmenu.gpe"},
      {{{"gp2xmenu.pgu", 0755}, {"gp2xmenu", 0755}}, "gp2xmenu.gpu"},
      {{{"gp2xmenu", 0755}}, "gp2xmenu"},
      {{{"gp2xmenu.pge", 0644}, {"gp2xmenu", 0755}}, "gp2xmenu"},  // cannot be started: the next one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.started);
    ProgramFolder folder;
    for (const Stub& s : c.stubs) folder.install(kMenuStub, std::string("app/") + s.name, s.mode);
    // The probe moves to "/" first: END itself goes back to the program folder.
    const ProgramRun run = run_program(kProbe, {"menu"}, folder);
    EXPECT_EQ(run.status, 3) << run.output;
    EXPECT_EQ(output_after(run.output, "Init OK"), "shutdown\n");
    EXPECT_EQ(folder.read("app/menu.log"), std::string(c.started) + " " + folder.app() + "\n");
  }
}

TEST(WholeProgram, WithoutMenuProgramEndPrintsExitAndTheExitHandlerRepeatsIt) {
  ProgramFolder folder;
  const ProgramRun run = run_program(kProbe, {"menu"}, folder);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(output_after(run.output, "Init OK").rfind("shutdown\nexit\nshutdown\nexit\n", 0), 0u) << run.output;
}

// The probe's own exit handler, run between the two passes, puts a menu
// program in place: the second pass finds and starts it.
TEST(WholeProgram, SecondPassThroughTheExitHandlerTriesTheMenuProgramsAgain) {
  ProgramFolder folder;
  const ProgramRun run = run_program(kProbe, {"menu-at-exit"}, folder);
  EXPECT_EQ(run.status, 3) << run.output;
  EXPECT_EQ(output_after(run.output, "Init OK"), "shutdown\nexit\nshutdown\n");
  EXPECT_EQ(folder.read("app/menu.log"), "gp2xmenu " + folder.app() + "\n");
}

TEST(WholeProgram, DebugReportListsTheRuntimeErrorOnBothPasses) {
  ProgramFolder folder;
  const ProgramRun run = run_program(kProbe, {"error"}, folder);
  EXPECT_EQ(run.status, 0) << run.output;
  const std::string report = "shutdown\n-End On Line\n9\n-1\n0\n0\nexit\n";
  EXPECT_EQ(output_after(run.output, "Init OK").rfind(report + report, 0), 0u) << run.output;
}

TEST(WholeProgram, CallProgramReplacesTheProcessOrReportsTheFailure) {
  struct Case {
    const char* program;
    bool present;
    int status;
    const char* after_init;
  };
  const Case cases[] = {
      {"no-such-program", false, 0, "shutdown\nfailed to call: no-such-program\nshutdown\nexit\nshutdown\nexit\n"},
      {"./called", true, 3, "shutdown\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    ProgramFolder folder;
    if (c.present) folder.install(kMenuStub, "app/called");
    const ProgramRun run = run_program(kProbe, {"call", c.program}, folder);
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_EQ(output_after(run.output, "Init OK").rfind(c.after_init, 0), 0u) << run.output;
    if (c.present) {
      EXPECT_EQ(folder.read("app/menu.log"), "./called " + folder.app() + "\n");
    }
  }
}

// "touch shellN; exit 7": with wait 0 the shell gets it with " &" appended,
// so the exit runs in the background and the shell reports 0; with wait 1 the
// status is system's own value for exit code 7. The caller's text is kept,
// and full screen is back afterwards.
TEST(WholeProgram, ShellCommandRunsInTheBackgroundOnlyWithoutWait) {
  ProgramFolder folder;
  const ProgramRun run = run_program(kProbe, {"shell"}, folder);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("wait 0: result 1 status 0 fullscreen 1 command [touch shell0; exit 7]\n"),
            std::string::npos)
      << run.output;
  const std::string waited = "wait 1: result 1 status ";
  const size_t at = run.output.find(waited);
  ASSERT_NE(at, std::string::npos) << run.output;
  const int status = std::atoi(run.output.c_str() + at + waited.size());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
  EXPECT_NE(run.output.find("fullscreen 1 command [touch shell1; exit 7]\n", at), std::string::npos);
  EXPECT_TRUE(folder.exists("app/shell0"));
  EXPECT_TRUE(folder.exists("app/shell1"));
}

TEST(WholeProgram, SetScreenStoresTheSettingsAndPresentsFiveFrames) {
  ProgramFolder folder;
  const ProgramRun run = run_program(kProbe, {"set-screen"}, folder);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("presented 5 settings 320 240 1\n"), std::string::npos) << run.output;
}

}  // namespace
