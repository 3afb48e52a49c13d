// Loads and the program's end with memory taken all but a small reserve, each
// in a child under an address-space limit: an INI or line file read ends
// whole or as a missing file ("# malloc error" and the name), never by a
// signal or a runtime error, and the program's end never throws.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>

#include "address_space.h"
#include "runtime/file_names.h"
#include "runtime/ini_file.h"
#include "runtime/line_file.h"
#include "runtime/runtime_error.h"
#include "scratch_folder.h"

namespace {

constexpr int kWhole = 20;    // read as it would be with memory to spare
constexpr int kMissing = 21;  // read as a missing file

// The blocks that take the memory: kept in static storage, which the taking
// itself does not need.
constexpr int kMaxBlocks = 1 << 16;
void* theBlocks[kMaxBlocks];
size_t theBlockSizes[kMaxBlocks];
int theBlockCount = 0;

// Limits the child's address space, takes every block the allocator still
// gives (from 1 MiB down to 16 bytes), then gives back every block of at
// most `reserve` bytes: about twice that is free again, in blocks of each
// size up to it.
void take_memory_but(size_t reserve) {
  limit_address_space(address_space_now() + (uint64_t{16} << 20));
  for (size_t size = size_t{1} << 20; size >= 16; size /= 2) {
    while (theBlockCount < kMaxBlocks) {
      void* block = std::malloc(size);
      if (block == nullptr) break;
      theBlocks[theBlockCount] = block;
      theBlockSizes[theBlockCount++] = size;
    }
  }
  for (int i = 0; i < theBlockCount; ++i) {
    if (theBlockSizes[i] > reserve) continue;
    std::free(theBlocks[i]);
    theBlocks[i] = nullptr;
  }
}

void give_memory_back() {
  while (theBlockCount > 0) std::free(theBlocks[--theBlockCount]);  // free(nullptr) does nothing
  limit_address_space(RLIM_INFINITY);
}

// Standard output goes to `file` through a buffer of static storage, so that
// printing takes no memory.
char theOutputBuffer[1 << 16];
void print_into(const char* file) {
  const int fd = open(file, O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0 || dup2(fd, 1) < 0) std::_Exit(2);
  close(fd);
  std::setvbuf(stdout, theOutputBuffer, _IOFBF, sizeof theOutputBuffer);
}

std::string contents(const char* file) {
  std::string text;
  if (FILE* in = std::fopen(file, "rb")) {
    char bytes[4096];
    for (size_t n; (n = std::fread(bytes, 1, sizeof bytes, in)) > 0;) text.append(bytes, n);
    std::fclose(in);
  }
  return text;
}

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  std::_Exit(1);
}

enum class Reader { kIni, kLines };

// In a child: reads `name` with `reserve` bytes of memory left. Ends it with
// kWhole, kMissing, or 1 and the reason.
[[noreturn]] void read_with_reserve(Reader reader, const char* name, bool present, size_t reserve) {
  alarm(60);
  print_into("printed.txt");
  BasicString out;
  out.reserve(64);  // the program's own string, made before the shortage
  IniDocument doc;
  BasicString asked(name);
  take_memory_but(reserve);
  Number status = 0;
  if (reader == Reader::kIni) {
    doc.read_file(asked);
  } else {
    status = get_file_line(name, 1, out);
  }
  give_memory_back();
  std::fflush(stdout);
  const std::string printed = contents("printed.txt");
  const bool message = printed.find("# malloc error\n" + std::string(name) + "\n") != std::string::npos;
  const bool in_part = reader == Reader::kIni ? doc.read_in_part == 1 : theLineCache.loaded_in_part == 1;
  const bool read = reader == Reader::kIni ? std::strcmp(doc.get_value("s", "k").c_str(), "v") == 0
                                           : status == 0 && std::strcmp(out.c_str(), "k=v") == 0;
  if (printed.find("shutdown") != std::string::npos) fail("the program ended: " + printed);
  if (read) {
    if (!present || message || in_part) fail("read, yet: " + printed);
    std::_Exit(kWhole);
  }
  const bool empty = reader == Reader::kIni ? doc.sections.count == 0 : status == 3 && std::strcmp(out.c_str(), "NO_FILE") == 0;
  if (!empty) fail("neither read nor missing: " + printed);
  // What could not be read for memory is never written over.
  if ((message || present) && !in_part) fail("not read in part: " + printed);
  if (!present && !message && !in_part) std::_Exit(kWhole);  // missing, as with memory to spare
  std::_Exit(kMissing);
}

class ExhaustedMemory : public ScratchFolder {};

// Runs `child(reserve)` in a child for each reserve, from the least: each
// ends kWhole or kMissing (never by a signal, an exception or another
// status), none with no memory at all is whole, and the largest is. `done`
// names what came whole, for the messages.
template <typename Child>
void expect_whole_or_missing(std::initializer_list<size_t> reserves, const char* done, Child child) {
  int last = 0;
  for (const size_t reserve : reserves) {
    std::fflush(stdout);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      try {
        child(reserve);
      } catch (...) {
        fail("an exception left it");
      }
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << " with " << reserve << " bytes left";
    last = WEXITSTATUS(status);
    ASSERT_TRUE(last == kWhole || last == kMissing) << "status " << last << " with " << reserve << " bytes left";
    if (reserve == 0) {
      EXPECT_EQ(last, kMissing) << done << " with no memory at all";
    }
  }
  EXPECT_EQ(last, kWhole) << "not " << done << " with the largest reserve";
}

// Each reader, for a long missing name and for a present file, from no
// memory at all to enough for the whole read.
TEST_F(ExhaustedMemory, ReadsEndWholeOrAsAMissingFile) {
  if (!address_space_limits_apply()) GTEST_SKIP() << "no address-space limit applies to the program here";
  write("present.ini", "[s]\nk=v\n");
  const struct {
    const char* what;
    Reader reader;
    const char* name;
    bool present;
  } cases[] = {
      {"an INI file of a long missing name", Reader::kIni, "a-settings-file-that-is-not-there.ini", false},
      {"a present INI file", Reader::kIni, "present.ini", true},
      {"a line file of a long missing name", Reader::kLines, "a-line-file-that-is-not-there.txt", false},
      {"a present line file", Reader::kLines, "present.ini", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_whole_or_missing({0, 16, 32, 64, 128, 256, 512, 1 << 10, 4 << 10, 16 << 10, 64 << 10, 256 << 10, 1 << 20},
                            "read", [&](size_t reserve) { read_with_reserve(c.reader, c.name, c.present, reserve); });
  }
  EXPECT_FALSE(exists("a-settings-file-that-is-not-there.ini"));
  EXPECT_FALSE(exists("a-line-file-that-is-not-there.txt"));
}

// A release that needs a block of its own, as the engine's may.
void allocating_release() {
  std::puts("shutdown");
  const BasicString text("a text the release makes");
  std::puts(text.c_str());
}

// In a child: ends the program by a runtime error while a file's reader holds
// its memory and `reserve` bytes are left. The end prints "exit" last.
[[noreturn]] void end_with_reserve(size_t reserve, bool allocating) {
  alarm(60);
  print_into("printed.txt");
  if (allocating) set_shutdown_handler(allocating_release);
  take_memory_but(reserve);
  const FileContentsMemory reading;
  raise_runtime_error(kErrorArrayIndex);
}

TEST_F(ExhaustedMemory, TheProgramsEndNeverThrows) {
  if (!address_space_limits_apply()) GTEST_SKIP() << "no address-space limit applies to the program here";
  write("game", "");  // what "_" names: the program's folder is this one
  make_folder("elsewhere");
  const std::string program = at("game");
  const size_t reserves[] = {0, 32, 64, 128, 256, 512, 1024, 4096, 16384};
  for (int run = 0; run < 2 * static_cast<int>(std::size(reserves)); ++run) {
    const bool allocating = run % 2 == 1;
    const size_t reserve = reserves[run / 2];
    SCOPED_TRACE(std::to_string(reserve) + " bytes left" + (allocating ? ", a release that allocates" : ""));
    std::fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setenv("_", program.c_str(), 1);
      if (chdir("elsewhere") != 0) std::_Exit(2);
      try {
        end_with_reserve(reserve, allocating);
      } catch (...) {
        fail("an exception left the program's end");
      }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string printed = read("elsewhere/printed.txt");
    ASSERT_GE(printed.size(), 5u) << printed;
    EXPECT_EQ(printed.substr(printed.size() - 5), "exit\n") << printed;
    EXPECT_EQ(printed.find("shutdown"), 0u) << printed;
  }
}

// In a child: writes back a changed document of a 1 MB value with `reserve`
// bytes of memory left. Ends it with kWhole (written) or kMissing (not
// written, said so, the old file as it was), or 1 and the reason.
[[noreturn]] void write_with_reserve(size_t reserve) {
  alarm(60);
  print_into("printed.txt");
  IniDocument doc;
  BasicString name("doc.ini");
  doc.read_file(name);
  doc.put_value("s", "k", std::string(1 << 20, 'w').c_str());
  take_memory_but(reserve);
  doc.write_file();
  give_memory_back();
  std::fflush(stdout);
  const std::string printed = contents("printed.txt");
  const std::string now = contents("doc.ini");
  if (printed.find("shutdown") != std::string::npos) fail("the program ended: " + printed);
  if (now.size() > (1u << 20) && printed.empty()) std::_Exit(kWhole);
  if (now != "[s]\nk=v\n") fail("the old file was not kept: " + printed);
  if (printed != "can't write to file: doc.ini\n") fail("printed: " + printed);
  std::_Exit(kMissing);
}

// A document's write-back, from no memory at all to enough for its text:
// written whole, or not written and said so; never a signal or the end of
// the program.
TEST_F(ExhaustedMemory, AWriteBackEndsWholeOrSaysItCouldNotWrite) {
  if (!address_space_limits_apply()) GTEST_SKIP() << "no address-space limit applies to the program here";
  expect_whole_or_missing({0, 64, 1 << 10, 64 << 10, 1 << 20, 4 << 20}, "written", [&](size_t reserve) {
    write("doc.ini", "[s]\nk=v\n");
    write_with_reserve(reserve);
  });
}

// A copy with no memory left at all, to a name long enough that the
// replacement's names need memory: the old destination stays and the copy
// says so, never a signal.
TEST_F(ExhaustedMemory, ACopyWithNoMemoryLeftKeepsTheOldFile) {
  if (!address_space_limits_apply()) GTEST_SKIP() << "no address-space limit applies to the program here";
  write("source.bin", "new contents");
  write("a-destination-of-a-long-name.bin", "old contents");
  std::fflush(stdout);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(60);
    print_into("printed.txt");
    const BasicString source("source.bin");
    const BasicString destination("a-destination-of-a-long-name.bin");
    take_memory_but(0);
    try {
      copy_file(source, destination);
    } catch (...) {
      fail("an exception left the copy");
    }
    give_memory_back();
    std::fflush(stdout);
    std::_Exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read("a-destination-of-a-long-name.bin"), "old contents");
  EXPECT_EQ(read("printed.txt"), "can't write to file: a-destination-of-a-long-name.bin\n");
}

}  // namespace
