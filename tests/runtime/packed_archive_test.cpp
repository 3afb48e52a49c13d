/*
 * Tests how a media name becomes a path that can be opened: a plain file answers for itself,
 * otherwise the entry is looked up in a packed archive and unpacked into a temporary folder. Each
 * test builds an archive in a scratch folder, resolves names through one PackedArchive record,
 * then checks the answer, the printed line, the enabled flag and the files left behind. The record
 * remembers its last extracted file, so the next lookup or a change of paths can remove it.
 * Further tests cover the codec for the stored blocks, including how much memory a block that
 * cannot decode may take.
 */
#include "runtime/packed_archive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "address_space.h"
#include "archive_writer.h"
#include "child_checks.h"
#include "runtime/pack_codec.h"
#include "scratch_folder.h"
#include "watched_fifos.h"

namespace {

// Gives each test its own record, already pointed at pack.sbx, and a private temporary folder.
// Since extractions go only to tmp, listing that folder shows what a lookup created or failed to
// remove.
class PackedArchives : public ScratchFolder {
 protected:
  // The base class has to set up the scratch folder first, because make_folder and at work inside
  // it.
  void SetUp() override {
    ScratchFolder::SetUp();
    make_folder("tmp");
    set_temporary_folder(at("tmp").c_str());
    archive_ = create_packed_archive();
    std::snprintf(archive_->archive_path, sizeof archive_->archive_path, "%s", at("pack.sbx").c_str());
  }

  // The temporary folder is a setting shared by the whole process, so it is put back for the tests
  // that follow.
  void TearDown() override {
    release_packed_archive(archive_);
    set_temporary_folder("/tmp/");
    ScratchFolder::TearDown();
  }

  // Takes the entries by non-const reference because build_archive records in them the offset and
  // size it wrote. Tests need those values afterwards to predict the temporary name, so
  // temporary_name is meaningful only after this call.
  void write_archive(std::vector<ArchiveEntry>& entries, bool from_end = false,
                     std::optional<int32_t> directory = std::nullopt) {
    write("pack.sbx", build_archive(entries, from_end, directory));
  }

  // The temporary name the archive format gives an entry.
  std::string temporary_name(const ArchiveEntry& e) const {
    // Two letters derived from offset and size keep entries of equal name apart. The cast to
    // unsigned matters for offsets counted from the end, which are negative: -10 becomes
    // 4294967286, whose remainder by 26 is 12, giving 'M'. A signed remainder would be negative
    // and fall outside the letters.
    std::string name = at("tmp/sbx");
    name += static_cast<char>('A' + static_cast<uint32_t>(e.written_offset) % 26);
    name += static_cast<char>('A' + static_cast<uint32_t>(e.written_size) % 26);
    return name + e.name;
  }

  // Resolves a name; `printed` gets the archive's own lines (fopen_case's
  // lines about the missing plain file are left out).
  int resolve(const char* name, BasicString& out, std::string* printed = nullptr) {
    int result = 0;
    const std::string all = printed_by([&] { result = resolve_media_path(archive_, name, out); });
    if (printed != nullptr) {
      std::istringstream lines(all);
      printed->clear();
      for (std::string line; std::getline(lines, line);) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. getline has removed the line end, which is put back for comparison with whole
        // printed lines.
        if (line.rfind("can't", 0) == 0) *printed += line + "\n";
      }
    }
    return result;
  }

  PackedArchive* archive_ = nullptr;
};

// The text repeats after 50 lines, which gives the compressor long matches to find. The loop may
// run past n by part of a line, so the resize cuts it to exactly n bytes.
std::string compressible(size_t n) {
  std::string s;
  for (size_t i = 0; s.size() < n; ++i) s += "line " + std::to_string(i % 50) + " of the table\n";
  s.resize(n);
  return s;
}

// The directory and data offsets may count from the start of the archive or, as negative numbers,
// from its end. Both forms must lead to the same entries, so the whole sequence runs once for
// each.
TEST_F(PackedArchives, FindsExtractsAndReplacesEntriesCountedEitherWay) {
  for (bool from_end : {false, true}) {
    SCOPED_TRACE(from_end ? "from the end" : "from the start");
    std::vector<ArchiveEntry> entries = {
        {"CARD.PNG", pack_block("card bytes")},
        {"x.png", pack_block(compressible(10000))},
        {"empty.txt", pack_block("")},
    };
    write_archive(entries, from_end);
    // Proves that the second round really uses negative offsets; otherwise it would only repeat
    // the first.
    if (from_end) {
      EXPECT_LT(entries[0].written_offset, 0);
    }
    write("plain.txt", "plain");

    BasicString out;
    ASSERT_EQ(resolve("gfx/card.png", out), 1);
    const std::string card = temporary_name(entries[0]);
    EXPECT_EQ(out.c_str(), card);
    EXPECT_STREQ(archive_->extracted_path, card.c_str());
    // read takes a path inside the scratch folder, so the absolute result is cut to its last
    // component and joined to tmp again.
    EXPECT_EQ(read("tmp/" + card.substr(card.rfind('/') + 1)), "card bytes");
    struct stat info;
    ASSERT_EQ(stat(card.c_str(), &info), 0);
    // The extracted file may be read and written by its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The same last component from other folders gives the same entry; each
    // lookup removes the file of the one before.
    for (const char* name : {"a/x.png", "b\\X.PNG"}) {
      // Only the part after the last slash or backslash is looked up, without regard to letter
      // case, so both names reach the second entry.
      ASSERT_EQ(resolve(name, out), 1) << name;
      EXPECT_EQ(out.c_str(), temporary_name(entries[1]));
      // One file, not two: the lookup removed the previous extraction before it left its own.
      EXPECT_EQ(names_in("tmp").size(), 1u);
      EXPECT_EQ(read("tmp/" + std::string(out.c_str()).substr(at("tmp/").size())), compressible(10000));
    }
    ASSERT_EQ(resolve("empty.txt", out), 1);
    EXPECT_EQ(read("tmp/" + std::string(out.c_str()).substr(at("tmp/").size())), "");

    // A plain file is its own answer, and the last extraction goes.
    ASSERT_EQ(resolve("plain.txt", out), 1);
    EXPECT_STREQ(out.c_str(), "plain.txt");
    EXPECT_TRUE(names_in("tmp").empty());
    EXPECT_STREQ(archive_->extracted_path, "");
  }
}

// The number in the printed line tells how far the lookup came: 0 for a disabled record, 2 for no
// archive path, 1 for an archive that is absent or not accepted as a file, 3 when the archive was
// opened but gave no entry. Cases 1 and 2 also disable the record and leave the output untouched,
// while case 3 keeps it enabled and empties the output. A wrong trailer disables it without
// printing.
TEST_F(PackedArchives, ReportsEachKindOfMissAsThePartTableSays) {
  std::vector<ArchiveEntry> entries = {{"inside.png", pack_block("in")}};
  const std::string good = build_archive(entries, false);
  std::string wrong = good;
  // The archive ends with "sbX" and a four-byte directory offset, so the fifth byte from the end
  // is the X.
  wrong[wrong.size() - 5] = 'Y';  // "sbY"
  make_folder("folder.sbx");
  struct Case {
    const char* what;
    std::function<void(PackedArchive&)> prepare;
    const char* name;
    const char* out_after;  // out starts as "before"
    const char* printed;
    int enabled_after;
  };
  // The inner function runs later, from the table, so it keeps its own copy of the file name; a
  // reference would outlive the argument. Each preparation also sets enabled again, since an
  // earlier row may have cleared it.
  const auto path_to = [this](const std::string& file) {
    return [this, file](PackedArchive& a) {
      a.enabled = 1;
      std::snprintf(a.archive_path, sizeof a.archive_path, "%s", file.empty() ? "" : at(file).c_str());
    };
  };
  // Takes the path as it stands, for a device that lies outside the scratch folder.
  const auto path_is = [](const char* path) {
    return [path](PackedArchive& a) {
      a.enabled = 1;
      std::snprintf(a.archive_path, sizeof a.archive_path, "%s", path);
    };
  };
  const Case cases[] = {
      {"empty name", path_to("pack.sbx"), "", "", "", 1},
      {"disabled", [](PackedArchive& a) { a.enabled = 0; }, "missing.png", "before", "can't open(0): missing.png\n", 0},
      {"no archive path", path_to(""), "missing.png", "before", "can't open(2): missing.png\n", 0},
      {"archive missing", path_to("none.sbx"), "missing.png", "before", "can't open(1): missing.png\n", 0},
      {"archive is a folder", path_to("folder.sbx"), "missing.png", "", "can't open(3): missing.png\n", 1},
      // Only a regular file is an archive: a FIFO would wait for a writer.
      {"archive is a FIFO", path_to("fifo.sbx"), "missing.png", "before", "can't open(1): missing.png\n", 0},
      {"archive is a device", path_is("/dev/zero"), "missing.png", "before", "can't open(1): missing.png\n", 0},
      {"wrong trailer", path_to("wrong.sbx"), "missing.png", "before", "", 0},
      {"not in the directory", path_to("pack.sbx"), "missing.png", "", "can't open(3): missing.png\n", 1},
  };
  write("pack.sbx", good);
  write("wrong.sbx", wrong);
  // The watcher has to live through the loop, so that the check after it can show that no lookup
  // opened the FIFO. Looking at the printed line alone would not prove that.
  const WatchedFifos fifos({at("fifo.sbx")});
  ASSERT_TRUE(fifos.made());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare(*archive_);
    BasicString out("before");
    std::string printed;
    EXPECT_EQ(resolve(c.name, out, &printed), 0);
    EXPECT_STREQ(out.c_str(), c.out_after);
    EXPECT_EQ(printed, c.printed);
    EXPECT_EQ(archive_->enabled, c.enabled_after);
    if (!c.enabled_after) {  // stays disabled until the paths are set again
      // A second lookup prints code 0 whatever the first one printed, which shows that the flag is
      // tested before the archive path is looked at.
      resolve("missing.png", out, &printed);
      EXPECT_EQ(printed, "can't open(0): missing.png\n");
    }
  }
  EXPECT_EQ(fifos.opened(), 0);
}

// Each row spoils one part of an otherwise valid archive: the directory offset, an entry's offset
// or size, its block, or its name. All must end alike, with an empty output, code 3 and no new
// file.
TEST_F(PackedArchives, RefusesHostileArchivesWithoutWritingAnything) {
  const std::string x = "the x entry";
  const std::string block = pack_block(x);
  std::string damaged = pack_block(compressible(5000));
  // The change starts at byte 10, so the raw length in the first four bytes stays intact and the
  // failure has to come from the compressed data itself.
  for (size_t i = 10; i < damaged.size() && i < 60; ++i) damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
  std::string raw_short = block;  // claims one byte more than it holds
  // The text has 11 bytes and the length is stored lowest byte first, so changing byte 0 claims 12
  // here and 10 in the next block, with no carry into the other bytes.
  raw_short[0] = static_cast<char>(raw_short[0] + 1);
  std::string raw_long = block;  // claims one byte less
  raw_long[0] = static_cast<char>(raw_long[0] - 1);
  std::string raw_huge = block;
  raw_huge.replace(0, 4, "\xFF\xFF\xFF\xFF");
  // The table keeps only a pointer to this text as the requested name, so the string has to
  // outlive the loop.
  const std::string long_name(250, 'n');

  struct Case {
    const char* what;
    std::vector<ArchiveEntry> entries;
    std::optional<int32_t> directory;
    const char* request;
    bool from_end = false;
  };
  std::vector<Case> cases = {
      {"directory past the end", {{"x.png", block}}, 100000, "x.png"},
      {"directory before the start", {{"x.png", block}}, -100000, "x.png"},
      {"directory at the lowest offset", {{"x.png", block}}, INT32_MIN, "x.png"},
      {"data offset past the end", {{"x.png", block, 100000}}, std::nullopt, "x.png"},
      {"data offset before the start", {{"x.png", block, -10}}, std::nullopt, "x.png"},
      {"data offset before the start, counted from the end", {{"x.png", block, -100000}}, std::nullopt, "x.png",
       true},
      {"size past the end", {{"x.png", block, std::nullopt, 100000}}, std::nullopt, "x.png"},
      {"negative size", {{"x.png", block, std::nullopt, -8}}, std::nullopt, "x.png"},
      {"size below 4", {{"x.png", block, std::nullopt, 3}}, std::nullopt, "x.png"},
      {"damaged compressed data", {{"x.png", damaged}}, std::nullopt, "x.png"},
      {"truncated compressed data", {{"x.png", block.substr(0, block.size() - 3)}}, std::nullopt, "x.png"},
      {"raw length too long", {{"x.png", raw_short}}, std::nullopt, "x.png"},
      {"raw length too short", {{"x.png", raw_long}}, std::nullopt, "x.png"},
      {"raw length huge", {{"x.png", raw_huge}}, std::nullopt, "x.png"},
      {"name with a NUL", {{std::string("x.png\0.evil", 11), block}}, std::nullopt, "x.png"},
      {"name with dots", {{"..", block}}, std::nullopt, "nothere/.."},
      {"name with dots inside", {{"a..x.png", block}}, std::nullopt, "a..x.png"},
      {"name past the limit", {{long_name, block}}, std::nullopt, long_name.c_str()},
      {"parent folder", {{"../no_such_entry_x", block}}, std::nullopt, "../no_such_entry_x"},
      {"absolute name", {{"/etc/no_such_entry_x", block}}, std::nullopt, "/etc/no_such_entry_x"},
  };
  // Remembers whether the file was there before, so that the later check shows a change and does
  // not depend on the machine running the test.
  const bool etc_x_existed = std::filesystem::exists("/etc/no_such_entry_x");
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_archive(c.entries, c.from_end, c.directory);
    archive_->enabled = 1;
    BasicString out("before");
    std::string printed;
    EXPECT_EQ(resolve(c.request, out, &printed), 0);
    EXPECT_STREQ(out.c_str(), "");
    EXPECT_EQ(printed, "can't open(3): " + std::string(c.request) + "\n");
    EXPECT_TRUE(names_in("tmp").empty());
    // Listing the scratch folder as well catches a file written beside the archive, not just one
    // left in tmp.
    EXPECT_EQ(names_in("."), (std::vector<std::string>{"pack.sbx", "tmp"}));
  }
  EXPECT_EQ(std::filesystem::exists("/etc/no_such_entry_x"), etc_x_existed);

  // Truncated trailers.
  for (const std::string& bytes : {std::string(), std::string("sbX"), std::string("\0sbX\0\0", 6)}) {
    // The three contents are too short to hold the mark and a full four-byte offset; the last
    // lacks two bytes of it. Unlike a complete trailer with a wrong mark, this leaves the record
    // enabled.
    write("pack.sbx", bytes);
    BasicString out("before");
    std::string printed;
    EXPECT_EQ(resolve("x.png", out, &printed), 0);
    EXPECT_EQ(printed, "can't open(3): x.png\n");
    EXPECT_EQ(archive_->enabled, 1);
  }

  // A refused entry does not hide a good one of the same name after it.
  std::vector<ArchiveEntry> entries = {{std::string("x.png\0", 6), block}, {"x.png", block}};
  // The first entry's name carries an extra NUL byte, so as a C string it would equal the second.
  // The search must pass over it and go on, which the expected name proves by using the second
  // entry's offset.
  write_archive(entries);
  BasicString out;
  ASSERT_EQ(resolve("x.png", out), 1);
  EXPECT_EQ(out.c_str(), temporary_name(entries[1]));
}

// Something already occupies the name the entry would normally get: once a symbolic link to
// another file, once a plain file. The extraction must pick another name and leave both the link
// and its target as they were.
TEST_F(PackedArchives, NeverFollowsOrOverwritesWhatLiesAtTheTemporaryName) {
  std::vector<ArchiveEntry> entries = {{"x.png", pack_block("fresh")}};
  write_archive(entries);
  write("victim.txt", "precious");
  const std::string planted = temporary_name(entries[0]);
  for (bool link : {true, false}) {
    SCOPED_TRACE(link ? "link" : "file");
    // Clears what the previous round planted, since a link cannot be created over an existing
    // name. In the first round there is nothing to remove, which is no error.
    std::filesystem::remove(planted);
    if (link) {
      std::filesystem::create_symlink(at("victim.txt"), planted);
    } else {
      std::ofstream(planted) << "planted";
    }
    BasicString out;
    ASSERT_EQ(resolve("x.png", out), 1);
    EXPECT_NE(out.c_str(), planted);
    // The replacement name still starts with the temporary folder and the usual prefix.
    EXPECT_EQ(std::string(out.c_str()).rfind(at("tmp/sbx"), 0), 0u);
    EXPECT_EQ(read(std::string(out.c_str()).substr(root_.size() + 1)), "fresh");
    EXPECT_EQ(read("victim.txt"), "precious");
    // In the first round the link must still be a link; in the second, the planted file must not
    // have become one.
    EXPECT_EQ(std::filesystem::is_symlink(planted), link);
    if (!link) {
      EXPECT_EQ(read("tmp/" + planted.substr(planted.rfind('/') + 1)), "planted");
    }
  }
}

TEST_F(PackedArchives, FixedBufferVariantRefusesPathsThatDoNotFit) {
  std::vector<ArchiveEntry> entries = {{"x.png", pack_block("fresh")}};
  write_archive(entries);
  // The name fits in eight bytes but the resulting absolute path does not. Passing one buffer for
  // both also requires that the name is no longer needed once the result is written.
  char small[8] = "x.png";  // name and result in one buffer
  printed_by([&] { EXPECT_EQ(resolve_media_path(archive_, small, small, sizeof small), 0); });
  EXPECT_STREQ(small, "");
  // A path that cannot be handed back would leave a file nobody knows of, so the extraction must
  // not remain either.
  EXPECT_TRUE(names_in("tmp").empty());

  char room[kArchivePathBytes] = "x.png";
  printed_by([&] { EXPECT_EQ(resolve_media_path(archive_, room, room, sizeof room), 1); });
  EXPECT_EQ(room, temporary_name(entries[0]));
}

TEST_F(PackedArchives, SettingPathsAndReleasingRemoveTheExtractedFile) {
  std::vector<ArchiveEntry> entries = {{"x.png", pack_block("fresh")}};
  write_archive(entries);
  // set_archive_paths works on these two global records, so they have to exist before it is
  // called; the fixture's own record plays no part here.
  theMediaArchive = create_packed_archive();
  theSpareArchive = create_packed_archive();
  set_archive_paths(BasicString(at("pack.sbx").c_str()), BasicString("spare"));
  EXPECT_STREQ(theSpareArchive->archive_path, "spare");
  BasicString out;
  printed_by([&] { EXPECT_EQ(resolve_media_path(theMediaArchive, "x.png", out), 1); });
  theMediaArchive->enabled = 0;
  // Setting the very same path again still counts as a change: it turns the record back on and
  // removes the file extracted before.
  set_archive_paths(BasicString(at("pack.sbx").c_str()), BasicString(""));
  EXPECT_EQ(theMediaArchive->enabled, 1);
  EXPECT_TRUE(names_in("tmp").empty());

  // Extracts once more, so that the release that follows has a file to remove.
  printed_by([&] { resolve_media_path(theMediaArchive, "x.png", out); });
  EXPECT_EQ(names_in("tmp").size(), 1u);
  release_packed_archives();
  EXPECT_EQ(theMediaArchive, nullptr);
  EXPECT_EQ(theSpareArchive, nullptr);
  EXPECT_TRUE(names_in("tmp").empty());

  // A path too long for the record leaves it without an archive.
  theMediaArchive = create_packed_archive();
  set_archive_paths(BasicString(std::string(300, 'p').c_str()), BasicString(""));
  // The path is dropped as a whole. A shortened path could name a different file.
  EXPECT_STREQ(theMediaArchive->archive_path, "");
  release_packed_archives();
}

TEST(PackCodecs, RoundTripsWithinTheCompressorsWorstCase) {
  // A fixed seed makes the noise the same in each run, so a failure can be repeated. Noise hardly
  // compresses and tests the upper bound, while the run of zeros tests the opposite end.
  std::mt19937 random(7);
  std::string noise(100000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  for (const std::string& text : {std::string(), std::string("a"), noise, std::string(100000, '\0'), compressible(70000)}) {
    SCOPED_TRACE(text.size());
    PackCodec encoder;
    const int32_t n = static_cast<int32_t>(text.size());
    const int32_t encoded = encoder.encode(reinterpret_cast<const uint8_t*>(text.data()), n);
    // Four bytes hold the raw length, so even an empty text must produce some compressed data
    // after them.
    ASSERT_GT(encoded, 4);
    // The bound covers data that grows when packed. For 100000 bytes it is 4 + 100000 + 6250 + 64
    // + 3 = 106321; for an empty text it is 71.
    EXPECT_LE(encoded, 4 + n + n / 16 + 64 + 3);
    PackCodec decoder;
    EXPECT_EQ(decoder.decode(encoder.output, encoded), n);
    // The return value alone is ambiguous, because an empty text decodes to 0 and a failure
    // returns 0 as well. This flag tells them apart.
    EXPECT_TRUE(decoder.decoded_whole());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoder.output), static_cast<size_t>(decoder.output_length)),
              text);
    if (n > 0) {  // cut short: an error, and what came so far is counted
      // Uses the same decoder again, so the result of the successful run must not show through:
      // the flag has to turn false.
      EXPECT_EQ(decoder.decode(encoder.output, encoded - 2), 0);
      EXPECT_FALSE(decoder.decoded_whole());
      EXPECT_LE(decoder.output_length, n);
    }
  }
  PackCodec decoder;
  // Three bytes cannot hold the four-byte raw length.
  const uint8_t three[3] = {1, 0, 0};
  EXPECT_EQ(decoder.decode(three, 3), 0);
  EXPECT_FALSE(decoder.decoded_whole());
}

}  // namespace

namespace {

TEST_F(PackedArchives, AnEntryThatCannotDecodeIsAMissBeforeItsBlockIsRead) {
  // Stored blocks of 256 MiB (the file is sparse): one whose raw length is
  // past what the decoder takes, one far longer than a compressor makes for
  // its raw length. Each is a miss that takes none of its size.
  constexpr int32_t kStored = 256 << 20;
  struct Case {
    const char* what;
    uint32_t raw;
  };
  for (const Case& c : {Case{"raw length past the decoder's", 0xFFFFFFFFu}, Case{"block past the compressor's", 1000}}) {
    SCOPED_TRACE(c.what);
    {
      // The archive is written by hand because build_archive would need the whole block in memory.
      // The surrounding braces close the stream, so the data is on file before the child reads it.
      std::ofstream out(at("pack.sbx"), std::ios::binary);
      std::string head = "HEADER--";
      put_le32(head, c.raw);
      out.write(head.data(), static_cast<std::streamsize>(head.size()));
      // The block starts after the eight bytes of "HEADER--", so the directory lies at 8 +
      // 268435456 = 268435464.
      const int64_t directory = 8 + int64_t{kStored};
      // A directory entry is a length byte, the name, the data offset and the stored size. The 7
      // matches the seven characters of "big.png"; a zero length byte ends the directory and the
      // trailer follows.
      std::string tail(1, '\x07');
      tail += "big.png";
      put_le32(tail, 8);
      put_le32(tail, static_cast<uint32_t>(kStored));
      tail += '\0';
      tail += "sbX";
      put_le32(tail, static_cast<uint32_t>(directory));
      // Seeking far past the written bytes leaves a hole that reads as zeros, so the file measures
      // 256 MiB without that much being written.
      out.seekp(directory).write(tail.data(), static_cast<std::streamsize>(tail.size()));
    }
    // The peak belongs to the whole process and never falls, so the measurement runs in a child
    // that earlier tests in this process cannot follow up with more use. Exit code 10 means a
    // wrong answer, 11 too much memory.
    const ChildEnd end = run_in_child([&] {
      archive_->enabled = 1;
      const uint64_t before = address_space_peak();
      BasicString out("before");
      std::string printed;
      if (resolve("big.png", out, &printed) != 0 || printed != "can't open(3): big.png\n") return 10;
      // The limit of 64 MiB is a quarter of the stored size, so reading the block into memory
      // would exceed it.
      return address_space_peak() - before < (uint64_t{64} << 20) ? 0 : 11;
    });
    EXPECT_TRUE(end.exited_with(0)) << end.text();
    std::filesystem::remove(at("pack.sbx"));
  }
}

// The lookup that also tells an entry found but not given from a miss: it
// answers and prints what the plain lookup does, and flags only what the
// archive holds and could not give.
TEST_F(PackedArchives, TellsAnEntryThatCouldNotBeGivenFromAMiss) {
  std::vector<ArchiveEntry> entries = {{"inside.png", pack_block("in")}};
  write_archive(entries);
  write("plain.png", "plain");
  const std::string too_long = at(std::string(250, 't'));
  struct Case {
    const char* what;
    std::string folder;  // the temporary folder
    const char* name;
    int answer;
    bool unreadable;
  };
  // The last two rows ask for an entry the directory does hold, but the temporary file cannot be
  // made. Answer and output match a plain miss, so only the flag tells them apart.
  const Case cases[] = {
      {"a plain file", at("tmp"), "plain.png", 1, false},
      {"an entry given", at("tmp"), "inside.png", 1, false},
      {"not in the directory", at("tmp"), "missing.png", 0, false},
      {"a missing temporary folder", at("none"), "inside.png", 0, true},
      {"a temporary path too long", too_long, "inside.png", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_temporary_folder(c.folder.c_str());
    BasicString plain_out("before");
    int plain = -1;
    const std::string plain_printed = printed_by([&] { plain = resolve_media_path(archive_, c.name, plain_out); });
    BasicString out("before");
    // Starts as the opposite of the expected value, so the row passes only if the lookup sets the
    // flag itself, also when it succeeds.
    bool unreadable = !c.unreadable;
    int answer = -1;
    const std::string printed = printed_by([&] { answer = resolve_media_path(archive_, c.name, out, unreadable); });
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(plain, c.answer);
    EXPECT_EQ(unreadable, c.unreadable);
    EXPECT_EQ(printed, plain_printed);
    EXPECT_STREQ(out.c_str(), plain_out.c_str());
    // A failure of the temporary folder is no fault of the archive, so the record stays enabled
    // and the next row can use it.
    EXPECT_EQ(archive_->enabled, 1);
  }
  // The file extracted by the second row is gone as well, removed by a later lookup.
  EXPECT_EQ(names_in("tmp"), std::vector<std::string>{});
}

}  // namespace
