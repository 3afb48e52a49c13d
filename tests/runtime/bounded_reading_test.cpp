// Whole files read in bounded memory: a line file and an INI file of 2 GiB
// without a line feed under a 1 GiB address space, a process file of the
// kernel that reads on and on, and an INI file read when memory cannot be
// had.
// Each runs in a child with an alarm behind it, so a reader that holds the
// file, reads for ever or throws fails the test by the child's end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "runtime/ini_file.h"
#include "runtime/line_file.h"
#include "runtime/line_reader.h"
#include "address_space.h"
#include "sanitizer.h"
#include "scratch_folder.h"

namespace {

bool under_emulator() { return std::getenv("ENGINE_TEST_LAUNCHER") != nullptr; }

// The most memory this process has had resident (VmHWM), in bytes.
int64_t peak_resident() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  int64_t kb = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atoll(line + 6);
  }
  std::fclose(status);
  return kb * 1024;
}

// In a child: ends it with status 1 and `why` when `ok` is false.
void require(bool ok, const std::string& why) {
  if (ok) return;
  std::fprintf(stderr, "%s\n", why.c_str());
  std::exit(1);
}

class BoundedReading : public ScratchFolder {
 protected:
  void TearDown() override {
    theIni.clear();
    theLineCache.dirty = 0;
    theLineCache.select_file(nullptr);
    ScratchFolder::TearDown();
  }

  // A file of `bytes` zero bytes that takes no room on the disk.
  void make_sparse(const std::string& name, int64_t bytes) {
    const int fd = open(at(name).c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(bytes)), 0);
    close(fd);
  }
};

// Beside what it keeps, the line loader holds a line of 1 KiB and its 64 KiB
// piece, the INI reader a line of 64 KiB (in a string of at most twice
// that): resident memory grows by under 1 MiB while either reads. Where the
// allocator or the emulator keep more of their own, 8 MiB: still far below
// what holding the file would take.
int64_t resident_growth_bound() { return address_space_limits_apply() ? int64_t{1} << 20 : int64_t{8} << 20; }

// In a child: reads the huge file as a line file, or as an INI file, under
// a 1 GiB address space when `limited`, after a first read of a small one.
// Ends the child: 0 when the read held no more than the bound.
[[noreturn]] void read_huge_file(bool as_ini, bool limited) {
  alarm(60);
  if (limited) limit_address_space(uint64_t{1} << 30);
  std::string printed;
  if (!as_ini) {
    BasicString warm;
    printed_by([&] { get_file_line("warm.txt", 0, warm); });
    const int64_t before = peak_resident();
    BasicString first;
    BasicString second;
    Number status = -1;
    printed = printed_by([&] {
      status = get_file_line("huge.txt", 0, first);
      get_file_line("huge.txt", 1, second);
    });
    const int64_t grown = peak_resident() - before;
    require(status == 0 && std::strcmp(first.c_str(), "NO_DATA") == 0, "line 0");
    require(std::strcmp(second.c_str(), "NO_DATA") == 0, "line 1");
    require(theLineCache.loaded_in_part == 1, "not marked as loaded in part");
    require(grown < resident_growth_bound(), "resident memory grew by " + std::to_string(grown));
  } else {
    IniDocument warm;
    BasicString warm_name("warm.txt");
    printed_by([&] { warm.read_file(warm_name); });
    const int64_t before = peak_resident();
    IniDocument doc;
    BasicString name("huge.txt");
    printed = printed_by([&] { doc.read_file(name); });
    const int64_t grown = peak_resident() - before;
    require(doc.sections.count == 0 && doc.read_in_part == 0, "the document");
    require(grown < resident_growth_bound(), "resident memory grew by " + std::to_string(grown));
  }
  require(printed.empty(), "printed: " + printed);
  std::exit(0);
}

TEST_F(BoundedReading, AHugeFileWithoutALineFeedIsReadInBoundedMemory) {
  // 2 GiB; under the sanitizers or the emulator, where every byte read costs
  // many times more, 256 MiB and 64 MiB.
  const int64_t bytes = under_emulator() ? int64_t{64} << 20 : kAddressSanitizer ? int64_t{256} << 20 : int64_t{2} << 30;
  make_sparse("huge.txt", bytes);
  ASSERT_EQ(static_cast<int64_t>(std::filesystem::file_size(at("huge.txt"))), bytes);
  // Read once before, so that the code and buffers of a read are resident
  // before the measure.
  write("warm.txt", std::string(70000, 'x') + "\nk=v\n");
  const bool limited = address_space_limits_apply();
  if (limited) {
    ASSERT_LT(address_space_now(), uint64_t{512} << 20) << "the test process is too large for the limit";
  }
  EXPECT_EXIT(read_huge_file(false, limited), testing::ExitedWithCode(0), "") << "line file";
  EXPECT_EXIT(read_huge_file(true, limited), testing::ExitedWithCode(0), "") << "INI file";
}

// A process's page map is a regular file that measures 0 and reads on for
// hundreds of gigabytes (8 bytes for every page of the address space): each
// reader stops after kUnmeasuredFileBytes. It takes only reads of whole
// entries at whole entries, so a reader that positions the stream at any
// byte fails on it.
TEST_F(BoundedReading, AProcessFileThatNeverEndsIsReadNoFurtherThanItsBound) {
  const char* map = "/proc/self/pagemap";
  const int fd = open(map, O_RDONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no page map to read here";
  char probe[8];
  const bool readable = ::read(fd, probe, sizeof probe) == static_cast<ssize_t>(sizeof probe);
  close(fd);
  if (!readable) GTEST_SKIP() << "the page map cannot be read here";
  ASSERT_EQ(std::filesystem::file_size(map), 0u);
  EXPECT_EXIT(
      {
        alarm(60);
        BasicString line;
        Number status = -1;
        printed_by([&] { status = get_file_line(map, 0, line); });
        require(status == 0, "the line file");
        require(theLineCache.loaded_in_part == 1, "not marked as loaded in part");
        IniDocument doc;
        BasicString name(map);
        printed_by([&] { doc.read_file(name); });
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// Passing over the rest of a cut line never positions the stream: read
// through a pipe, which cannot be positioned at all, the line after it comes
// whole.
TEST_F(BoundedReading, TheRestOfACutLineIsPassedOverWithoutPositioningTheStream) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string text = std::string(5000, 'a') + "\nsecond";
  ASSERT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(ends[1]);
  FileChannel channel;
  channel.file = fdopen(ends[0], "rb");
  ASSERT_NE(channel.file, nullptr);
  std::string line;
  int64_t left = kUnmeasuredFileBytes;
  bool cut = false;
  ASSERT_TRUE(read_text_line(channel, line, 1024, left, cut));
  EXPECT_EQ(line, std::string(1024, 'a'));
  EXPECT_TRUE(cut);
  ASSERT_TRUE(read_text_line(channel, line, 1024, left, cut));
  EXPECT_EQ(line, "second");
  EXPECT_FALSE(cut);
  EXPECT_EQ(channel.position, static_cast<int32_t>(text.size()));
  EXPECT_EQ(left, kUnmeasuredFileBytes - static_cast<int64_t>(text.size()));
}

// In a child: takes all the memory the heap can give but some blocks of
// 4 KiB apart from each other, enough for the open and the first lines, not
// for a line of 60,000 bytes, and reads tight.ini. Ends the child: 0 when the read failed
// as for a missing file.
[[noreturn]] void read_without_memory() {
  alarm(60);
  std::printf("ready\n");  // standard output's buffer is made now
  testing::internal::CaptureStdout();
  limit_address_space(address_space_now() + (uint64_t{64} << 20));
  // The blocks of each size, in the order taken.
  struct Held {
    Held* next;
  };
  Held* held[4] = {};
  const size_t sizes[4] = {size_t{1} << 20, size_t{64} << 10, size_t{4} << 10, 32};
  for (int i = 0; i < 4; ++i) {
    while (void* block = std::malloc(sizes[i])) held[i] = new (block) Held{held[i]};
  }
  // Every other block of 4 KiB back: none lies next to another.
  Held* kept = nullptr;
  for (int n = 0; held[2] != nullptr; ++n) {
    Held* next = held[2]->next;
    if (n % 2 == 0) {
      std::free(held[2]);
    } else {
      held[2]->next = kept;
      kept = held[2];
    }
    held[2] = next;
  }
  held[2] = kept;
  IniDocument doc;
  BasicString name("tight.ini");
  doc.read_file(name);
  for (Held* list : held) {
    while (list != nullptr) {
      Held* next = list->next;
      std::free(list);
      list = next;
    }
  }
  const std::string printed = testing::internal::GetCapturedStdout();
  require(printed == "# malloc error\ntight.ini\n", "printed: " + printed);
  require(doc.sections.count == 0 && doc.read_in_part == 1, "the document");
  require(std::strcmp(doc.file_name.c_str(), "tight.ini") == 0, "the name");
  doc.put_value("s", "k", "changed");
  const std::string refused = printed_by([&] { doc.write_file(); });
  require(refused == "can't write to file: tight.ini\n", "writing printed: " + refused);
  std::fprintf(stderr, "read and refused\n");
  std::exit(0);
}

// Memory runs out while a line is read: the document is empty and named, as
// for a missing file, with a message, and the file is never written over.
TEST_F(BoundedReading, AnIniReadWithoutMemoryFailsAsAMissingFile) {
  if (!address_space_limits_apply()) GTEST_SKIP() << "no address-space limit applies to the program here";
  const std::string text = "[s]\nk=v\nlong=" + std::string(60000, 'x') + "\n";
  write("tight.ini", text);
  EXPECT_EXIT(read_without_memory(), testing::ExitedWithCode(0), "read and refused");
  EXPECT_EQ(read("tight.ini"), text);
}

}  // namespace
