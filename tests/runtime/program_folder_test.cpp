// The program's folder when "_" names another program than the one running
// (the program started through timeout, a debugger or a test runner): the
// folder of the process's own program file takes its place.
#include "runtime/program_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class ProgramFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("_");
    had_ = old != nullptr;
    if (had_) old_ = old;
    char pattern[] = "/tmp/program_folder_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = fs::canonical(pattern).string();
  }
  void TearDown() override {
    if (had_) {
      setenv("_", old_.c_str(), 1);
    } else {
      unsetenv("_");
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // A file in the scratch folder with the given mode.
  std::string make_file(const std::string& name, mode_t mode) const {
    const std::string path = root_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\nexit 0\n";
    chmod(path.c_str(), mode);
    return path;
  }

  static std::string folder_for(const std::string& underscore) {
    setenv("_", underscore.c_str(), 1);
    return program_directory().c_str();
  }

  // Where the build puts this suite's program, found without asking
  // /proc/self/exe.
  static std::string suite_folder() { return fs::canonical(TEST_BINARY_DIR "/tests").string(); }

  std::string root_;
  bool had_ = false;
  std::string old_;
};

TEST_F(ProgramFolder, AnotherProgramInUnderscoreGivesTheFolderOfTheRunningProgram) {
  const std::string starter = make_file("starter", 0755);
  fs::create_symlink(starter, root_ + "/starter-link");
  EXPECT_EQ(folder_for(starter), suite_folder()) << "an executable that is not this program";
  EXPECT_EQ(folder_for(root_ + "/starter-link"), suite_folder()) << "the same through a link";
  EXPECT_EQ(folder_for(make_file("group-only", 0710)), suite_folder()) << "any execute bit makes it a program";
}

TEST_F(ProgramFolder, UnderscoreThatIsNoOtherProgramKeepsItsFolder) {
  EXPECT_EQ(folder_for(make_file("program.gpe", 0644)), root_) << "not executable: it started nothing";
  fs::create_directory(root_ + "/sub");
  EXPECT_EQ(folder_for(root_ + "/sub"), root_) << "a folder is not a program";
  EXPECT_EQ(folder_for(root_ + "/missing"), "") << "does not resolve";
}

// A second name of the running program's own file (a hard link in another
// folder) is this program, not another: its folder is kept.
TEST_F(ProgramFolder, AnotherNameOfTheRunningProgramKeepsItsFolder) {
  const fs::path own = fs::canonical("/proc/self/exe");
  const fs::path folder = fs::path(TEST_BINARY_DIR) / "tests" / ("program_folder_link_" + std::to_string(getpid()));
  fs::create_directories(folder);
  std::error_code linked;
  fs::create_hard_link(own, folder / "same-program", linked);
  if (!linked) {
    EXPECT_EQ(folder_for((folder / "same-program").string()), fs::canonical(folder).string());
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  if (linked) GTEST_SKIP() << "no hard link possible here: " << linked.message();
}

}  // namespace
