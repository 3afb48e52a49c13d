#include "runtime/line_file.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/runtime_error.h"
#include "scratch_folder.h"

namespace {

class LineFiles : public ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    theErrorCode = 0;
  }
  void TearDown() override {
    // Forget the cache without writing it: nothing of one test is written later.
    theLineCache.dirty = 0;
    theLineCache.select_file(nullptr);
    ScratchFolder::TearDown();
  }

  // Line n of the file as get_file_line gives it, with its status.
  std::pair<std::string, Number> line_of(const char* name, Number n) {
    BasicString out("unset");
    Number status = -1;
    printed_by([&] { status = get_file_line(BasicString(name), n, out); });
    return {out.c_str(), status};
  }

  // Writes the cache back by selecting another file.
  void write_back() {
    printed_by([] { flush_line_file_cache(); });
  }
};

using Line = std::pair<std::string, Number>;

TEST_F(LineFiles, ReadsLinesByNumber) {
  write("three.txt", "first\r\nsecond \t\nthird  ");
  struct Case {
    Number n;
    Line expected;
  };
  const Case cases[] = {
      {0, {"first", 0}},        {1, {"second ", 0}},  // the trailing tab goes, the blank stays
      {2, {"third  ", 0}},      {2.9, {"third  ", 0}},  // trailing blanks stay; truncated
      {5, {"NO_DATA", 0}},      {255, {"NO_DATA", 0}},
      {256, {"NO_DATA", 7}},    {-1, {"NO_DATA", 7}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(line_of("three.txt", c.n), c.expected) << c.n;
  }
  EXPECT_EQ(theErrorCode, 7);  // stored, and the program goes on

  Number value = -1;
  write("numbers.txt", "2.5\nabc\n");
  get_file_line_number("numbers.txt", 0, value);
  EXPECT_EQ(value, 2.5);
  get_file_line_number("numbers.txt", 1, value);
  EXPECT_EQ(value, 0);
}

TEST_F(LineFiles, AMissingFileIsReportedAndMadeByPuts) {
  EXPECT_EQ(line_of("new.txt", 0), Line("NO_FILE", 3));
  EXPECT_EQ(theErrorCode, 3);
  printed_by([] { put_file_line("new.txt", 3, "fourth"); });
  put_file_line_number("new.txt", 1, 2.5);
  put_file_line_number("new.txt", 0, 3);
  write_back();
  EXPECT_EQ(read("new.txt"), "3\r\n2.5\r\n\r\nfourth\r\n");
}

TEST_F(LineFiles, WritesBackOnlyWhenAnotherFileIsSelected) {
  write("ten.txt", "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n");
  write("other.txt", "other\n");
  put_file_line("ten.txt", 20, "twenty");
  EXPECT_EQ(line_of("ten.txt", 20), Line("twenty", 0));
  EXPECT_EQ(read("ten.txt"), "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n");  // not yet
  EXPECT_EQ(line_of("other.txt", 0), Line("other", 0));
  std::string expected;
  for (int i = 0; i < 10; ++i) expected += std::to_string(i) + "\r\n";
  for (int i = 10; i < 20; ++i) expected += "\r\n";  // lines 10 to 19 empty
  EXPECT_EQ(read("ten.txt"), expected + "twenty\r\n");
  EXPECT_EQ(read("other.txt"), "other\n");  // clean: never written
}

TEST_F(LineFiles, TheSameNameUsesTheCacheAndCaseMakesAnotherName) {
  write("data.txt", "old\n");
  EXPECT_EQ(line_of("data.txt", 0), Line("old", 0));
  write("data.txt", "new\n");
  EXPECT_EQ(line_of("data.txt", 0), Line("old", 0));  // not reloaded
  EXPECT_EQ(line_of("DATA.TXT", 0), Line("new", 0));  // another entry; the file is found all the same
  EXPECT_STREQ(theLineCache.file_name, "DATA.TXT");
  EXPECT_EQ(line_of("data.txt", 0), Line("new", 0));
}

TEST_F(LineFiles, EmptyFilesAndUnterminatedLastLines) {
  write("empty.txt", "");
  EXPECT_EQ(line_of("empty.txt", 0), Line("NO_DATA", 0));
  put_file_line("empty.txt", 0, "one");
  write_back();
  EXPECT_EQ(read("empty.txt"), "one\r\n");

  // A last line without a line end is kept by a write-back, whatever its length.
  for (size_t length : {size_t(5), size_t(64), size_t(128)}) {
    const std::string last(length, 'z');
    write("tail.txt", "a\n" + last);
    put_file_line("tail.txt", 0, "A");
    write_back();
    EXPECT_EQ(read("tail.txt"), "A\r\n" + last + "\r\n") << length;
  }
}

TEST_F(LineFiles, FilesThatDoNotFitAreNeverWrittenBack) {
  std::string many;
  for (int i = 0; i < 300; ++i) many += std::to_string(i) + "\n";
  const std::string wide = "a\n" + std::string(2000, 'w') + "\nc\n";
  const std::string nul = std::string("a\nb\0hidden\n", 11);
  struct Case {
    const char* what;
    std::string contents;
    int line;
    const char* expected;
  };
  const Case cases[] = {
      {"more than 256 lines", many, 255, "255"},
      {"a line longer than 1023 bytes", wide, 2, "c"},
      {"a NUL inside a line", nul, 1, "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("big.txt", c.contents);
    EXPECT_EQ(line_of("big.txt", c.line), Line(c.expected, 0));  // still readable
    put_file_line("big.txt", 0, "changed");
    const std::string printed = printed_by([] { flush_line_file_cache(); });
    EXPECT_EQ(printed, "can't write to file: big.txt\n");
    EXPECT_EQ(read("big.txt"), c.contents);
  }
  EXPECT_EQ(names_in("."), std::vector<std::string>{"big.txt"});

  // A file that cannot be read whole (a folder here) stores error 3.
  make_folder("folder.txt");
  EXPECT_EQ(line_of("folder.txt", 0), Line("NO_FILE", 3));
}

// In a child: loads data.txt while no descriptor is left, then puts a line
// and writes the cache back with descriptors to spare. Ends the child: 0
// when the file was never written over.
[[noreturn]] void load_without_descriptors() {
  alarm(60);
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) std::exit(2);
  limit.rlim_cur = 64;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) std::exit(2);
  std::vector<int> taken;
  for (int fd; (fd = dup(0)) >= 0;) taken.push_back(fd);
  BasicString line;
  const Number status = get_file_line("data.txt", 0, line);
  for (int fd : taken) close(fd);
  if (status != 3 || std::strcmp(line.c_str(), "NO_FILE") != 0 || theLineCache.loaded_in_part != 1) {
    std::fprintf(stderr, "status %g, line %s, loaded in part %d\n", status, line.c_str(), theLineCache.loaded_in_part);
    std::exit(1);
  }
  put_file_line("data.txt", 0, "changed");
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  flush_line_file_cache();
  const std::string printed = testing::internal::GetCapturedStdout();
  if (printed != "can't write to file: data.txt\n") {
    std::fprintf(stderr, "printed: %s\n", printed.c_str());
    std::exit(1);
  }
  std::exit(0);
}

TEST_F(LineFiles, AFileThatCouldNotBeOpenedIsNeverWrittenBack) {
  write("data.txt", "one\ntwo\n");
  EXPECT_EXIT(load_without_descriptors(), testing::ExitedWithCode(0), "");
  EXPECT_EQ(read("data.txt"), "one\ntwo\n");
  // A file that is not there is made by a put, as before.
  EXPECT_EQ(line_of("fresh.txt", 0), Line("NO_FILE", 3));
  EXPECT_EQ(theLineCache.loaded_in_part, 0);
  put_file_line("fresh.txt", 1, "b");
  write_back();
  EXPECT_EQ(read("fresh.txt"), "\r\nb\r\n");
}

// The first 1,023 bytes of a line are kept; the rest of a longer one is
// passed over to its line feed, so the next line is the file's next line.
TEST_F(LineFiles, ALongLineKeepsItsFirstBytesAndTheNextLineFollows) {
  const std::string most(1023, 'a');
  struct Case {
    const char* what;
    std::string line;
    bool in_part;
  };
  const Case cases[] = {
      {"1,023 bytes", most, false},
      {"1,023 bytes and a carriage return", most + "\r", false},
      {"1,024 bytes", most + "b", true},
      {"1,024 bytes and a carriage return", most + "b\r", true},
      {"1,025 bytes", most + "bc", true},
      {"1,023 bytes, a carriage return and more", most + "\rb", true},
      {"64 KiB and one", most + std::string((64 << 10) + 1 - 1023, 'b'), true},
      {"5 MB", most + std::string((5 << 20) - 1023, 'b'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("long.txt", c.line + "\nsecond\n");
    const Line first = line_of("long.txt", 0);
    EXPECT_EQ(first.first.size(), 1023u);
    EXPECT_EQ(first, Line(most, 0));
    EXPECT_EQ(line_of("long.txt", 1), Line("second", 0));
    EXPECT_EQ(line_of("long.txt", 2), Line("NO_DATA", 0));
    EXPECT_EQ(theLineCache.loaded_in_part, c.in_part ? 1 : 0);
    EXPECT_EQ(theLineCache.last_line, 1);
    theLineCache.select_file(nullptr);
  }
  // A long last line without a line feed.
  write("long.txt", "first\n" + most + std::string(5 << 20, 'b'));
  EXPECT_EQ(line_of("long.txt", 1), Line(most, 0));
  EXPECT_EQ(theLineCache.loaded_in_part, 1);
  EXPECT_EQ(theLineCache.last_line, 1);
}

// A file whose length measures 0, as the kernel's process files do, is read
// to its end: here this thread's name.
TEST_F(LineFiles, AFileThatMeasuresZeroIsReadToItsEnd) {
  const char* comm = "/proc/thread-self/comm";
  ASSERT_EQ(std::filesystem::file_size(comm), 0u);
  char old_name[16] = {};
  ASSERT_EQ(prctl(PR_GET_NAME, old_name), 0);
  ASSERT_EQ(prctl(PR_SET_NAME, "k=v line"), 0);
  const Line first = line_of(comm, 0);
  const Line second = line_of(comm, 1);
  const bool in_part = theLineCache.loaded_in_part != 0;
  prctl(PR_SET_NAME, old_name);
  EXPECT_EQ(first, Line("k=v line", 0));
  EXPECT_EQ(second, Line("NO_DATA", 0));
  EXPECT_FALSE(in_part);
}

TEST_F(LineFiles, RefusesTextsAndNamesTooLongForTheCache) {
  write("f.txt", "keep\n");
  EXPECT_EQ(put_file_line("f.txt", 0, std::string(1024, 'x').c_str()), 7.0);
  EXPECT_EQ(theErrorCode, 7);
  EXPECT_EQ(put_file_line("f.txt", 0, std::string(1023, 'x').c_str()), 0.0);
  EXPECT_EQ(line_of("f.txt", 0), Line(std::string(1023, 'x'), 0));
  EXPECT_EQ(put_file_line("f.txt", 256, "x"), 7.0);
  write_back();
  EXPECT_EQ(read("f.txt"), std::string(1023, 'x') + "\r\n");

  theErrorCode = 0;
  const std::string long_name(1100, 'n');
  EXPECT_EQ(line_of(long_name.c_str(), 0), Line("NO_FILE", 3));
  EXPECT_STREQ(theLineCache.file_name, "");
}

TEST_F(LineFiles, WritesBackWhereTheFileWasSelected) {
  make_folder("elsewhere");
  write("f.txt", "a\n");
  put_file_line("f.txt", 1, "b");
  ASSERT_EQ(chdir("elsewhere"), 0);
  write_back();
  EXPECT_EQ(read("f.txt"), "a\r\nb\r\n");
  EXPECT_FALSE(exists("elsewhere/f.txt"));
}

TEST_F(LineFiles, AFailedWriteBackIsReportedAndClearsTheCache) {
  printed_by([] { put_file_line("nodir/f.txt", 0, "x"); });
  EXPECT_EQ(printed_by([] { flush_line_file_cache(); }), "can't write to file: nodir/f.txt\n");
  EXPECT_STREQ(theLineCache.file_name, "");
  EXPECT_EQ(theLineCache.dirty, 0);
}

}  // namespace

#include "archive_writer.h"
#include "runtime/packed_archive.h"

namespace {

class LineFilesFromAnArchive : public LineFiles {
 protected:
  void SetUp() override {
    LineFiles::SetUp();
    std::vector<ArchiveEntry> entries = {{"DATA.TXT", pack_block("packed\r\n")}};
    write("pack.sbx", build_archive(entries, false));
    theMediaArchive = create_packed_archive();
    theSpareArchive = create_packed_archive();
    set_archive_paths(BasicString(at("pack.sbx").c_str()), BasicString(""));
  }
  void TearDown() override {
    LineFiles::TearDown();
    release_packed_archives();
    set_temporary_folder("/tmp/");
  }
};

// An entry the archive holds but could not give is loaded in part, so that a
// put and a write-back never make a file of that name over it; a name the
// archive does not hold is made by the write-back, as before.
TEST_F(LineFilesFromAnArchive, AnEntryThatCouldNotBeGivenIsNeverWrittenBack) {
  const struct {
    const char* what;
    std::string folder;
  } cases[] = {
      {"a missing temporary folder", at("none")},
      {"a temporary path too long", at(std::string(250, 't'))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    set_temporary_folder(c.folder.c_str());
    EXPECT_EQ(line_of("data.txt", 0), Line("NO_FILE", 3));
    EXPECT_EQ(theLineCache.loaded_in_part, 1);
    printed_by([] { put_file_line("data.txt", 1, "mine"); });
    EXPECT_EQ(printed_by([] { flush_line_file_cache(); }), "can't write to file: data.txt\n");
    EXPECT_FALSE(exists("data.txt"));
  }
  make_folder("tmp");
  set_temporary_folder(at("tmp").c_str());
  EXPECT_EQ(line_of("data.txt", 0), Line("packed", 0));
  EXPECT_EQ(theLineCache.loaded_in_part, 0);
  EXPECT_EQ(line_of("other.txt", 0), Line("NO_FILE", 3));
  EXPECT_EQ(theLineCache.loaded_in_part, 0);
  printed_by([] { put_file_line("other.txt", 0, "v"); });
  write_back();
  EXPECT_EQ(read("other.txt"), "v\r\n");
}

// In a child: loads `asked` while no descriptor is left, then puts a line and
// writes the cache back with descriptors to spare. Ends the child: 0 when
// the file was loaded in part and the write-back refused.
[[noreturn]] void load_as_without_descriptors(const char* asked) {
  alarm(60);
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) std::exit(2);
  limit.rlim_cur = 64;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) std::exit(2);
  std::vector<int> taken;
  for (int fd; (fd = dup(0)) >= 0;) taken.push_back(fd);
  BasicString line;
  const Number status = get_file_line(asked, 0, line);
  for (int fd : taken) close(fd);
  testing::internal::GetCapturedStdout();
  if (status != 3 || theLineCache.loaded_in_part != 1) {
    std::fprintf(stderr, "status %g, loaded in part %d\n", status, theLineCache.loaded_in_part);
    std::exit(1);
  }
  put_file_line(asked, 0, "changed");
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  flush_line_file_cache();
  const std::string printed = testing::internal::GetCapturedStdout();
  if (printed != "can't write to file: " + std::string(asked) + "\n") {
    std::fprintf(stderr, "printed: %s\n", printed.c_str());
    std::exit(1);
  }
  std::exit(0);
}

}  // namespace

// A name whose file lies in another letter case and does not open is loaded
// in part: when the folder cannot be listed to tell (no descriptor left), and
// when it can (an entry that does not open: a link in a loop).
TEST_F(LineFiles, AFileInAnotherCaseThatDidNotOpenIsNeverWrittenBack) {
  write("DATA.TXT", "one\ntwo\n");
  EXPECT_EXIT(load_as_without_descriptors("data.txt"), testing::ExitedWithCode(0), "");
  EXPECT_EQ(names_in("."), std::vector<std::string>{"DATA.TXT"});
  EXPECT_EQ(read("DATA.TXT"), "one\ntwo\n");

  make_folder("sub");
  ASSERT_EQ(symlink("LOOP.TXT", at("sub/LOOP.TXT").c_str()), 0);
  EXPECT_EQ(line_of("sub/loop.txt", 0), Line("NO_FILE", 3));
  EXPECT_EQ(theLineCache.loaded_in_part, 1);
  printed_by([] { put_file_line("sub/loop.txt", 0, "x"); });
  EXPECT_EQ(printed_by([] { flush_line_file_cache(); }), "can't write to file: sub/loop.txt\n");
  EXPECT_EQ(names_in("sub"), std::vector<std::string>{"LOOP.TXT"});
  // A name that nothing in its folder matches is made, as before.
  EXPECT_EQ(line_of("sub/fresh.txt", 0), Line("NO_FILE", 3));
  EXPECT_EQ(theLineCache.loaded_in_part, 0);
  printed_by([] { put_file_line("sub/fresh.txt", 0, "x"); });
  write_back();
  EXPECT_EQ(read("sub/fresh.txt"), "x\r\n");
}
