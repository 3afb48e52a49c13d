#include "runtime/file_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "child_checks.h"
#include "runtime/ini_file.h"
#include "runtime/line_file.h"
#include "runtime/packed_archive.h"
#include "runtime/runtime_error.h"
#include "scratch_folder.h"
#include "watched_fifos.h"

namespace {

class FileNames : public ScratchFolder {
 protected:
  // Contents of what fopen_case opened, or "<null>".
  static std::string opened_contents(FILE* f) {
    if (f == nullptr) return "<null>";
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    std::fclose(f);
    return text;
  }
};

TEST_F(FileNames, OpenForReadingForgivesCaseOfTheLastComponentOnly) {
  make_folder("gfx");
  make_folder("data");
  make_folder("sub");
  write("gfx/res1.png", "res1");
  write("data/level.ini", "level");
  write("Mixed.TXT", "mixed");
  struct Case {
    const char* folder;  // working directory inside the scratch folder
    const char* path;
    const char* contents;
    const char* printed;
  };
  const Case cases[] = {
      {".", "gfx/res1.png", "res1", ""},
      {".", "gfx/Res1.png", "res1",
       "fopen(\"gfx/Res1.png\", \"rb\") failed. Mode is rb\n"
       "internal error: relative pathname and non-matching case sensitivity\n"
       "can open(\"gfx/res1.png\", \"rb\");\n"},
      {".", "Gfx/res1.png", "<null>",
       "fopen(\"Gfx/res1.png\", \"rb\") failed. Mode is rb\n"
       "internal error: relative pathname and non-matching case sensitivity\n"
       "cannot read directory Gfx - watch case sensitivity for directory names!\n"
       "fopen_case - bailing out\n"},
      {"sub", "../data/Level.ini", "level",
       "fopen(\"../data/Level.ini\", \"rb\") failed. Mode is rb\n"
       "internal error: relative pathname and non-matching case sensitivity\n"
       "can open(\"../data/level.ini\", \"rb\");\n"},
      {".", "mixed.txt", "mixed",
       "fopen(\"mixed.txt\", \"rb\") failed. Mode is rb\n"
       "can open(\"Mixed.TXT\", \"rb\");\n"},
      {".", "gfx/none.png", "<null>",
       "fopen(\"gfx/none.png\", \"rb\") failed. Mode is rb\n"
       "internal error: relative pathname and non-matching case sensitivity\n"
       "fopen_case - bailing out\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_EQ(chdir(at(c.folder).c_str()), 0);
    std::string contents;
    const std::string printed = printed_by([&] { contents = opened_contents(fopen_case(c.path, "rb")); });
    EXPECT_EQ(contents, c.contents);
    EXPECT_EQ(printed, c.printed);
  }
}

// An entry found without regard to case that still does not open (a link in
// a loop) is reported as not opened, by both opens for reading.
TEST_F(FileNames, AnEntryFoundThatDoesNotOpenIsReportedAsSuch) {
  ASSERT_EQ(symlink("Loop.txt", at("Loop.txt").c_str()), 0);
  const char* const printed_for_loop =
      "fopen(\"LOOP.txt\", \"rb\") failed. Mode is rb\n"
      "can't open(\"Loop.txt\", \"rb\");\n";
  std::string contents;
  EXPECT_EQ(printed_by([&] { contents = opened_contents(fopen_case("LOOP.txt", "rb")); }), printed_for_loop);
  EXPECT_EQ(contents, "<null>");
  EXPECT_EQ(printed_by([&] { contents = opened_contents(fopen_case_regular("LOOP.txt")); }), printed_for_loop);
  EXPECT_EQ(contents, "<null>");
}

TEST_F(FileNames, OpenOfARegularFileRefusesFifosDevicesAndFoldersWhateverTheirCase) {
  make_folder("gfx");
  write("gfx/res1.png", "res1");
  ASSERT_EQ(mkfifo(at("fifo.kvq").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(at("gfx/pipe.png").c_str(), 0600), 0);
  make_folder("Folder.ini");
  struct Case {
    const char* path;
    const char* contents;
    const char* printed;
  };
  const Case cases[] = {
      {"gfx/Res1.png", "res1",
       "fopen(\"gfx/Res1.png\", \"rb\") failed. Mode is rb\n"
       "internal error: relative pathname and non-matching case sensitivity\n"
       "can open(\"gfx/res1.png\", \"rb\");\n"},
      {"fifo.kvq", "<null>", ""},
      {"/dev/zero", "<null>", ""},
      {"Folder.ini", "<null>", ""},
      {"Fifo.kvq", "<null>",
       "fopen(\"Fifo.kvq\", \"rb\") failed. Mode is rb\n"
       "fopen_case - bailing out\n"},
      {"gfx/PIPE.png", "<null>",
       "fopen(\"gfx/PIPE.png\", \"rb\") failed. Mode is rb\n"
       "internal error: relative pathname and non-matching case sensitivity\n"
       "fopen_case - bailing out\n"},
      {"folder.INI", "<null>",
       "fopen(\"folder.INI\", \"rb\") failed. Mode is rb\n"
       "fopen_case - bailing out\n"},
  };
  alarm(10);  // an open that waits for a writer fails the test instead of hanging it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string contents;
    const std::string printed = printed_by([&] { contents = opened_contents(fopen_case_regular(c.path)); });
    EXPECT_EQ(contents, c.contents);
    EXPECT_EQ(printed, c.printed);
    // The exact name alone, never searched: none of these opens.
    EXPECT_EQ(opened_contents(fopen_regular(c.path)), "<null>");
  }
  EXPECT_EQ(opened_contents(fopen_regular("gfx/res1.png")), "res1");
  alarm(0);
}

// The open beneath them all, called on each kind of entry by itself: on a
// FIFO that no one writes to it answers at once (an open that waited for a
// writer would still be there when the FIFO's watch lets it go).
TEST_F(FileNames, TheOpenOfARegularFileAnswersAtOnceOnAFifoWithoutAWriter) {
  write("plain.txt", "plain");
  make_folder("folder.txt");
  UnwrittenFifo fifo(at("lonely.txt"), std::chrono::seconds(3));
  ASSERT_TRUE(fifo.made());
  struct Case {
    const char* path;
    const char* contents;
  };
  const Case cases[] = {
      {"lonely.txt", "<null>"}, {"plain.txt", "plain"}, {"folder.txt", "<null>"},
      {"/dev/null", "<null>"},  {"missing.txt", "<null>"}, {"lonely.txt", "<null>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // An open that waited for a writer is told by the FIFO's watch below,
    // not by a clock.
    FILE* file = fopen_regular_entry(c.path);
    EXPECT_EQ(opened_contents(file), c.contents);
  }
  EXPECT_FALSE(fifo.finish()) << "an open waited for a writer of the FIFO";
}

TEST_F(FileNames, OpenForWritingNeverSearches) {
  write("out.txt", "old");
  const std::string printed = printed_by([] {
    FILE* f = fopen_case("Out.txt", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("new", f);
    std::fclose(f);
  });
  EXPECT_EQ(printed, "");
  EXPECT_EQ(read("Out.txt"), "new");
  EXPECT_EQ(read("out.txt"), "old");
}

TEST_F(FileNames, ChannelRecordMeasuresAndOwnsItsFile) {
  write("ten.bin", "0123456789");
  FileChannel channel;
  EXPECT_TRUE(channel.open_read("ten.bin"));
  EXPECT_EQ(channel.size, 10);
  EXPECT_EQ(channel.position, 0);
  EXPECT_TRUE(channel.open_write("made.bin"));  // closes the first file
  EXPECT_EQ(channel.size, 0);
  EXPECT_TRUE(exists("made.bin"));
  channel.close();
  EXPECT_EQ(channel.file, nullptr);

  std::string printed = printed_by([&] { EXPECT_FALSE(channel.open_write("nodir/x.bin")); });
  EXPECT_EQ(printed, "can't write to file: nodir/x.bin\n");
  printed = printed_by([&] { EXPECT_FALSE(channel.open_read("missing.bin")); });
  EXPECT_EQ(channel.size, 0);
}

TEST_F(FileNames, ExistsAndSizeTellMissingAndEmptyApart) {
  write("empty.bin", "");
  write("ten.bin", "0123456789");
  struct Case {
    const char* name;
    Number exists, size;
  };
  const Case cases[] = {{"missing.bin", 0, 0}, {"empty.bin", 1, 0}, {"ten.bin", 1, 10}, {"TEN.BIN", 1, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    printed_by([&] {
      EXPECT_EQ(file_exists(c.name), c.exists);
      EXPECT_EQ(get_file_size(c.name), c.size);
    });
  }
}

// Every reader of a whole file and every query about one, on names that are
// FIFOs, a device or folders, exact and in other letter case: each answers
// as for a file that cannot be opened, at once, and never opens a FIFO.
TEST_F(FileNames, WholeFileReadersAndQueriesRefuseFifosDevicesAndFoldersWhateverTheirCase) {
  make_folder("gfx");
  make_folder("folder.txt");
  const WatchedFifos fifos({at("fifo.txt"), at("gfx/pipe.txt")});
  ASSERT_TRUE(fifos.made());
  const char* const names[] = {"fifo.txt",  "Fifo.txt",   "gfx/pipe.txt", "gfx/PIPE.txt",
                               "/dev/zero", "/dev/ZERO",  "folder.txt",   "FOLDER.TXT"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    alarm(5);  // a read that never ends fails the test instead of hanging it
    const int opened = fifos.opened();
    // Each answer is taken while the engine prints, and checked after.
    Number exists_answer = -1, size = -1, line_status = -1;
    int found = -1;
    int32_t sections = -1;
    BasicString line;
    theErrorCode = 0;
    printed_by([&] {
      exists_answer = file_exists(BasicString(name));
      size = get_file_size(BasicString(name));
      BasicString path("before");
      found = resolve_media_path(theMediaArchive, name, path);
      IniDocument ini;
      BasicString ini_name(name);
      ini.read_file(ini_name);
      sections = ini.sections.count;
      line_status = get_file_line(BasicString(name), 0, line);
      copy_file(BasicString(name), BasicString("copy.bin"));
    });
    EXPECT_EQ(exists_answer, 0.0);
    EXPECT_EQ(size, 0.0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(sections, 0);
    EXPECT_EQ(line_status, 3.0);
    EXPECT_STREQ(line.c_str(), "NO_FILE");
    EXPECT_EQ(theErrorCode, 3);
    EXPECT_FALSE(exists("copy.bin"));
    std::remove(at("copy.bin").c_str());
    EXPECT_EQ(fifos.opened(), opened) << "a FIFO was opened";
    alarm(0);
  }
  flush_line_file_cache();
}

TEST_F(FileNames, CopyReproducesFilesOfEveryBlockCount) {
  for (size_t length : {size_t(0), size_t(1), size_t(4096), size_t(10000)}) {
    SCOPED_TRACE(length);
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    write("source.bin", bytes);
    write("copy.bin", "old contents");
    copy_file("source.bin", "copy.bin");
    EXPECT_EQ(read("copy.bin"), bytes);
  }
  EXPECT_EQ(names_in("."), (std::vector<std::string>{"copy.bin", "source.bin"}));  // no temporary left
}

TEST_F(FileNames, CopyOntoItselfLeavesTheFileIntact) {
  const std::string bytes(9000, 'q');
  write("same.bin", bytes);
  copy_file("same.bin", "same.bin");
  EXPECT_EQ(read("same.bin"), bytes);
  copy_file("./same.bin", "same.bin");  // another spelling of the same name
  EXPECT_EQ(read("same.bin"), bytes);
}

TEST_F(FileNames, FailedCopiesCreateNothingAndKeepTheSource) {
  write("source.bin", "data");
  const std::string printed = printed_by([] { copy_file("source.bin", "nodir/copy.bin"); });
  EXPECT_EQ(printed, "can't write to file: nodir/copy.bin\n");
  EXPECT_EQ(read("source.bin"), "data");
  printed_by([] { copy_file("missing.bin", "copy.bin"); });
  EXPECT_FALSE(exists("copy.bin"));

  // A destination that is a folder cannot be replaced: reported, and the
  // folder keeps what it held.
  make_folder("folder");
  write("folder/inside.bin", "kept");
  EXPECT_EQ(printed_by([] { copy_file("source.bin", "folder"); }), "can't write to file: folder\n");
  EXPECT_EQ(read("folder/inside.bin"), "kept");
  EXPECT_EQ(names_in("."), (std::vector<std::string>{"folder", "source.bin"}));
}

// A copy whose write fails (a full file system) says so with the
// destination's name and keeps the old destination, with no temporary file
// beside it. Run in a child with a small tmpfs of its own (needs the right
// to mount).
TEST_F(FileNames, ACopyThatCannotBeWrittenSaysSoAndKeepsTheOldFile) {
  make_folder("small");
  const ChildEnd end = run_on_small_tmpfs(at("small"), 32 * 1024, [] {
    std::ofstream("copy.bin") << "old contents";
    std::ofstream("source.bin") << std::string(20000, 's');
    if (fill_file_system("filler") <= 0) return 10;
    const std::string printed = printed_by([] { copy_file("source.bin", "copy.bin"); });
    if (printed != "can't write to file: copy.bin\n") return 11;
    std::ifstream in("copy.bin", std::ios::binary);
    if (std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) != "old contents") return 12;
    int entries = 0;
    for (auto e = std::filesystem::directory_iterator("."); e != std::filesystem::directory_iterator(); ++e) ++entries;
    return entries == 3 ? 0 : 13;
  });
  if (end.exited_with(kCannotMount)) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root and mount)";
  EXPECT_TRUE(end.exited_with(0)) << end.text();
}

// A source past 4 GiB is copied whole, not as its length's low 32 bits: onto
// a small file system, the copy of a sparse source of 4 GiB and 10 bytes
// fills it and fails, and the old destination stays (a copy of 10 bytes would
// have replaced it).
TEST_F(FileNames, ASourcePastFourGibibytesIsCopiedWhole) {
  make_folder("small");
  const std::string source = at("large.bin");
  {
    std::ofstream("large.bin");
  }
  if (truncate(source.c_str(), (int64_t{4} << 30) + 10) != 0) GTEST_SKIP() << "no sparse file of 4 GiB here";
  const ChildEnd end = run_on_small_tmpfs(at("small"), 256 * 1024, [&] {
    std::ofstream("copy.bin") << "old contents";
    const std::string printed = printed_by([&] { copy_file(BasicString(source.c_str()), "copy.bin"); });
    if (printed != "can't write to file: copy.bin\n") return 11;
    std::ifstream in("copy.bin", std::ios::binary);
    if (std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) != "old contents") return 12;
    return 0;
  });
  std::remove(source.c_str());
  if (end.exited_with(kCannotMount)) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root and mount)";
  EXPECT_TRUE(end.exited_with(0)) << end.text();
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// The new file takes the old one's mode; a file without any write permission
// is never replaced (by its permission bits, so for root as well).
TEST_F(FileNames, CopyKeepsTheDestinationsModeAndLeavesAReadOnlyOne) {
  write("source.bin", "new contents");
  write("copy.bin", "old contents");
  ASSERT_EQ(chmod(at("copy.bin").c_str(), 0640), 0);
  EXPECT_EQ(printed_by([] { copy_file("source.bin", "copy.bin"); }), "");
  EXPECT_EQ(read("copy.bin"), "new contents");
  EXPECT_EQ(mode_of(at("copy.bin")), 0640u);

  write("kept.bin", "old contents");
  for (mode_t mode : {0444, 0400, 0000}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(chmod(at("kept.bin").c_str(), mode), 0);
    EXPECT_EQ(printed_by([] { copy_file("source.bin", "kept.bin"); }), "can't write to file: kept.bin\n");
    EXPECT_EQ(read("kept.bin"), "old contents");
    EXPECT_EQ(mode_of(at("kept.bin")), mode);
  }
  EXPECT_EQ(names_in("."), (std::vector<std::string>{"copy.bin", "kept.bin", "source.bin"}));  // no temporary left
}

// Runs `action` in a child as the user and group 65534; false when that
// could not be done.
template <typename Action>
bool run_as_other_user(Action action) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    action();
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// With two users (needs root): another user's file that the copier may not
// write is left as it is, even in a folder the copier may write; root's copy
// over another user's file keeps that owner, group and mode.
TEST_F(FileNames, CopyLeavesOtherUsersFilesTheirOwnerAndNeverReplacesWhatItCouldNotWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to set up two users";
  write("source.bin", "new contents");
  write("roots.bin", "old contents");
  ASSERT_EQ(chmod(at("roots.bin").c_str(), 0644), 0);
  ASSERT_EQ(chmod(root_.c_str(), 0777), 0);
  ASSERT_TRUE(run_as_other_user([] { copy_file("source.bin", "roots.bin"); }));
  EXPECT_EQ(read("roots.bin"), "old contents");
  struct stat st {};
  ASSERT_EQ(stat(at("roots.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  write("theirs.bin", "old contents");
  ASSERT_EQ(chown(at("theirs.bin").c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(at("theirs.bin").c_str(), 0640), 0);
  copy_file("source.bin", "theirs.bin");
  EXPECT_EQ(read("theirs.bin"), "new contents");
  ASSERT_EQ(stat(at("theirs.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(FileNames, DeleteReportsTheSystemResult) {
  write("gone.bin", "x");
  EXPECT_EQ(delete_file("gone.bin"), 0);
  EXPECT_FALSE(exists("gone.bin"));
  EXPECT_EQ(delete_file("gone.bin"), -1);
}

TEST_F(FileNames, DirectoriesAreChangedAndReportedWithATrailingSlash) {
  make_folder("game");
  const std::string real = std::filesystem::canonical(root_).string();
  EXPECT_EQ(change_directory("game"), 1.0);
  EXPECT_EQ(std::string(get_current_directory().c_str()), real + "/game/");
  EXPECT_EQ(change_directory("missing"), 0.0);
  EXPECT_EQ(change_directory("/"), 1.0);
  EXPECT_EQ(std::string(get_current_directory().c_str()), "/");

  // A working directory longer than 259 bytes is reported whole.
  std::string deep = real;
  for (int i = 0; i < 12; ++i) deep += "/" + std::string(30, char('a' + i));
  std::filesystem::create_directories(deep);
  ASSERT_EQ(chdir(deep.c_str()), 0);
  EXPECT_EQ(std::string(get_current_directory().c_str()), deep + "/");
}

TEST_F(FileNames, ForwardSlashesAndDirectoryTest) {
  BasicString path("a\\b\\c/d");
  to_forward_slashes(path);
  EXPECT_STREQ(path.c_str(), "a/b/c/d");
  make_folder("gfx");
  write("file.txt", "x");
  EXPECT_EQ(is_directory("gfx"), 1);
  EXPECT_EQ(is_directory("file.txt"), 0);
  EXPECT_EQ(is_directory("missing"), 0);
}

TEST(Wildcard, MatchesByTheStarQuestionMarkAndCaseRules) {
  struct Case {
    const char* pattern;
    const char* name;
    int matches;
  };
  const Case cases[] = {
      {"*.png", "card.PNG", 1}, {"a?c", "a.c", 0},  {"a?c", "abc", 1},     {"*", "", 1},
      {"", "", 1},              {"", "x", 0},       {"*a*b", "xaxxb", 1},  {"**.txt", "a.txt", 1},
      {"a*", "abc", 1},         {"*c", "abcabc", 1}, {"*ab", "aab", 1},    {"a*b*c", "aXbYc", 1},
      {"abc", "ab", 0},         {"ab", "abc", 0},   {"*.png", "a.pngx", 0}, {"?", "", 0},
      {"*?", ".", 0},           {"CARD*", "card1", 1}, {"*x*", "abc", 0}, {"a**", "a", 1},
      // Letter case is ignored over the whole of A-Z and a-z, ends included...
      {"Z", "z", 1},            {"z", "Z", 1},      {"A", "a", 1},         {"a", "A", 1},
      {"xYz", "XyZ", 1},
      // ...and nowhere beside them: the bytes 32 apart next to each range
      // ("@" and "`" before A and a, "[" and "{" after Z and z), and bytes
      // above ASCII, stay distinct.
      {"@", "`", 0},            {"`", "@", 0},      {"[", "{", 0},         {"{", "[", 0},
      {"@", "@", 1},            {"`", "`", 1},      {"[", "[", 1},         {"{", "{", 1},
      {"\xC1", "\xE1", 0},      {"*\xDA", "x\xFA", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(match_wildcard(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
  }
}

TEST_F(FileNames, ListingGivesDirectoriesFirstThenMatchingFiles) {
  write("a.png", "");
  write("b.txt", "");
  make_folder("gfx");
  StringArray result;
  EXPECT_EQ(list_files("*.png", result), 1 + 65536.0 * 3);
  ASSERT_EQ(result.size[0], 4);
  std::vector<std::string> folders;
  for (int i = 0; i < 3; ++i) folders.push_back(result.element_at(i)->c_str());
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (std::vector<std::string>{".", "..", "gfx"}));
  EXPECT_STREQ(result.element_at(3)->c_str(), "a.png");

  EXPECT_EQ(list_files("", result), 65536.0 * 3);  // the empty pattern matches no file
  EXPECT_EQ(result.size[0], 3);
  EXPECT_EQ(list_files("*", result), 2 + 65536.0 * 3);
}

}  // namespace
