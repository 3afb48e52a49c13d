// "stat.dat": its bytes, the round trip through the file, and the files
// that must read as no statistics.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "child_checks.h"
#include "game/game_globals.h"
#include "game/statistics.h"
#include "printed_by.h"
#include "runtime/watched_fifos.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

void SetStatistics(Number wins, Number losses, Number minutes, Number seconds) {
  overall_wins = wins;
  overall_losses = losses;
  best_minutes = minutes;
  best_seconds = seconds;
}

class Statistics : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/solvarn_stat_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_EQ(getcwd(old_dir_, sizeof old_dir_), old_dir_);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    InitGameGlobals();
  }
  void TearDown() override {
    ASSERT_EQ(chdir(old_dir_), 0);
    std::system(("rm -rf " + dir_).c_str());
  }
  // The numbers a fresh program would have after loading.
  void LoadFresh() {
    SetStatistics(0, 0, 0, 0);
    LoadStatistics();
  }
  std::string dir_;
  char old_dir_[4096];
};

std::string Encoded(const std::string& digits) {
  std::string out;
  for (char c : digits) out += static_cast<char>(c + 59);
  const std::string first = out;
  for (char c : first) out += static_cast<char>(static_cast<unsigned char>(c) + 81);
  return out;
}

TEST_F(Statistics, BytesAreShiftedDigitsThenTheirCheckCopy) {
  SetStatistics(3, 12, 4, 7);
  const BasicString bytes = StatisticsBytes();
  EXPECT_EQ(std::string(bytes.c_str(), bytes.length_of()), Encoded("00003000120407"));
  SetStatistics(0, 0, 0, 0);  // no best time yet: 00 and 00
  const BasicString none = StatisticsBytes();
  EXPECT_EQ(std::string(none.c_str(), none.length_of()), Encoded("00000000000000"));
}

TEST_F(Statistics, SaveAndLoadGiveBackTheNumbers) {
  SetStatistics(3, 12, 4, 7);
  SaveStatistics();
  EXPECT_EQ(ReadFile("stat.dat"), Encoded("00003000120407"));
  EXPECT_NE(access("stat.dat.new", F_OK), 0) << "no temporary file is left behind";
  LoadFresh();
  EXPECT_EQ(overall_wins, 3);
  EXPECT_EQ(overall_losses, 12);
  EXPECT_EQ(best_minutes, 4);
  EXPECT_EQ(best_seconds, 7);

  SetStatistics(99999, 54321, 99, 59);
  SaveStatistics();
  LoadFresh();
  EXPECT_EQ(overall_wins, 99999);
  EXPECT_EQ(overall_losses, 54321);
  EXPECT_EQ(best_minutes, 99);
  EXPECT_EQ(best_seconds, 59);
}

TEST_F(Statistics, DamagedOrOddFilesReadAsNoStatistics) {
  const std::string good = Encoded("00003000120407");
  std::string first_half = good, second_half = good, both = good;
  first_half[2] ^= 1;
  second_half[20] ^= 1;
  // Consistent halves, but a byte that never was a digit.
  both[4] = static_cast<char>(':' + 59);
  both[18] = static_cast<char>(static_cast<unsigned char>(both[4]) + 81);
  std::string zero = good;
  zero[6] = '\0';
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"a changed byte in the first half", first_half},
      {"a changed byte in the second half", second_half},
      {"both copies agree on a non-digit", both},
      {"a zero byte", zero},
      {"27 bytes", good.substr(0, 27)},
      {"29 bytes", good + "x"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    WriteFile("stat.dat", c.bytes);
    LoadFresh();
    EXPECT_EQ(overall_wins + overall_losses + best_minutes + best_seconds, 0) << c.name;
  }
  unlink("stat.dat");
  LoadFresh();
  EXPECT_EQ(overall_wins + overall_losses + best_minutes + best_seconds, 0) << "no file";
}

TEST_F(Statistics, AFailedSaveKeepsTheOldFile) {
  SetStatistics(3, 12, 4, 7);
  SaveStatistics();
  const std::string before = ReadFile("stat.dat");
  // The temporary file cannot be created: the statistics on disk stay.
  ASSERT_EQ(mkdir("stat.dat.new", 0755), 0);
  SetStatistics(5, 5, 1, 1);
  SaveStatistics();
  EXPECT_EQ(ReadFile("stat.dat"), before);
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// What SaveStatistics printed.
std::string SavePrinting() {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  SaveStatistics();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST_F(Statistics, ASavedFileKeepsItsMode) {
  SetStatistics(3, 12, 4, 7);
  SaveStatistics();
  ASSERT_EQ(chmod("stat.dat", 0604), 0);
  SetStatistics(4, 12, 4, 7);
  EXPECT_EQ(SavePrinting(), "");
  EXPECT_EQ(ReadFile("stat.dat"), Encoded("00004000120407"));
  EXPECT_EQ(ModeOf("stat.dat"), 0604u);
}

// A read-only "stat.dat" cannot be opened for writing: it is left byte for
// byte with its mode, and the statistics are not saved. The rule goes by the
// permission bits, so it holds for root too.
TEST_F(Statistics, AReadOnlyFileIsLeftAsItIs) {
  SetStatistics(3, 12, 4, 7);
  SaveStatistics();
  const std::string before = ReadFile("stat.dat");
  for (mode_t mode : {0444, 0400, 0000}) {
    ASSERT_EQ(chmod("stat.dat", mode), 0);
    SetStatistics(5, 5, 1, 1);
    EXPECT_EQ(SavePrinting(), "can't write to file: stat.dat\n") << std::oct << mode;
    EXPECT_EQ(ReadFile("stat.dat"), before) << std::oct << mode;
    EXPECT_EQ(ModeOf("stat.dat"), mode);
    EXPECT_NE(access("stat.dat.new", F_OK), 0) << "no temporary file is made";
  }
}

// Another user's "stat.dat" (writable by its owner only) in a folder anybody
// may write: a player who is not its owner leaves it as it is. Needs root to
// set up the two users.
TEST_F(Statistics, AnotherUsersFileIsLeftAsItIs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the save as another user";
  SetStatistics(3, 12, 4, 7);
  SaveStatistics();
  const std::string before = ReadFile("stat.dat");
  ASSERT_EQ(chmod("stat.dat", 0644), 0);
  ASSERT_EQ(chmod(".", 0777), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    SetStatistics(5, 5, 1, 1);
    SaveStatistics();
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadFile("stat.dat"), before);
  EXPECT_EQ(ModeOf("stat.dat"), 0644u);
  struct stat st {};
  ASSERT_EQ(stat("stat.dat", &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_NE(access("stat.dat.new", F_OK), 0);
}

// "stat.dat" that is no regular file (a FIFO, a folder, a link to a device)
// reads as a missing file: the numbers stay, nothing waits, and the FIFO is
// never opened (its watch would let an open that waits go, and count it).
TEST_F(Statistics, AStatFileThatIsNoRegularFileReadsAsNoStatistics) {
  alarm(10);  // a read that never ends fails the test instead of hanging it
  {
    const WatchedFifos fifo({dir_ + "/stat.dat"});
    ASSERT_TRUE(fifo.made());
    SetStatistics(1, 2, 3, 4);
    LoadStatistics();
    EXPECT_EQ(overall_wins * 1000 + overall_losses * 100 + best_minutes * 10 + best_seconds, 1234);
    EXPECT_EQ(fifo.opened(), 0) << "the FIFO was opened";
  }
  ASSERT_EQ(unlink("stat.dat"), 0);
  ASSERT_EQ(mkdir("stat.dat", 0755), 0);
  SetStatistics(1, 2, 3, 4);
  LoadStatistics();
  EXPECT_EQ(overall_wins * 1000 + overall_losses * 100 + best_minutes * 10 + best_seconds, 1234) << "folder";
  ASSERT_EQ(rmdir("stat.dat"), 0);
  ASSERT_EQ(symlink("/dev/zero", "stat.dat"), 0);
  SetStatistics(1, 2, 3, 4);
  LoadStatistics();
  EXPECT_EQ(overall_wins * 1000 + overall_losses * 100 + best_minutes * 10 + best_seconds, 1234) << "device";
  alarm(0);
  // A regular file beside them still reads.
  ASSERT_EQ(unlink("stat.dat"), 0);
  WriteFile("stat.dat", Encoded("00003000120407"));
  LoadFresh();
  EXPECT_EQ(overall_wins, 3);
  EXPECT_EQ(best_seconds, 7);
}

// "stat.dat.new" that the save did not make itself is never written: a FIFO
// (each save runs in a child that an alarm ends, should it wait for a
// reader), a link to a file elsewhere or to nowhere, a folder. The save
// returns, says it could not write, the link's target and the entry stay as
// they were, and "stat.dat" keeps its old statistics. A regular file left
// there by an earlier save is replaced: the new statistics are saved.
TEST_F(Statistics, AStatFileNewThatTheSaveDidNotMakeIsNeverWritten) {
  SetStatistics(3, 12, 4, 7);
  SaveStatistics();
  const std::string before = ReadFile("stat.dat");
  ASSERT_EQ(before, Encoded("00003000120407"));
  WriteFile("target.bin", "elsewhere");
  struct Case {
    const char* what;
    int (*make)();
  };
  const Case cases[] = {
      {"a FIFO", [] { return mkfifo("stat.dat.new", 0600); }},
      {"a link to a file", [] { return symlink("target.bin", "stat.dat.new"); }},
      {"a link to nowhere", [] { return symlink("nowhere/stat.dat", "stat.dat.new"); }},
      {"a folder", [] { return mkdir("stat.dat.new", 0755); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.make(), 0);
    struct stat made {};
    ASSERT_EQ(lstat("stat.dat.new", &made), 0);
    const ChildEnd end = run_in_child([] {
      SetStatistics(5, 5, 1, 1);
      const std::string printed = printed_by([] { SaveStatistics(); });
      return printed == "can't write to file: stat.dat.new\n" ? 0 : 1;
    });
    EXPECT_TRUE(end.exited_with(0)) << end.text();
    EXPECT_EQ(ReadFile("stat.dat"), before);
    EXPECT_EQ(ReadFile("target.bin"), "elsewhere");
    EXPECT_NE(access("nowhere", F_OK), 0);
    struct stat after {};
    ASSERT_EQ(lstat("stat.dat.new", &after), 0);
    EXPECT_EQ(after.st_mode, made.st_mode);
    EXPECT_EQ(after.st_ino, made.st_ino);
    std::system("rm -rf stat.dat.new");
  }

  WriteFile("stat.dat.new", "left by an earlier save");
  SetStatistics(5, 5, 1, 1);
  EXPECT_EQ(SavePrinting(), "");
  EXPECT_EQ(ReadFile("stat.dat"), Encoded("00005000050101"));
  EXPECT_NE(access("stat.dat.new", F_OK), 0);
}

// A save that cannot write its bytes (a full file system) keeps the old
// "stat.dat" and leaves no "stat.dat.new". Run in a child with a small tmpfs
// of its own (needs the right to mount).
TEST_F(Statistics, ASaveOnAFullFileSystemKeepsTheOldFile) {
  ASSERT_EQ(mkdir("small", 0755), 0);
  const ChildEnd end = run_on_small_tmpfs(dir_ + "/small", 16 * 1024, [] {
    SetStatistics(3, 12, 4, 7);
    SaveStatistics();
    const std::string before = ReadFile("stat.dat");
    if (before != Encoded("00003000120407")) return 10;
    if (fill_file_system("filler") <= 0) return 11;
    SetStatistics(5, 5, 1, 1);
    const std::string printed = printed_by([] { SaveStatistics(); });
    if (ReadFile("stat.dat") != before) return 12;
    if (access("stat.dat.new", F_OK) == 0) return 13;
    if (printed != "can't write to file: stat.dat\n") return 14;
    return 0;
  });
  if (end.exited_with(kCannotMount)) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root and mount)";
  EXPECT_TRUE(end.exited_with(0)) << end.text();
}

}  // namespace
