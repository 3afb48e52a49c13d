// BasicString: layout, growth, the shared empty text, aliasing and the
// direct-buffer protocol.
#include "runtime/basic_string.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/runtime_error.h"

namespace {

// Runs statement in the death-test child with the end report on and standard
// output joined to standard error, where the matcher looks.
#define EXPECT_RUNTIME_ERROR(statement, code)                                     \
  EXPECT_EXIT(                                                                    \
      {                                                                           \
        theDebugReport = 1;                                                       \
        std::fflush(stdout);                                                      \
        dup2(STDERR_FILENO, STDOUT_FILENO);                                       \
        statement;                                                                \
      },                                                                          \
      ::testing::ExitedWithCode(0), "-End On Line\n" #code "\n")

TEST(BasicString, DefaultStringSharesTheEmptyText) {
  BasicString s;
  // Both sides are char pointers, so this compares addresses, not text: it passes only when the
  // string points at the shared array itself.
  EXPECT_EQ(s.data, theEmptyString);
  EXPECT_EQ(s.capacity, 0u);
  EXPECT_EQ(s.len, 0u);
  EXPECT_STREQ(s.c_str(), "");
  EXPECT_EQ(s.length(), 0);
  EXPECT_EQ(s.first_byte(), 0);
  EXPECT_EQ(s.char_at(0), 0);
  EXPECT_STREQ(theEmptyString, "");
}

TEST(BasicString, EveryOtherConstructorOwnsABuffer) {
  BasicString empty;
  BasicString copy(empty);
  EXPECT_EQ(copy.len, 0u);
  EXPECT_EQ(copy.capacity, 512u);
  // Copying a string that has no buffer still allocates one. The copy does not take over the
  // shared pointer, so it can be written to.
  EXPECT_NE(copy.data, theEmptyString);
  BasicString from_text("");
  EXPECT_EQ(from_text.capacity, 512u);
  BasicString null_text(static_cast<const char*>(nullptr));
  EXPECT_EQ(null_text.len, 0u);
  EXPECT_EQ(null_text.capacity, 512u);
}

TEST(BasicString, LayoutIsDataCapacityLength) {
  EXPECT_EQ(offsetof(BasicString, data), 0u);
  EXPECT_EQ(offsetof(BasicString, capacity), sizeof(char*));
  // The 4 is the size of the 32-bit capacity, with no padding after it. With 8-byte pointers the
  // offsets are 0, 8 and 12.
  EXPECT_EQ(offsetof(BasicString, len), sizeof(char*) + 4);
}

TEST(BasicString, ReserveGrowsInSteps) {
  // The capacity is the next multiple of 512 strictly above the request, which leaves room for the
  // NUL: 511 / 512 + 1 = 1 step of 512, but 512 / 512 + 1 = 2 steps, or 1024.
  const struct {
    uint32_t reserve, capacity;
  } cases[] = {{0, 512}, {511, 512}, {512, 1024}, {1023, 1024}, {1024, 1536}};
  for (const auto& c : cases) {
    BasicString s;
    // A reserve of 0 on a default string still moves it from the shared text to a buffer of its
    // own, which has to be terminated for c_str() to read as empty.
    s.reserve(c.reserve);
    EXPECT_EQ(s.capacity, c.capacity) << c.reserve;
    EXPECT_STREQ(s.c_str(), "");
  }
  BasicString s("keep");
  ASSERT_EQ(s.capacity, 512u);
  char* before = s.data;
  // 511 bytes and the NUL just fill the 512 already there, so the buffer must not move. One byte
  // more forces the growth, and the text and its length have to survive it.
  s.reserve(511);
  EXPECT_EQ(s.data, before);
  s.reserve(512);
  EXPECT_EQ(s.capacity, 1024u);
  EXPECT_STREQ(s.data, "keep");
  EXPECT_EQ(s.len, 4u);
}

TEST(BasicString, AppendAcrossTheCapacity) {
  // 510 + 3 = 513 bytes and a NUL no longer fit in 512, so the append has to grow the buffer
  // before it copies.
  BasicString s(std::string(510, 'x').c_str());
  s.append_cstr("abc");
  EXPECT_EQ(s.len, 513u);
  EXPECT_EQ(s.capacity, 1024u);
  EXPECT_EQ(std::string(s.c_str()), std::string(510, 'x') + "abc");
  BasicString t("12");
  t += "34";
  t.append(BasicString("56"));
  EXPECT_STREQ(t.c_str(), "123456");
  EXPECT_EQ(t.len, 6u);
}

TEST(BasicString, AssignmentForms) {
  BasicString s("start");
  s.assign(BasicString("other"));
  EXPECT_STREQ(s.c_str(), "other");
  s.assign_cstr("x");
  EXPECT_STREQ(s.c_str(), "x");
  EXPECT_EQ(s.len, 1u);
  EXPECT_EQ(s.capacity, 512u);  // buffers only grow
  BasicString t;
  t = s;
  EXPECT_STREQ(t.c_str(), "x");
  EXPECT_NE(t.data, s.data);
  // The move leaves t in the default state, pointing at the shared empty text with length 0, so it
  // can still be read and destroyed.
  BasicString moved(std::move(t));
  EXPECT_STREQ(moved.c_str(), "x");
  EXPECT_EQ(t.data, theEmptyString);  // NOLINT: checking the moved-from state
  EXPECT_EQ(t.len, 0u);
}

TEST(BasicString, AssignExactAllocatesExactly) {
  // 2000 bytes take a buffer of 2048. The exact form gives that up for 5 bytes and the NUL, unlike
  // assign_cstr, which keeps a larger buffer.
  BasicString s(std::string(2000, 'y').c_str());
  s.assign_cstr_exact("hello");
  EXPECT_EQ(s.capacity, 6u);
  EXPECT_EQ(s.len, 5u);
  EXPECT_STREQ(s.c_str(), "hello");
  // The sixth byte and its NUL need 7 bytes where there are 6, so growth goes back to the steps of
  // 512.
  s.append_cstr("!");
  EXPECT_EQ(s.capacity, 512u);
  EXPECT_STREQ(s.c_str(), "hello!");
}

// Arguments that are the string itself or point into it act as copies. A
// naive build reads freed memory here (the sanitizer build shows it).
TEST(BasicString, SelfReferenceActsAsACopy) {
  BasicString s("ab");
  // The first byte appended lands on the source's own NUL, so a copy that ran until it met the
  // terminator would lose its end. The length has to be fixed beforehand.
  s.append(s);
  EXPECT_STREQ(s.c_str(), "abab");
  EXPECT_EQ(s.len, 4u);

  const std::string long_text(400, 'q');
  BasicString big(long_text.c_str());
  big.append(big);  // grows from 512 to 1024 while reading itself
  EXPECT_EQ(std::string(big.c_str()), long_text + long_text);

  BasicString view((std::string(300, 'a') + std::string(200, 'b')).c_str());
  // 500 bytes become 700, so the buffer grows from 512 to 1024 while the argument still points 300
  // bytes into the old one.
  view.append_cstr(view.c_str() + 300);  // a view into the buffer that moves
  EXPECT_EQ(std::string(view.c_str()), std::string(300, 'a') + std::string(400, 'b'));
  view += view.c_str();
  EXPECT_EQ(view.len, 1400u);

  BasicString sub("hello world");
  sub.assign_cstr(sub.c_str() + 6);
  EXPECT_STREQ(sub.c_str(), "world");
  sub.assign(sub);
  EXPECT_STREQ(sub.c_str(), "world");
  sub = sub;  // NOLINT: self-assignment on purpose
  EXPECT_STREQ(sub.c_str(), "world");
  sub.assign_cstr_exact(sub.c_str() + 1);  // the old buffer is freed by this call
  EXPECT_STREQ(sub.c_str(), "orld");
  EXPECT_EQ(sub.capacity, 5u);
}

TEST(BasicString, ByteAccess) {
  // Bytes above 127 are negative where char is signed: 0xE9 would come back as -23 instead of 233
  // without a conversion to unsigned.
  BasicString s("\xE9t\xC3");
  EXPECT_EQ(s.first_byte(), 233);
  EXPECT_EQ(s.char_at(0), 233);
  EXPECT_EQ(s.char_at(2), 0xC3);
  EXPECT_EQ(s.char_at(3), 0);   // the NUL
  EXPECT_EQ(s.char_at(99), 0);  // outside the text: nothing is read
  EXPECT_EQ(s.char_at(-1), 0);
  s.set_char_at(1, 'X');
  EXPECT_STREQ(s.c_str(), "\xE9X\xC3");
  s.set_char_at(3, 'Z');  // would remove the terminator: ignored
  s.set_char_at(-1, 'Z');
  EXPECT_STREQ(s.c_str(), "\xE9X\xC3");
  EXPECT_EQ(s.length(), 3);
  EXPECT_EQ(s.length_of(), 3);
  BasicString empty;
  empty.set_char_at(0, 'a');  // writes nothing into the shared empty text
  EXPECT_STREQ(theEmptyString, "");
}

TEST(BasicString, CompareAndPrint) {
  BasicString s("abc");
  EXPECT_EQ(s.compare_cstr("abc"), 0);
  EXPECT_LT(s.compare_cstr("abd"), 0);
  EXPECT_GT(s.compare_cstr("ab"), 0);
  EXPECT_LT(BasicString().compare_cstr("a"), 0);
  ::testing::internal::CaptureStdout();
  s.print_to_stdout();
  // The text is printed as it stands and not used as a format, so %d comes out literally.
  BasicString("%d\n").print_to_stdout();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "abc%d\n");
}

TEST(BasicString, DirectBufferProtocol) {
  BasicString s;
  char* out = s.buffer(20);
  // This must stop the test: the strcpy below would otherwise write into the text that default
  // strings share.
  ASSERT_NE(out, theEmptyString);
  std::strcpy(out, "written");
  // Writing through the raw pointer leaves len as it was. This call finds the NUL and sets len
  // from it, here 7.
  s.sync_length();
  EXPECT_EQ(s.len, 7u);
  EXPECT_STREQ(s.c_str(), "written");

  s.truncate(3);
  EXPECT_STREQ(s.c_str(), "wri");
  EXPECT_EQ(s.len, 3u);
  char* kept = s.data;
  s.truncate(0);
  EXPECT_EQ(s.len, 0u);
  EXPECT_EQ(s.data, kept);
  EXPECT_EQ(s.capacity, 512u);

  // A writer that fills the whole buffer without a NUL still leaves a text.
  std::memset(s.buffer(0), 'z', s.capacity);
  // With no NUL in the 512 bytes, the last one is given up for the terminator, which leaves a text
  // of 511.
  s.sync_length();
  EXPECT_EQ(s.len, s.capacity - 1);
  EXPECT_EQ(std::strlen(s.c_str()), s.capacity - 1);

  BasicString empty;
  empty.sync_length();
  empty.truncate(0);  // no buffer: nothing written
  EXPECT_EQ(empty.len, 0u);
  EXPECT_EQ(empty.data, theEmptyString);
}

TEST(BasicString, StringsEqualTestsLengthThenText) {
  const struct {
    const char *a, *b;
    Number equal;
  } cases[] = {{"abc", "abc", 1}, {"abc", "abd", 0}, {"ab", "abc", 0}, {"", "", 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(strings_equal(BasicString(c.a), BasicString(c.b)), c.equal) << c.a << "|" << c.b;
  }
  // A string on the shared text and one with an empty buffer of its own are equal, although their
  // data pointers differ.
  EXPECT_EQ(strings_equal(BasicString(), BasicString("")), 1);
}

TEST(BasicString, TrimTrailingControls) {
  // Only bytes below 0x20 at the end go. A space (0x20) stays and stops the trimming, a leading
  // control stays, and 0xFF stays, which a signed comparison would take for -1 and remove.
  const struct {
    const char *text, *trimmed;
  } cases[] = {
      {"abc\r\n", "abc"}, {"\t\n", ""}, {"abc\xFF", "abc\xFF"},
      {"a b \x1F", "a b "}, {"\x01x", "\x01x"}, {"", ""},
  };
  for (const auto& c : cases) {
    BasicString s(c.text);
    trim_trailing_controls(s);
    EXPECT_STREQ(s.c_str(), c.trimmed);
    EXPECT_EQ(s.len, std::strlen(c.trimmed));
  }
  BasicString empty;
  trim_trailing_controls(empty);
  EXPECT_EQ(empty.len, 0u);
}

TEST(BasicString, ByteSets) {
  const char* text = "hello, world";
  EXPECT_EQ(find_first_in_set(text, ",;"), text + 5);
  EXPECT_EQ(find_first_in_set(text, "xyz"), nullptr);
  EXPECT_EQ(find_first_in_set("", "a"), nullptr);
  EXPECT_EQ(find_first_in_set(text, ""), nullptr);
  // h, e, l and l are in the set, so the first byte outside it is the o at index 4.
  EXPECT_EQ(find_first_not_in_set(text, "leh"), text + 4);
  EXPECT_EQ(find_first_not_in_set("aaa", "a"), nullptr);
  EXPECT_EQ(find_first_not_in_set("", "a"), nullptr);
  // An empty set excludes no byte, so the very first one already counts as outside it.
  EXPECT_EQ(find_first_not_in_set(text, ""), text);
}

TEST(BasicStringDeathTest, CapacityPastTheIntRangeIsError7) {
  // Rounded up to a step, the first two requests reach 2^32, which is 0 in 32 bits and would pass
  // for a tiny buffer. 0x80000000 does not wrap but is one past the largest int.
  EXPECT_RUNTIME_ERROR(BasicString().reserve(0xFFFFFFFFu), 7);
  EXPECT_RUNTIME_ERROR(BasicString("x").reserve(0xFFFFFE00u), 7);
  EXPECT_RUNTIME_ERROR(BasicString().buffer(0x80000000u), 7);
}

// A length that would wrap the 32-bit size stops before anything is written
// (the length is faked: no test can hold a 4 GB text).
TEST(BasicStringDeathTest, AppendPastTheIntRangeIsError7) {
  auto append_to_huge = [](bool plain) {
    BasicString s("abc");
    // 0xFFFFFFFE + 3 wraps to 1, which would seem to fit the 512-byte buffer while the copy went
    // to an offset near 4 GB. The check therefore has to come before the sum is used.
    s.len = 0xFFFFFFFEu;
    if (plain) {
      s.append_cstr("xyz");
    } else {
      s.append(BasicString("xyz"));
    }
  };
  EXPECT_RUNTIME_ERROR(append_to_huge(true), 7);
  EXPECT_RUNTIME_ERROR(append_to_huge(false), 7);
  EXPECT_RUNTIME_ERROR(
      {
        BasicString s("abc");
        s.len = BasicString::kMaxLength;
        s.append(1);
      },
      7);
}

}  // namespace
