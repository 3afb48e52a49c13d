#include "runtime/ini_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "runtime/line_reader.h"
#include "runtime/packed_archive.h"
#include "growing_file.h"
#include "sanitizer.h"
#include "scratch_folder.h"

namespace {

class IniFiles : public ScratchFolder {
 protected:
  void TearDown() override {
    theIni.clear();  // nothing of one test is written by another's exit
    release_packed_archives();
    set_temporary_folder("/tmp/");
    ScratchFolder::TearDown();
  }

  // Reads the text as a file and gives the document's written form.
  std::string read_back(const std::string& text) {
    write("in.ini", text);
    IniDocument doc;
    BasicString name("in.ini");
    printed_by([&] { doc.read_file(name); });
    return doc.written_text().c_str();
  }
};

TEST_F(IniFiles, ReadsSectionsKeysAndValuesByTheTextRules) {
  struct Case {
    const char* what;
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"comments, blanks, empty values", ";note\r\n[Video]\r\nwidth = 320  \r\ndepth=\r\n", "[Video]\r\nwidth=320  \r\n"},
      {"sections without keys are dropped", "[Audio]\n[Video]\nw=1\n", "[Video]\r\nw=1\r\n"},
      {"keys before the first header", "a=1\n[S]\nb=2", "[]\r\na=1\r\n[S]\r\nb=2\r\n"},
      {"header words", "[ Main ]\nx=1\n[a b]\ny=2\n[Tail]junk\nz=3\n", "[Main]\r\nx=1\r\n[a]\r\ny=2\r\n[Tail]junk]\r\nz=3\r\n"},
      {"an empty header names the section \"\"", "[Main]\nx=1\n[]\ny=2\n", "[Main]\r\nx=1\r\n[]\r\ny=2\r\n"},
      {"a header without a word keeps the name", "[Main]\nx=1\n[\ny=2\n", "[Main]\r\nx=1\r\n[Main]\r\ny=2\r\n"},
      {"key and value spacing", "  \t key \t =  \t v a l \t\r\n", "[]\r\nkey=v a l \r\n"},
      {"lines without = and a line starting with =", "[S]\nnothing here\nkey value=x\n=empty key\n",
       "[S]\r\n=empty key\r\n"},
      {"duplicates are kept in order", "[S]\nk=1\nk=2\n[s]\nk=3\n", "[S]\r\nk=1\r\nk=2\r\n[s]\r\nk=3\r\n"},
      {"unterminated line of a multiple of 64 bytes", "[S]\nk=" + std::string(62, 'v'),
       "[S]\r\nk=" + std::string(62, 'v') + "\r\n"},
      {"lines longer than 1024 bytes are read whole", "[S]\nlong=" + std::string(3000, 'v') + "\nnext=1\n",
       "[S]\r\nlong=" + std::string(3000, 'v') + "\r\nnext=1\r\n"},
      {"empty file", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(read_back(c.text), c.written);
  }
}

// A line is held up to kIniLineBytes bytes; a longer one is read as a file
// channel reads a line past its 1024 bytes: its first kIniLineBytes bytes
// are one line, and the rest, from the byte after them, the next.
TEST_F(IniFiles, ALineIsHeldUpToItsBoundAndALongerOneGoesOnAsTheNext) {
  const size_t most = kIniLineBytes;
  const std::string v(most - 2, 'v');  // "k=" and these fill a line
  struct Case {
    const char* what;
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"a line as long as the bound", "[S]\nk=" + v + "\nnext=1\n", "[S]\r\nk=" + v + "\r\nnext=1\r\n"},
      {"and its carriage return", "[S]\nk=" + v + "\r\nnext=1\n", "[S]\r\nk=" + v + "\r\nnext=1\r\n"},
      {"one byte longer", "[S]\nk=" + v + "w\nnext=1\n", "[S]\r\nk=" + v + "\r\nnext=1\r\n"},
      {"the rest of a value is a key line", "[S]\nk=" + v + "j=w\n", "[S]\r\nk=" + v + "\r\nj=w\r\n"},
      {"the rest of a comment too", ";" + std::string(most - 1, 'c') + "[T]\nx=1\n", "[T]\r\nx=1\r\n"},
      {"a 5 MB line of letters", std::string(5 << 20, 'x') + "\n[s]\nk=v\n", "[s]\r\nk=v\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(read_back(c.text), c.written);
  }
}

TEST_F(IniFiles, AFiveMegabyteLineLeavesTheSectionsAfterIt) {
  write("long.ini", std::string(5 << 20, 'x') + "\n[s]\nk=v\n");
  BasicString name("long.ini");
  EXPECT_EQ(printed_by([&] { open_ini_file(name); }), "");
  EXPECT_STREQ(get_ini_value("s", "k").c_str(), "v");
  EXPECT_EQ(theIni.read_in_part, 0);
}

// A line cut at the bound may read otherwise than whole: the document is
// read in part and never written over, whatever is put into it, while what
// was read reads as before.
TEST_F(IniFiles, ADocumentWithALineCutThatReadsOtherwiseIsNeverWrittenBack) {
  const size_t most = kIniLineBytes;
  struct Case {
    const char* what;
    std::string text;
    const char* section;
    const char* key;
    std::string value;
  };
  const Case cases[] = {
      {"a path of 70,000 bytes", "[Game]\nname=x\npath=" + std::string(70000, 'p') + "\nvolume=7\n", "Game", "path",
       std::string(most - 5, 'p')},
      {"and the key before it", "[Game]\nname=x\npath=" + std::string(70000, 'p') + "\nvolume=7\n", "Game", "name",
       "x"},
      {"a header 65,536 bytes into a value", "[s]\nv=" + std::string(most - 2, 'a') + "[t]\nk=1\nj=2\n", "t", "k",
       "1"},
      {"a key after a comment of 65,536 bytes", "[Audio]\n;" + std::string(most - 1, 'c') + "volume=0\nvolume=7\n",
       "Audio", "volume", "0"},
      {"a value cut by blanks", "[s]\nk=" + std::string(most - 2, ' ') + "v\n", "s", "k", "NO_DATA"},
      {"a line of exactly two bounds", "[s]\nk=" + std::string(2 * most - 2, 'v') + "\n", "s", "k",
       std::string(most - 2, 'v')},
      {"a NUL before the cut", "[s]\nk=v" + std::string(1, '\0') + std::string(most - 4, 'x') + "j=w\n", "s", "j", "w"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("long.ini", c.text);
    BasicString name("long.ini");
    EXPECT_EQ(printed_by([&] { open_ini_file(name); }), "");
    EXPECT_EQ(get_ini_value(c.section, c.key).c_str(), c.value);
    EXPECT_EQ(theIni.read_in_part, 1);
    put_ini_value(c.section, "new", "1");
    put_ini_value(c.section, c.key, "changed");
    EXPECT_EQ(printed_by([] { close_ini_file(); }), "can't write to file: long.ini\n");
    EXPECT_EQ(read("long.ini"), c.text);
  }
  EXPECT_EQ(names_in("."), std::vector<std::string>{"long.ini"});
}

// A long line that gives no key and no header whole gives none cut either,
// and a line as long as the bound is whole: the document is written back.
TEST_F(IniFiles, ALongLineThatReadsAsItWouldWholeLeavesTheDocumentWritable) {
  const size_t most = kIniLineBytes;
  const std::string v(most - 2, 'v');  // "k=" and these fill a line
  struct Case {
    const char* what;
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"a line as long as the bound", "[S]\nk=" + v + "\nnext=1\n", "[S]\r\nk=" + v + "\r\nnext=1\r\nnew=1\r\n"},
      {"and its carriage return", "[S]\nk=" + v + "\r\nnext=1\n", "[S]\r\nk=" + v + "\r\nnext=1\r\nnew=1\r\n"},
      {"and the file's end", "[S]\nk=" + v, "[S]\r\nk=" + v + "\r\nnew=1\r\n"},
      {"a comment of 200,000 bytes", "[S]\n;" + std::string(200000, 'c') + "\nk=1\n", "[S]\r\nk=1\r\nnew=1\r\n"},
      {"blanks and letters", "[S]\n" + std::string(most + 7, ' ') + std::string(most, 'x') + "\nk=1\n",
       "[S]\r\nk=1\r\nnew=1\r\n"},
      {"NUL bytes", "[S]\nk=1\n" + std::string(3 * most, '\0') + "\n", "[S]\r\nk=1\r\nnew=1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("long.ini", c.text);
    BasicString name("long.ini");
    EXPECT_EQ(printed_by([&] { open_ini_file(name); }), "");
    EXPECT_EQ(theIni.read_in_part, 0);
    put_ini_value("S", "new", "1");
    EXPECT_EQ(printed_by([] { close_ini_file(); }), "");
    EXPECT_EQ(read("long.ini"), c.written);
  }
}

// A read that fails keeps less than the file held: the kernel's memory file
// of this process fails its first read (nothing is mapped at address 0).
TEST_F(IniFiles, ADocumentWhoseReadFailedIsReadInPart) {
  const char* mem = "/proc/self/mem";
  const int fd = open(mem, O_RDONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no memory file to read here";
  char probe[1];
  const bool fails = pread(fd, probe, 1, 0) < 0;
  close(fd);
  if (!fails) GTEST_SKIP() << "the memory file reads at address 0 here";
  IniDocument doc;
  BasicString name(mem);
  EXPECT_EQ(printed_by([&] { doc.read_file(name); }), "");
  EXPECT_EQ(doc.sections.count, 0);
  EXPECT_EQ(doc.read_in_part, 1);
  doc.put_value("s", "k", "v");
  EXPECT_EQ(printed_by([&] { doc.write_file(); }), "can't write to file: /proc/self/mem\n");
}

// In a child: reads settings.ini while no descriptor is left, then puts a
// key and writes the document with descriptors to spare. Ends the child: 0
// when the file was never written over.
[[noreturn]] void read_without_descriptors() {
  alarm(60);
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) std::exit(2);
  limit.rlim_cur = 64;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) std::exit(2);
  std::vector<int> taken;
  for (int fd; (fd = dup(0)) >= 0;) taken.push_back(fd);
  IniDocument doc;
  BasicString name("settings.ini");
  doc.read_file(name);
  for (int fd : taken) close(fd);
  const std::string read_printed = testing::internal::GetCapturedStdout();
  if (doc.sections.count != 0 || doc.read_in_part != 1) {
    std::fprintf(stderr, "the document: %d sections, read in part %d\n", doc.sections.count, doc.read_in_part);
    std::exit(1);
  }
  doc.put_value("s", "k", "changed");
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  doc.write_file();
  const std::string printed = testing::internal::GetCapturedStdout();
  if (printed != "can't write to file: settings.ini\n") {
    std::fprintf(stderr, "printed: %s%s\n", read_printed.c_str(), printed.c_str());
    std::exit(1);
  }
  std::exit(0);
}

TEST_F(IniFiles, AFileThatCouldNotBeOpenedIsNeverWrittenOver) {
  const std::string text = "[s]\nk=1\nother=2\n";
  write("settings.ini", text);
  EXPECT_EXIT(read_without_descriptors(), testing::ExitedWithCode(0), "");
  EXPECT_EQ(read("settings.ini"), text);
  // A file that is not there is made by a put, as before.
  IniDocument doc;
  BasicString name("fresh.ini");
  printed_by([&] { doc.read_file(name); });
  EXPECT_EQ(doc.read_in_part, 0);
  doc.put_value("s", "k", "v");
  EXPECT_EQ(printed_by([&] { doc.write_file(); }), "");
  EXPECT_EQ(read("fresh.ini"), "[s]\r\nk=v\r\n");
}

// Keys are kept while what they hold fits the budget; the key that would
// pass it ends the reading, and the file is never written over.
TEST_F(IniFiles, ADocumentIsReadWithinItsBudget) {
  // Keys of 8 bytes and values of 1,000: each counts those and its charge.
  const std::string value(1000, 'v');
  const int64_t per_key = 8 + 1000 + kIniKeyCharge;
  const int64_t fit = (kIniDocumentBudget - 1 - kIniSectionCharge) / per_key;
  auto keys = [&](int64_t n) {
    std::string text = "[S]\n";
    char key[32];
    for (int64_t k = 0; k < n; ++k) {
      std::snprintf(key, sizeof key, "k%07lld=", static_cast<long long>(k));
      text += key + value + "\n";
    }
    return text;
  };
  // Just fits: read whole.
  write("fits.ini", keys(fit));
  IniDocument doc;
  BasicString name("fits.ini");
  EXPECT_EQ(printed_by([&] { doc.read_file(name); }), "");
  ASSERT_EQ(doc.sections.count, 1);
  EXPECT_EQ(doc.sections.items[0].entries.count, fit);
  EXPECT_EQ(doc.read_in_part, 0);

  // A key more, and a section after it: both left.
  const std::string past = keys(fit + 1) + "[T]\nt=1\n";
  write("past.ini", past);
  BasicString past_name("past.ini");
  EXPECT_EQ(printed_by([&] { doc.read_file(past_name); }),
            "# INI document full (" + std::to_string(kIniDocumentBudget) + " bytes): the rest is not read\npast.ini\n");
  ASSERT_EQ(doc.sections.count, 1);
  EXPECT_EQ(doc.sections.items[0].entries.count, fit);
  char last[16];
  std::snprintf(last, sizeof last, "k%07lld", static_cast<long long>(fit - 1));
  EXPECT_STREQ(doc.get_value("S", last).c_str(), value.c_str());
  EXPECT_EQ(doc.read_in_part, 1);
  doc.put_value("S", "new", "1");
  EXPECT_EQ(printed_by([&] { doc.write_file(); }), "can't write to file: past.ini\n");
  EXPECT_EQ(read("past.ini"), past);
}

// A file whose length measures 0, as the kernel's process files do, is read
// to its end: here this thread's name, which holds one key line.
TEST_F(IniFiles, AFileThatMeasuresZeroIsReadToItsEnd) {
  const char* comm = "/proc/thread-self/comm";
  ASSERT_EQ(std::filesystem::file_size(comm), 0u);
  char old_name[16] = {};
  ASSERT_EQ(prctl(PR_GET_NAME, old_name), 0);
  ASSERT_EQ(prctl(PR_SET_NAME, "k = v"), 0);
  IniDocument doc;
  BasicString name(comm);
  const std::string printed = printed_by([&] { doc.read_file(name); });
  prctl(PR_SET_NAME, old_name);
  EXPECT_EQ(printed, "");
  EXPECT_STREQ(doc.written_text().c_str(), "[]\r\nk=v\r\n");
  EXPECT_EQ(doc.read_in_part, 0);
}

// The reader of a whole file is told where the file ends: a line stops
// there, in its middle too, and what a piece read past a line feed is given
// back.
TEST_F(IniFiles, TheLineReaderEndsTheFileWhereItIsTold) {
  write("lines.txt", "ab\ncd\nef\n");
  FileChannel file;
  ASSERT_TRUE(file.open_whole("lines.txt"));
  int64_t left = 4;  // "ab\nc"
  std::string line;
  ASSERT_TRUE(read_text_line(file, line, kUnlimitedLine, left));
  EXPECT_EQ(line, "ab");
  EXPECT_EQ(left, 1);
  ASSERT_TRUE(read_text_line(file, line, kUnlimitedLine, left));
  EXPECT_EQ(line, "c");
  EXPECT_EQ(left, 0);
  EXPECT_FALSE(read_text_line(file, line, kUnlimitedLine, left));
  EXPECT_EQ(file.position, 4);
}

// Another writer appends sections and keys while the file is read, from the
// reader's first read on: the document holds what the file held at the open.
TEST_F(IniFiles, ReadsNoFurtherThanTheLengthAtTheOpen) {
  // Long enough that the writer starts well before the reader could reach
  // the end; a length of whole 64 KiB blocks.
  const std::string start = padded_with_comments("[S]\nk=1\n", 256 << 10);
  write("grows.ini", start);
  GrowingFile grows(at("grows.ini"), padded_with_comments("[Late]\nlate=1\n", 4096, 1024), 1 << 20);
  ASSERT_TRUE(grows.watching());
  IniDocument doc;
  BasicString name("grows.ini");
  alarm(60);  // a reader that follows the writer fails by its result: the writer stops at 1 MiB
  printed_by([&] { doc.read_file(name); });
  grows.stop();
  alarm(0);
  EXPECT_GT(grows.appended(), 0u);
  EXPECT_EQ(std::filesystem::file_size(at("grows.ini")), start.size() + grows.appended());
  ASSERT_EQ(doc.sections.count, 1);  // not a single [Late]
  EXPECT_STREQ(doc.written_text().c_str(), "[S]\r\nk=1\r\n");
}

// A file that holds more when its length at the open has been read is read
// in part: writing the document back would lose what came after.
TEST_F(IniFiles, AFileThatGrewWhileReadIsNeverWrittenOver) {
  // Lines of 2 bytes take the reader long enough that the writer, started by
  // the first read, appends well before the reader reaches the end.
  const std::string start = padded_with_comments("[S]\nk=1\n", 1 << 20);
  write("grows.ini", start);
  GrowingFile grows(at("grows.ini"), padded_with_comments("[Late]\nlate=1\n", 4096, 1024), 1 << 20);
  ASSERT_TRUE(grows.watching());
  IniDocument doc;
  BasicString name("grows.ini");
  alarm(60);
  printed_by([&] { doc.read_file(name); });
  grows.stop();
  alarm(0);
  ASSERT_GT(grows.appended(), 0u);
  const std::string grown = read("grows.ini");
  EXPECT_STREQ(doc.get_value("S", "k").c_str(), "1");
  EXPECT_EQ(doc.read_in_part, 1);
  doc.put_value("S", "k", "2");
  EXPECT_EQ(printed_by([&] { doc.write_file(); }), "can't write to file: grows.ini\n");
  EXPECT_EQ(read("grows.ini"), grown);
}

TEST_F(IniFiles, LooksUpWithoutRegardToCase) {
  write("game.ini", "[Video]\nwidth=320\n[Audio]\nvolume=5\n[video]\nwidth=999\nextra=1\n");
  BasicString name("game.ini");
  open_ini_file(name);
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"video", "WIDTH", "320"}, {"AUDIO", "Volume", "5"}, {"Video", "extra", "NO_DATA"},  // only the first section
      {"Video", "height", "NO_DATA"}, {"Missing", "width", "NO_DATA"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(get_ini_value(c.section, c.key).c_str(), c.value) << c.section << "/" << c.key;
  }
  theIni.clear();
  EXPECT_STREQ(get_ini_value("Video", "width").c_str(), "NO_DATA");
}

TEST_F(IniFiles, ASectionIndexFindsWhatTheLookupFinds) {
  write("dup.ini",
        "top=0\n=empty key\n"
        "[Video]\nwidth=320\nWIDTH=1\nWidth=2\n\xC4x=upper\n\xE4x=lower\n"
        "[Audio]\nvolume=5\n"
        "[video]\nwidth=999\nextra=1\n"
        "[]\nlater=1\n");
  IniDocument doc;
  BasicString name("dup.ini");
  printed_by([&] { doc.read_file(name); });
  const char* sections[] = {"", "Video", "VIDEO", "audio", "Missing"};
  const char* keys[] = {"", "top", "later", "width", "WIDTH", "extra", "volume", "\xC4X", "\xE4x", "\xC4x", "nothing"};
  for (const char* section : sections) {
    const IniSectionIndex index(doc, section);
    for (const char* key : keys)
      EXPECT_STREQ(index.get_value(key).c_str(), doc.get_value(section, key).c_str()) << section << "/" << key;
  }
  EXPECT_STREQ(IniSectionIndex(doc, "video").get_value("Width").c_str(), "320");
  EXPECT_EQ(IniSectionIndex(doc, "video").key_count(), 5);
  EXPECT_EQ(IniSectionIndex(doc, "").key_count(), 2);
  EXPECT_EQ(IniSectionIndex(doc, "Missing").key_count(), 0);
  EXPECT_STREQ(IniSectionIndex(IniDocument(), "S").get_value("k").c_str(), "NO_DATA");
}

TEST_F(IniFiles, ReadingLeavesTheArraysThatAppendingOneByOneWould) {
  // Sections: step 16 from 8. Keys of a section read: a block of just their
  // number, growing at step 32 from 32 when a key is put.
  const struct {
    int sections, keys, section_capacity, key_capacity;
  } cases[] = {{1, 1, 8, 1}, {1, 32, 8, 32}, {1, 33, 8, 33}, {1, 1000, 8, 1000}, {8, 1, 8, 1}, {9, 1, 16, 1},
               {16, 2, 32, 2}};
  for (const auto& c : cases) {
    std::string text;
    for (int s = 0; s < c.sections; ++s) {
      text += "[s" + std::to_string(s) + "]\n";
      for (int k = 0; k < c.keys; ++k) text += "k" + std::to_string(k) + "=" + std::to_string(s * c.keys + k) + "\n";
    }
    write("shape.ini", text);
    IniDocument doc;
    BasicString name("shape.ini");
    printed_by([&] { doc.read_file(name); });
    SCOPED_TRACE(std::to_string(c.sections) + " sections of " + std::to_string(c.keys) + " keys");
    ASSERT_EQ(doc.sections.count, c.sections);
    EXPECT_EQ(doc.sections.capacity, c.section_capacity);
    EXPECT_EQ(doc.sections.step, 16);
    const IniSection& last = doc.sections.items[c.sections - 1];
    ASSERT_EQ(last.entries.count, c.keys);
    EXPECT_EQ(last.entries.capacity, c.key_capacity);
    EXPECT_EQ(last.entries.step, 32);
    EXPECT_STREQ(last.entries.items[c.keys - 1].value.c_str(), std::to_string(c.sections * c.keys - 1).c_str());
  }
  // A key put into a read section of 32 grows its array by the same step.
  write("full.ini", [] {
    std::string text = "[s]\n";
    for (int k = 0; k < 32; ++k) text += "k" + std::to_string(k) + "=v\n";
    return text;
  }());
  IniDocument doc;
  BasicString name("full.ini");
  printed_by([&] { doc.read_file(name); });
  doc.put_value("s", "new", "1");
  EXPECT_EQ(doc.sections.items[0].entries.capacity, 64);
  EXPECT_EQ(doc.sections.items[0].entries.count, 33);
  // Puts into read sections of 1 and 40 keys leave what appending would.
  write("small.ini", "[a]\nk=1\n[b]\n" + [] {
    std::string text;
    for (int k = 0; k < 40; ++k) text += "k" + std::to_string(k) + "=v\n";
    return text;
  }());
  BasicString small("small.ini");
  printed_by([&] { doc.read_file(small); });
  doc.put_value("a", "new", "1");
  doc.put_value("b", "new", "1");
  EXPECT_EQ(doc.sections.items[0].entries.capacity, 32);
  EXPECT_EQ(doc.sections.items[1].entries.capacity, 64);
  EXPECT_EQ(doc.sections.items[1].entries.count, 41);
  EXPECT_STREQ(doc.get_value("a", "k").c_str(), "1");
  EXPECT_STREQ(doc.get_value("b", "k39").c_str(), "v");
}

TEST_F(IniFiles, PutsChangeRemoveAndAddInPlace) {
  IniDocument doc;
  doc.put_value("S", "a", "1");
  doc.put_value("S", "b", "2");
  doc.put_value("S", "c", "3");
  doc.put_value("T", "x", "9");
  EXPECT_EQ(doc.dirty, 1);
  doc.dirty = 0;
  doc.put_value("s", "A", "one");  // replaces, keeping the stored names
  EXPECT_EQ(doc.dirty, 1);
  EXPECT_STREQ(doc.written_text().c_str(), "[S]\r\na=one\r\nb=2\r\nc=3\r\n[T]\r\nx=9\r\n");
  doc.put_value("S", "a", "");  // removes: the last key takes its place
  EXPECT_STREQ(doc.written_text().c_str(), "[S]\r\nc=3\r\nb=2\r\n[T]\r\nx=9\r\n");
  doc.put_value("T", "new", "");  // a new key is kept even when empty
  EXPECT_STREQ(doc.written_text().c_str(), "[S]\r\nc=3\r\nb=2\r\n[T]\r\nx=9\r\nnew=\r\n");
  doc.dirty = 0;
  doc.put_value("missing", "", "");  // removing no section changes nothing
  EXPECT_EQ(doc.dirty, 0);
  doc.put_value("s", "", "");  // removes the section: the last one takes its place
  EXPECT_EQ(doc.dirty, 1);
  EXPECT_STREQ(doc.written_text().c_str(), "[T]\r\nx=9\r\nnew=\r\n");
  doc.put_value(doc.sections.items[0].name, doc.sections.items[0].entries.items[0].key, doc.sections.items[0].name);
  EXPECT_STREQ(doc.written_text().c_str(), "[T]\r\nx=T\r\nnew=\r\n");
}

TEST_F(IniFiles, RoundTripsThroughTheFileAndWritesOnlyWhenDirty) {
  write("a.ini", "; settings\r\n[Video]\r\nwidth = 320\r\n\r\n[Audio]\r\nvolume=5\r\n");
  BasicString name("a.ini");
  open_ini_file(name);
  EXPECT_STREQ(name.c_str(), "a.ini");
  EXPECT_EQ(theIni.dirty, 0);
  put_ini_value("Video", "height", "240");
  put_ini_value("Net", "port", "26000");
  put_ini_value("Audio", "mute", "");
  BasicString other("b.ini");
  printed_by([&] { open_ini_file(other); });  // writes a.ini first
  EXPECT_EQ(read("a.ini"),
            "[Video]\r\nwidth=320\r\nheight=240\r\n[Audio]\r\nvolume=5\r\nmute=\r\n[Net]\r\nport=26000\r\n");
  EXPECT_STREQ(theIni.file_name.c_str(), "b.ini");
  EXPECT_EQ(theIni.sections.count, 0);

  // The missing b.ini is named: a put makes it at close.
  put_ini_value("New", "k", "v");
  close_ini_file();
  EXPECT_EQ(read("b.ini"), "[New]\r\nk=v\r\n");
  EXPECT_STREQ(theIni.file_name.c_str(), "");

  // Reading the written file back drops the empty value; a clean document is
  // not written, and writing leaves it dirty.
  BasicString again("a.ini");
  open_ini_file(again);
  EXPECT_STREQ(get_ini_value("audio", "mute").c_str(), "NO_DATA");
  write("a.ini", "changed elsewhere");
  close_ini_file();
  EXPECT_EQ(read("a.ini"), "changed elsewhere");
  IniDocument doc;
  BasicString c("c.ini");
  printed_by([&] { doc.read_file(c); });
  doc.put_value("S", "k", "v");
  doc.write_file();
  EXPECT_EQ(doc.dirty, 1);
  EXPECT_EQ(read("c.ini"), "[S]\r\nk=v\r\n");
}

TEST_F(IniFiles, WritesWhereTheFileWasReadAfterAChangeOfDirectory) {
  make_folder("elsewhere");
  write("game.ini", "[S]\nk=1\n");
  BasicString name("game.ini");
  open_ini_file(name);
  put_ini_value("S", "k", "2");
  ASSERT_EQ(chdir("elsewhere"), 0);
  close_ini_file();
  EXPECT_EQ(read("game.ini"), "[S]\r\nk=2\r\n");
  EXPECT_FALSE(exists("elsewhere/game.ini"));
}

TEST_F(IniFiles, AFailedWriteIsReportedAndLosesNothing) {
  IniDocument doc;
  BasicString name("nodir/x.ini");
  printed_by([&] { doc.read_file(name); });
  doc.put_value("S", "k", "v");
  EXPECT_EQ(printed_by([&] { doc.write_file(); }), "can't write to file: nodir/x.ini\n");
  EXPECT_STREQ(doc.get_value("S", "k").c_str(), "v");
  EXPECT_EQ(names_in("."), std::vector<std::string>{});  // no temporary left behind
}

TEST_F(IniFiles, AFileFromTheArchiveKeepsTheNameAskedFor) {
  make_folder("tmp");
  set_temporary_folder(at("tmp").c_str());
  std::vector<ArchiveEntry> entries = {{"GAME.INI", pack_block("[S]\r\nk=packed\r\n")}};
  write("pack.sbx", build_archive(entries, false));
  theMediaArchive = create_packed_archive();
  theSpareArchive = create_packed_archive();
  set_archive_paths(BasicString(at("pack.sbx").c_str()), BasicString(""));

  BasicString name("game.ini");
  printed_by([&] { open_ini_file(name); });
  EXPECT_EQ(std::string(name.c_str()).rfind(at("tmp/sbx"), 0), 0u);  // the path actually read
  EXPECT_STREQ(theIni.file_name.c_str(), "game.ini");
  EXPECT_STREQ(get_ini_value("S", "k").c_str(), "packed");
  put_ini_value("S", "k", "saved");
  close_ini_file();
  EXPECT_EQ(read("game.ini"), "[S]\r\nk=saved\r\n");
}

}  // namespace

namespace {

class IniFilesFromAnArchive : public IniFiles {
 protected:
  void SetUp() override {
    IniFiles::SetUp();
    std::vector<ArchiveEntry> entries = {{"GAME.INI", pack_block("[S]\r\nk=packed\r\n")}};
    write("pack.sbx", build_archive(entries, false));
    theMediaArchive = create_packed_archive();
    theSpareArchive = create_packed_archive();
    set_archive_paths(BasicString(at("pack.sbx").c_str()), BasicString(""));
  }
};

// An entry the archive holds but could not give is read in part, so that a
// put and a write never make a file of that name over it; a name the archive
// does not hold is made by the write, as before.
TEST_F(IniFilesFromAnArchive, AnEntryThatCouldNotBeGivenIsNeverWrittenOver) {
  const struct {
    const char* what;
    std::string folder;
  } cases[] = {
      {"a missing temporary folder", at("none")},
      {"a temporary path too long", at(std::string(250, 't'))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    make_folder("tmp");
    set_temporary_folder(c.folder.c_str());
    IniDocument doc;
    BasicString name("game.ini");
    const std::string printed = printed_by([&] { doc.read_file(name); });
    EXPECT_NE(printed.find("can't write to file: "), std::string::npos) << printed;
    EXPECT_EQ(doc.sections.count, 0);
    EXPECT_EQ(doc.read_in_part, 1);
    doc.put_value("S", "k", "mine");
    EXPECT_EQ(printed_by([&] { doc.write_file(); }), "can't write to file: game.ini\n");
    EXPECT_FALSE(exists("game.ini"));
  }
  // With a temporary folder the entry reads; a name not in the archive is
  // made by the write.
  set_temporary_folder(at("tmp").c_str());
  IniDocument doc;
  BasicString name("game.ini");
  printed_by([&] { doc.read_file(name); });
  EXPECT_STREQ(doc.get_value("S", "k").c_str(), "packed");
  EXPECT_EQ(doc.read_in_part, 0);
  BasicString other("other.ini");
  printed_by([&] { doc.read_file(other); });
  EXPECT_EQ(doc.read_in_part, 0);
  doc.put_value("S", "k", "v");
  EXPECT_EQ(printed_by([&] { doc.write_file(); }), "");
  EXPECT_EQ(read("other.ini"), "[S]\r\nk=v\r\n");
}

// In a child: reads `asked` while no descriptor is left, then puts a key and
// writes the document with descriptors to spare. Ends the child: 0 when the
// document was read in part and the write refused.
[[noreturn]] void read_as_without_descriptors(const char* asked) {
  alarm(60);
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) std::exit(2);
  limit.rlim_cur = 64;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) std::exit(2);
  std::vector<int> taken;
  for (int fd; (fd = dup(0)) >= 0;) taken.push_back(fd);
  IniDocument doc;
  BasicString name(asked);
  doc.read_file(name);
  for (int fd : taken) close(fd);
  const std::string read_printed = testing::internal::GetCapturedStdout();
  if (doc.sections.count != 0 || doc.read_in_part != 1) {
    std::fprintf(stderr, "the document: %d sections, read in part %d\n", doc.sections.count, doc.read_in_part);
    std::exit(1);
  }
  doc.put_value("s", "k", "changed");
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  doc.write_file();
  const std::string printed = testing::internal::GetCapturedStdout();
  if (printed != "can't write to file: " + std::string(asked) + "\n") {
    std::fprintf(stderr, "printed: %s%s\n", read_printed.c_str(), printed.c_str());
    std::exit(1);
  }
  std::exit(0);
}

}  // namespace

// A name whose file lies in another letter case and does not open is read
// in part: when the folder cannot be listed to tell (no descriptor left), and
// when it can (an entry that does not open: a link in a loop).
TEST_F(IniFiles, AFileInAnotherCaseThatDidNotOpenIsNeverWrittenOver) {
  const std::string text = "[s]\nk=1\n";
  write("CONF.INI", text);
  EXPECT_EXIT(read_as_without_descriptors("conf.ini"), testing::ExitedWithCode(0), "");
  EXPECT_EQ(names_in("."), std::vector<std::string>{"CONF.INI"});
  EXPECT_EQ(read("CONF.INI"), text);

  make_folder("sub");
  ASSERT_EQ(symlink("LOOP.INI", at("sub/LOOP.INI").c_str()), 0);
  IniDocument doc;
  BasicString name("sub/loop.ini");
  printed_by([&] { doc.read_file(name); });
  EXPECT_EQ(doc.read_in_part, 1);
  doc.put_value("s", "k", "v");
  EXPECT_EQ(printed_by([&] { doc.write_file(); }), "can't write to file: sub/loop.ini\n");
  EXPECT_EQ(names_in("sub"), std::vector<std::string>{"LOOP.INI"});
  // A name that nothing in its folder matches is made, as before.
  BasicString fresh("sub/fresh.ini");
  printed_by([&] { doc.read_file(fresh); });
  EXPECT_EQ(doc.read_in_part, 0);
  doc.put_value("s", "k", "v");
  EXPECT_EQ(printed_by([&] { doc.write_file(); }), "");
  EXPECT_EQ(read("sub/fresh.ini"), "[s]\r\nk=v\r\n");
}

namespace {

// Bytes the heap holds in blocks now, their own headers included.
int64_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

}  // namespace

// What a document read holds in the heap stays within its budget, for many
// small sections as for many keys: documents of each kind past the budget
// are read up to it, and one of many sections within it is read whole.
TEST_F(IniFiles, ADocumentReadHoldsNoMoreThanItsBudget) {
  if (kSanitizerMemory) GTEST_SKIP() << "a sanitizer's allocator holds the blocks here";
  const auto sections = [](int32_t n, const std::string& stem, int32_t keys) {
    std::string text;
    for (int32_t s = 0; s < n; ++s) {
      text += "[" + stem + std::to_string(s) + "]\n";
      for (int32_t k = 0; k < keys; ++k) text += "k" + std::to_string(k) + "=v\n";
    }
    return text;
  };
  const struct {
    const char* what;
    std::string text;
    bool full;
  } cases[] = {
      {"80,000 sections of one key", sections(80000, "", 1), false},
      {"120,000 sections of one key", sections(120000, "", 1), true},
      {"60,000 sections of two keys and long names", sections(60000, std::string(40, 'n'), 2), true},
      {"a section of 200,000 keys", sections(1, "s", 200000), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("many.ini", c.text);
    IniDocument doc;
    BasicString name("many.ini");
    const int64_t before = heap_in_use();
    const std::string printed = printed_by([&] { doc.read_file(name); });
    const int64_t held = heap_in_use() - before;
    EXPECT_LE(held, kIniDocumentBudget);
    EXPECT_EQ(doc.read_in_part, c.full ? 1 : 0);
    EXPECT_EQ(printed.find("# INI document full") != std::string::npos, c.full) << printed;
    ASSERT_GT(doc.sections.count, 0);
    EXPECT_STREQ(doc.get_value(doc.sections.items[0].name, "k0").c_str(), "v");
    if (!c.full) {
      EXPECT_EQ(doc.sections.count, 80000);
    }
  }
}
