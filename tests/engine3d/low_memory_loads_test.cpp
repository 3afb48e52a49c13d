// Loads under an address-space limit, each in a child process: an archive
// entry larger than the memory left and a world of many keys are misses, as
// missing files are, with "# malloc error" and the name; the program goes on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "address_space.h"
#include "engine3d/support/engine3d_fixture.h"
#include "media/bitmap_font.h"
#include "media/image565.h"
#include "media/media_path.h"
#include "media/sound.h"
#include "printed_by.h"
#include "runtime/archive_writer.h"
#include "runtime/ini_file.h"
#include "runtime/packed_archive.h"

namespace {

// In a child: ends it with status 1 and `why` when `ok` is false.
void require(bool ok, const std::string& why) {
  if (ok) return;
  std::fprintf(stderr, "%s\n", why.c_str());
  std::_Exit(1);
}

// What a lookup of a name that is no file prints before it asks the archive
// (the search for the name in other letter cases).
std::string search_lines(const std::string& name) {
  return "fopen(\"" + name + "\", \"rb\") failed. Mode is rb\nfopen_case - bailing out\n";
}

// What a lookup whose archive entry cannot be held prints.
std::string miss_lines(const std::string& name) { return search_lines(name) + "# malloc error\n" + name + "\n"; }

// Memory left to a child beside what it has mapped when the limit is set:
// room for every small load, not for 64 MiB in one block.
constexpr uint64_t kHeadroom = uint64_t{40} << 20;

class LowMemoryLoads : public Engine3DTest {
 protected:
  void SetUp() override {
    Engine3DTest::SetUp();
    std::filesystem::create_directories(at("tmp"));
    set_temporary_folder(at("tmp").c_str());
    theMediaArchive = create_packed_archive();
  }

  void TearDown() override {
    release_packed_archive(theMediaArchive);
    set_temporary_folder("/tmp/");
    Engine3DTest::TearDown();
  }

  // An archive "media.sbx" of: "small.ini", a little INI text; the `names`,
  // each an entry of `stored_bytes` bytes (one block shared by them all).
  // The block is `block` followed by zeros, which take no room on the disk.
  void make_archive(const std::vector<std::string>& names, const std::string& block, int64_t stored_bytes) {
    const std::string small = pack_block("[s]\nk=small\n");
    std::string head = "HEADER--" + small;
    const int64_t block_at = static_cast<int64_t>(head.size());
    head += block;
    std::string tail;
    auto entry = [&](const std::string& name, int64_t at, int64_t size) {
      tail += static_cast<char>(name.size());
      tail += name;
      put_le32(tail, static_cast<uint32_t>(at));
      put_le32(tail, static_cast<uint32_t>(size));
    };
    entry("small.ini", 8, static_cast<int64_t>(small.size()));
    for (const std::string& name : names) entry(name, block_at, stored_bytes);
    tail += '\0';
    tail += "sbX";
    const int64_t directory = block_at + stored_bytes;
    put_le32(tail, static_cast<uint32_t>(directory));

    const int fd = open(at("media.sbx").c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), directory), static_cast<ssize_t>(tail.size()));
    close(fd);
    std::snprintf(theMediaArchive->archive_path, sizeof theMediaArchive->archive_path, "%s", at("media.sbx").c_str());
  }
};

// In a child: under the limit, every loader asks the archive for an entry
// that cannot be held and gets the missing-file answer; a small entry of the
// same archive still loads. Ends the child: 0 with "every load missed".
[[noreturn]] void load_entries_without_memory(ObjectSlot* slot, Rainbows3D* store) {
  alarm(60);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  theSoundSystem = new SoundSystem;
  theSoundSlots = new SoundSlot[kSoundSlotCount];
  theSoundSystem->open();  // a build without a sound device keeps every slot empty
  std::printf("ready\n");  // standard output's buffer is made now
  limit_address_space(address_space_now() + kHeadroom);

  IniDocument small;
  BasicString small_name("small.ini");
  printed_by([&] { small.read_file(small_name); });
  require(std::strcmp(small.get_value("s", "k").c_str(), "small") == 0, "the small entry was not read");

  IniDocument ini;
  BasicString ini_name("big.ini");
  std::string printed = printed_by([&] { ini.read_file(ini_name); });
  // The reader then opens the name itself, as for a missing file.
  require(printed == miss_lines("big.ini") + search_lines("big.ini"), "INI printed: " + printed);
  require(ini.sections.count == 0 && std::strcmp(ini.get_value("s", "k").c_str(), "NO_DATA") == 0, "the INI");

  BasicString sound("big.wav");
  printed = printed_by([&] { load_sound(sound, 3, 0); });
  require(printed == miss_lines("big.wav"), "LOADSOUND printed: " + printed);
  require(theSoundSlots[3].chunk == nullptr && play_sound(3, 0, 1) == -1, "the sound slot");

  int32_t loaded = 0;
  printed = printed_by([&] { loaded = store->load_object("world.kvw", 1); });
  require(printed == miss_lines("big.bmp"), "the world printed: " + printed);
  require(loaded == 1 && slot->texture_ids.count == 1 && slot->texture_ids.items[0] == 0, "the world texture");

  // As the picture and font commands do: the file is loaded only when the
  // lookup finds it.
  BasicString picture("big.png");
  Image565 image;
  printed = printed_by([&] {
    if (resolve_media_path_in_place(picture) == 1) image.load(picture.c_str(), 0);
  });
  require(printed == miss_lines("big.png"), "the picture printed: " + printed);
  require(picture.len == 0 && image.pixels == nullptr, "the picture");

  BasicString font_name("font.bmp");
  BitmapFont font;
  printed = printed_by([&] {
    if (resolve_media_path_in_place(font_name) == 1) font.load(font_name.c_str(), 0);
  });
  require(printed == miss_lines("font.bmp"), "the font printed: " + printed);
  require(font_name.len == 0 && font.glyph_width == 0 && font.glyphs[65].pixels == nullptr, "the font");

  require(std::filesystem::is_empty("tmp"), "a temporary file was left");
  std::fprintf(stderr, "every load missed\n");
  std::_Exit(0);
}

const std::vector<std::string> kBigEntries = {"big.ini", "big.wav", "big.bmp", "big.png", "font.bmp"};

// A block whose stored bytes (128 MiB, the most a block that decodes to 64
// MiB may take) no limited child can hold: the archive's reading fails
// before anything is decoded.
TEST_F(LowMemoryLoads, AnEntryStoredLargerThanTheMemoryLeftIsAMissingFile) {
  if (!address_space_limits_apply()) GTEST_SKIP() << "no address-space limit applies to the program here";
  std::string block;
  put_le32(block, PackCodec::kMaxRawLength);
  make_archive(kBigEntries, block, 2 * int64_t{PackCodec::kMaxRawLength});
  write("world.kvw", ";KVW\n[textures]\ncount=1\n1=big.bmp\n[objects]\ncount=0\n");
  EXPECT_EXIT(load_entries_without_memory(&store_->slots[1], store_.get()), testing::ExitedWithCode(0),
              "every load missed");
}

// A block of 300 KB that decodes to 64 MiB, more than the child has left:
// the decoding fails for memory, before anything is written.
TEST_F(LowMemoryLoads, AnEntryDecodedLargerThanTheMemoryLeftIsAMissingFile) {
  if (!address_space_limits_apply()) GTEST_SKIP() << "no address-space limit applies to the program here";
  const std::string block = pack_block(std::string(PackCodec::kMaxRawLength, 'x'));
  ASSERT_LT(block.size(), size_t{1} << 20);
  make_archive(kBigEntries, block, static_cast<int64_t>(block.size()));
  write("world.kvw", ";KVW\n[textures]\ncount=1\n1=big.bmp\n[objects]\ncount=0\n");
  EXPECT_EXIT(load_entries_without_memory(&store_->slots[1], store_.get()), testing::ExitedWithCode(0),
              "every load missed");
}

}  // namespace

namespace {

// A child's answers: the file loaded whole, or as a missing file with the
// message.
constexpr int kWhole = 20;
constexpr int kMissing = 21;

// In a child under `headroom` bytes more than it has mapped: runs the load,
// which gives whether it came whole, with what it printed. Ends the child
// with kWhole (nothing printed) or kMissing (the message for `file`), or 1
// with the reason for anything else (runtime error 7 ends it through the
// program's end, with status 0).
template <typename Load>
[[noreturn]] void load_with(uint64_t headroom, const std::string& file, Load load) {
  alarm(60);
  std::printf("ready\n");
  testing::internal::CaptureStdout();
  limit_address_space(address_space_now() + headroom);
  const bool whole = load();
  const std::string printed = testing::internal::GetCapturedStdout();
  if (whole) {
    require(printed.empty(), "loaded whole; printed: " + printed);
    std::_Exit(kWhole);
  }
  require(printed == "# malloc error\n" + file + "\n", "printed: " + printed);
  std::_Exit(kMissing);
}

// From `most` MiB left down to 4, `step` MiB less at a time until the first
// miss, then 4 MiB less at a time: every child loads whole or as a missing
// file (what runs out in a later step of the load is a miss too), the first
// loads whole and one misses.
template <typename Load>
void sweep(uint64_t most, const std::string& file, Load load, uint64_t step = 1) {
  uint64_t first_miss = 0;
  for (uint64_t mib = most; mib >= 4; mib -= first_miss == 0 ? step : 4) {
    std::fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) load_with(mib << 20, file, load);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << " with " << mib << " MiB left";
    const int last = WEXITSTATUS(status);
    ASSERT_TRUE(last == kWhole || last == kMissing) << "status " << last << " with " << mib << " MiB left";
    if (mib == most) {
      ASSERT_EQ(last, kWhole) << "not whole with " << mib << " MiB left";
    }
    if (last == kMissing && first_miss == 0) first_miss = mib;
  }
  EXPECT_GT(first_miss, 0u) << file << " loads whole with 4 MiB left";
}

std::string many_keys(int32_t n) {
  std::string text;
  for (int32_t k = 0; k < n; ++k) text += "k" + std::to_string(k) + "=v\n";
  return text;
}

}  // namespace

// A world of 150,000 keys: its document fits the INI budget, and its
// indexes take about half as much again. The first amount that does not
// hold it whole holds the document but not its indexes.
TEST_F(LowMemoryLoads, AWorldOfManyKeysWithoutMemoryForItsIndexIsAMissingWorld) {
  if (!address_space_limits_apply()) GTEST_SKIP() << "no address-space limit applies to the program here";
  store_->make_cube(4095, 2);
  ASSERT_EQ(store_->slots[4095].meshes.items[0].save_binary("cube.kvq"), 1);
  store_->slots[4095].release();
  write("world.kvw", ";KVW\n[objects]\ncount=1\n1=cube.kvq\n[textures]\ncount=0\n" + many_keys(150000));
  Rainbows3D* store = store_.get();
  sweep(32, "world.kvw", [store] {
    const int32_t loaded = store->load_object("world.kvw", 1);
    const ObjectSlot& slot = store->slots[1];
    require(loaded == 1 && slot.loaded == 1 && slot.world == 1 && slot.texture_ids.count == 0, "the slot");
    const bool whole = slot.meshes.count == 1 && slot.meshes.items[0].frames.count == 1;
    require(whole || slot.meshes.count == 0, "the world is neither whole nor empty");
    return whole;
  });
}

// An INI document of 150,000 keys, within its budget: a document that
// memory cannot hold is empty, as for a missing file.
TEST_F(LowMemoryLoads, AnIniDocumentWithoutMemoryForItsKeysIsAMissingFile) {
  if (!address_space_limits_apply()) GTEST_SKIP() << "no address-space limit applies to the program here";
  write("big.ini", "[s]\n" + many_keys(150000));
  sweep(24, "big.ini", [] {
    IniDocument ini;
    BasicString name("big.ini");
    ini.read_file(name);
    const bool whole = std::strcmp(ini.get_value("s", "k149999").c_str(), "v") == 0;
    require(whole || (ini.sections.count == 0 && ini.read_in_part == 1), "the document is neither whole nor empty");
    return whole;
  });
}

// An INI document of 80,000 sections of one key each, within its budget,
// reads whole with the memory that one of 150,000 keys does.
TEST_F(LowMemoryLoads, AnIniDocumentOfManySectionsWithinItsBudgetReadsWhole) {
  if (!address_space_limits_apply()) GTEST_SKIP() << "no address-space limit applies to the program here";
  std::string text;
  for (int32_t s = 0; s < 80000; ++s) text += "[" + std::to_string(s) + "]\nk=v\n";
  write("sections.ini", text);
  sweep(24, "sections.ini", [] {
    IniDocument ini;
    BasicString name("sections.ini");
    ini.read_file(name);
    const bool whole = ini.sections.count == 80000 && std::strcmp(ini.get_value("79999", "k").c_str(), "v") == 0;
    require(whole || (ini.sections.count == 0 && ini.read_in_part == 1), "the document is neither whole nor empty");
    return whole;
  }, 4);
}

// A text object of 300,000 vertices, within the object budget.
TEST_F(LowMemoryLoads, AnObjectWithoutMemoryForItsListsIsAMissingObject) {
  if (!address_space_limits_apply()) GTEST_SKIP() << "no address-space limit applies to the program here";
  constexpr int32_t kVertices = 300000;
  std::string text = "KVQA 1.0\n3  0 0  1 0  0 1\n1  255 128 0  3  0 0  1 1  2 2\n1  " + std::to_string(kVertices);
  for (int32_t k = 0; k < kVertices; ++k) text += " " + std::to_string(k % 7) + " 1 2";
  write("big.kvq", text + "\n");
  sweep(20, "big.kvq", [] {
    MeshObjectX mesh;
    const bool whole = mesh.load("big.kvq", false) == 1;
    require(whole ? mesh.frames.count == 1 : mesh.frames.count == 0, "the object is neither whole nor empty");
    return whole;
  }, 2);
  // As the program loads it, with the vertices it draws built from it: a
  // small file of many faces, which take little to read and much to draw.
  constexpr int32_t kFaces = 20000;
  std::string faces = "KVQA 1.0\n3  0 0  1 0  0 1\n" + std::to_string(kFaces);
  for (int32_t k = 0; k < kFaces; ++k) faces += "\n255 128 0  3  0 0  1 1  2 2";
  write("faces.kvq", faces + "\n1  3  0 0 0  2 0 0  0 2 0\n");
  Rainbows3D* store = store_.get();
  sweep(24, "faces.kvq", [store] {
    const bool whole = store->load_object("faces.kvq", 1) == 1;
    const ObjectSlot& slot = store->slots[1];
    require(whole ? slot.loaded == 1 && slot.meshes.items[0].frames.items[0].render_vertices.count > 0 : slot.loaded == 0,
            "the slot is neither whole nor empty");
    return whole;
  }, 2);
}
