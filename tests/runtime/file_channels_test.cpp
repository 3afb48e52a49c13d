/*
 * Exercises the numbered file channels against real files in a scratch folder: exact bytes
 * written, values read back, line splitting, end detection, closing and error exits. A channel is
 * opened with mode 0 for writing or 1 for reading, used through the channel calls, then closed so
 * that the file can be inspected. The open files live in the global theFileChannels, which
 * outlasts a single test, so the fixture closes them during teardown. Misuse ends the process, so
 * those cases run in a child.
 */
#include "runtime/file_channels.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "runtime/runtime_error.h"
#include "scratch_folder.h"

namespace {

class FileChannels : public ScratchFolder {
 protected:
  // Channels are closed before the base class tears down, while the scratch folder is still the
  // fixture's own. Without this, an open file would carry over into the next test through the
  // global table.
  void TearDown() override {
    close_all_channels();
    ScratchFolder::TearDown();
  }
};

// Takes ints so that values such as 0xFF need no cast at the call. Appending one char at a time
// keeps zero bytes, which a C string literal would end at.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

TEST_F(FileChannels, WritesTheOnDiskFormsByteForByte) {
  struct Case {
    const char* what;
    std::function<void()> write;
    std::string expected;
  };
  // Channel 7.9 is cut to 7. Byte 300 is 0x12C and keeps its low eight bits, 0x2C, and word 65537
  // likewise becomes 1, but negatives become 0 and a long of 5e9 stops at 0xFFFFFFFF. Integers are
  // little-endian. A number is stored as two little-endian halves, high half first: 0.1 is
  // 0x3FB999999999999A, so 99 99 B9 3F comes before 9A 99 99 99.
  const Case cases[] = {
      {"byte 300", [] { channel_write_byte(7.9, 300); }, bytes({0x2C})},
      {"byte 255.9", [] { channel_write_byte(7, 255.9); }, bytes({0xFF})},
      {"byte -5", [] { channel_write_byte(7, -5); }, bytes({0x00})},
      {"word 4660", [] { channel_write_word(7, 4660); }, bytes({0x34, 0x12})},
      {"word 65537", [] { channel_write_word(7, 65537); }, bytes({0x01, 0x00})},
      {"long 65536", [] { channel_write_long(7, 65536); }, bytes({0x00, 0x00, 0x01, 0x00})},
      {"long -1", [] { channel_write_long(7, -1); }, bytes({0, 0, 0, 0})},
      {"long 5e9", [] { channel_write_long(7, 5e9); }, bytes({0xFF, 0xFF, 0xFF, 0xFF})},
      {"number 1", [] { channel_write_number(7, 1.0); }, bytes({0x00, 0x00, 0xF0, 0x3F, 0, 0, 0, 0})},
      {"number -2.5", [] { channel_write_number(7, -2.5); }, bytes({0x00, 0x00, 0x04, 0xC0, 0, 0, 0, 0})},
      {"number 0.1", [] { channel_write_number(7, 0.1); },
       bytes({0x99, 0x99, 0xB9, 0x3F, 0x9A, 0x99, 0x99, 0x99})},
      {"string", [] { channel_write_string(7, "ab"); }, "ab"},
      {"empty string", [] { channel_write_string(7, ""); }, ""},
      {"line", [] { channel_write_line(7, "ab"); }, "ab\r\n"},
      {"empty line", [] { channel_write_line(7, ""); }, "\r\n"},
      {"line number .5", [] { channel_write_line_number(7, 0.5); }, ".5\r\n"},
      {"line number 1", [] { channel_write_line_number(7, 1.0); }, "1\r\n"},
      {"line number -2.25", [] { channel_write_line_number(7, -2.25); }, "-2.25\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one file name, so an exact match also depends on mode 0 discarding what the
    // previous case left.
    ASSERT_EQ(open_channel(7, "out.bin", 0), 1.0);
    c.write();
    // Closing comes before the read because written bytes may still sit in the stream's buffer.
    close_channel(7);
    EXPECT_EQ(read("out.bin"), c.expected);
  }
}

TEST_F(FileChannels, ReadsBackWhatWasWritten) {
  open_channel(0, "all.bin", 0);
  channel_write_byte(0, 200);
  channel_write_word(0, 65535);
  // 4294967295 is the largest unsigned 32-bit value; a signed conversion on either side would show
  // up as a negative number or a clamp.
  channel_write_long(0, 4294967295.0);
  // This fraction has an exact binary form (1234.5625 is 1234 + 9/16), so plain equality is a fair
  // check.
  channel_write_number(0, -1234.5625);
  channel_write_number(0, INFINITY);
  channel_write_string(0, "xyz");
  channel_write_line(0, "hello");
  channel_write_line_number(0, 42.5);
  close_channel(0);

  ASSERT_EQ(open_channel(0, "ALL.BIN", 1), 1.0);  // found without regard to case
  Number n = 0;
  channel_read_byte(0, n);
  EXPECT_EQ(n, 200);
  channel_read_word(0, n);
  EXPECT_EQ(n, 65535);
  channel_read_long(0, n);
  EXPECT_EQ(n, 4294967295.0);
  channel_read_number(0, n);
  EXPECT_EQ(n, -1234.5625);
  channel_read_number(0, n);
  EXPECT_EQ(n, INFINITY);
  BasicString s;
  // The length is cut to a whole number too: 3.9 reads three bytes and leaves "hello" for the line
  // read.
  channel_read_string(0, s, 3.9);
  EXPECT_STREQ(s.c_str(), "xyz");
  // The position counts bytes consumed so far: byte, word, long, two numbers and three characters,
  // 26 in all.
  EXPECT_EQ(theFileChannels[0].position, 1 + 2 + 4 + 8 + 8 + 3);
  channel_read_line(0, s);
  EXPECT_STREQ(s.c_str(), "hello");
  EXPECT_EQ(channel_at_end(0), 0.0);
  channel_read_line_number(0, n);
  EXPECT_EQ(n, 42.5);
  EXPECT_EQ(channel_at_end(0), 1.0);
}

TEST_F(FileChannels, ReadsLinesInPiecesUpTo1024Bytes) {
  struct Case {
    const char* what;
    std::string contents;
    std::vector<std::string> lines;
  };
  // A line stops at a line feed or after 1024 bytes, so 1500 bytes come back as 1024 and then 476.
  // One carriage return before the line feed is dropped, even when 63 characters put it at byte 64
  // and the line feed after it. Text after a zero byte is consumed but not returned: "ab\0cd"
  // gives "ab", and the next read starts at "ef".
  const Case cases[] = {
      {"crlf and unterminated", "ab\r\ncd", {"ab", "cd"}},
      {"cr at the end of the first piece", std::string(63, 'x') + "\r\nz", {std::string(63, 'x'), "z"}},
      {"long line", std::string(1500, 'y'), {std::string(1024, 'y'), std::string(476, 'y')}},
      {"line feeds only", "one\ntwo\n", {"one", "two"}},
      {"unterminated multiple of 64", std::string(128, 'm'), {std::string(128, 'm')}},
      {"only the last cr goes", "a\r\r\nb", {"a\r", "b"}},
      {"empty lines", "\n\n", {"", ""}},
      {"nul ends the text", std::string("ab\0cd\nef", 8), {"ab", "ef"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("lines.txt", c.contents);
    ASSERT_EQ(open_channel(3, "lines.txt", 1), 1.0);
    for (const std::string& expected : c.lines) {
      // The end must not be reported while a line remains, and must be reported right after the
      // last one, so a final line feed adds no extra empty line.
      EXPECT_EQ(channel_at_end(3), 0.0);
      BasicString line;
      channel_read_line(3, line);
      EXPECT_EQ(std::string(line.c_str(), line.len), expected);
    }
    EXPECT_EQ(channel_at_end(3), 1.0);
    // The position covers dropped terminators and text hidden behind a zero byte, so it ends at
    // the file's full size.
    EXPECT_EQ(theFileChannels[3].position, static_cast<int32_t>(c.contents.size()));
  }
}

TEST_F(FileChannels, LineNumbersAndStringsFollowTheirTextRules) {
  write("numbers.txt", "  42.5xyz\r\nabc\n-1e3\n");
  open_channel(1, "numbers.txt", 1);
  // Starts at a value that no line holds, so the 0 expected for "abc" must really have been
  // stored.
  Number n = 7;
  channel_read_line_number(1, n);
  EXPECT_EQ(n, 42.5);
  channel_read_line_number(1, n);
  EXPECT_EQ(n, 0);
  channel_read_line_number(1, n);
  EXPECT_EQ(n, -1000);

  write("nul.bin", std::string("ab\0cdef", 7));
  open_channel(1, "nul.bin", 1);
  BasicString s("old");
  // Five bytes are consumed (a, b, zero, c, d) although the string ends at the zero. The next
  // two-byte read therefore yields "ef", not "cd".
  channel_read_string(1, s, 5);
  EXPECT_STREQ(s.c_str(), "ab");
  EXPECT_EQ(s.len, 2u);
  channel_read_string(1, s, 2);
  EXPECT_STREQ(s.c_str(), "ef");
  s.assign_cstr("old");
  channel_read_string(9, s, 0);  // no test of the channel when nothing is asked for
  EXPECT_STREQ(s.c_str(), "");
  s.assign_cstr("old");
  channel_read_string(-1, s, -3);
  EXPECT_STREQ(s.c_str(), "");
}

// No explicit close happens here: the second open must flush and close the first file even though
// it then fails, and must leave the channel closed rather than on the old file.
TEST_F(FileChannels, OpeningAnOpenChannelClosesItsFileFirst) {
  open_channel(0, "first.bin", 0);
  channel_write_byte(0, 'A');
  printed_by([] { EXPECT_EQ(open_channel(0, "missing.bin", 1), 0.0); });
  EXPECT_EQ(read("first.bin"), "A");
  EXPECT_EQ(theFileChannels[0].file, nullptr);
}

TEST_F(FileChannels, EndOfChannelQuery) {
  write("two.bin", "ab");
  open_channel(2, "two.bin", 1);
  open_channel(4, "w.bin", 0);
  EXPECT_EQ(channel_at_end(2), 0.0);
  EXPECT_EQ(channel_at_end(4), 1.0);  // opened for writing
  EXPECT_EQ(channel_at_end(5), 1.0);  // closed
  // Unlike the reads and writes, this query accepts bad channel numbers and answers 1, so a loop
  // that runs until the end stops instead of ending the program.
  for (Number bad : {-1.0, 8.0, 1e300, double(NAN)}) EXPECT_EQ(channel_at_end(bad), 1.0) << bad;
  Number n;
  // Takes exactly the two bytes of the file. The end is then reported without a further read
  // having to fail first.
  channel_read_word(2, n);
  EXPECT_EQ(channel_at_end(2), 1.0);
}

TEST_F(FileChannels, CloseAllClosesEveryChannelAndFlushes) {
  // 0 and 7 are the lowest and highest valid channels, so a loop that missed either end would
  // leave a file open.
  open_channel(0, "zero.bin", 0);
  open_channel(7, "seven.bin", 0);
  channel_write_string(0, "0");
  channel_write_string(7, "7");
  close_all_channels();
  for (const FileChannel& c : theFileChannels) EXPECT_EQ(c.file, nullptr);
  EXPECT_EQ(read("zero.bin"), "0");
  EXPECT_EQ(read("seven.bin"), "7");
}

// Misuse ends the program with the runtime error's code (shown by the debug
// report on standard output, captured through the error stream).
TEST_F(FileChannels, MisuseEndsTheProgramWithErrorSevenOrThree) {
  write("two.bin", "ab");
  struct Case {
    const char* what;
    std::function<void()> action;
    int code;
  };
  // Code 7 means a channel number outside 0 to 7, and code 3 an operation the channel or its file
  // cannot satisfy. The range test comes before the cut to a whole number: -0.5 would otherwise
  // become channel 0, which is closed here, and give 3. In the last case the first read takes "ab"
  // and the second finds nothing.
  const Case cases[] = {
      {"write on channel 8", [] { channel_write_byte(8, 1); }, 7},
      {"write on channel -0.5", [] { channel_write_byte(-0.5, 1); }, 7},
      {"close channel NaN", [] { close_channel(NAN); }, 7},
      {"read line on channel 9", [] { BasicString s; channel_read_line(9, s); }, 7},
      {"open channel 8", [] { open_channel(8, "two.bin", 1); }, 7},
      {"write on a closed channel", [] { channel_write_long(0, 1); }, 3},
      {"read on a closed channel", [] { Number n; channel_read_byte(0, n); }, 3},
      {"read on a channel for writing", [] { open_channel(0, "w.bin", 0); Number n; channel_read_byte(0, n); }, 3},
      {"write on a channel for reading", [] { open_channel(0, "two.bin", 1); channel_write_byte(0, 1); }, 3},
      {"short read", [] { open_channel(0, "two.bin", 1); Number n; channel_read_long(0, n); }, 3},
      {"string past the end", [] { open_channel(0, "two.bin", 1); BasicString s; channel_read_string(0, s, 5); }, 3},
      {"line at the end",
       [] { open_channel(0, "two.bin", 1); BasicString s; channel_read_line(0, s); channel_read_line(0, s); }, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string report = "-End On Line\n" + std::to_string(c.code) + "\n";
    // The action runs in a child process, so channels it opens do not reach the next case. The
    // exit status is 0 even for an error, so the code is checked in the report text; an action
    // that returns exits with 1 and fails the match.
    EXPECT_EXIT(
        {
          std::fflush(stdout);
          dup2(STDERR_FILENO, STDOUT_FILENO);
          theDebugReport = 1;
          c.action();
          std::puts("survived");
          std::exit(1);
        },
        testing::ExitedWithCode(0), testing::HasSubstr(report));
  }
}

}  // namespace
