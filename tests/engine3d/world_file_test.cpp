// World files: textures and meshes of one slot, texture numbers, names and
// folders, a world inside a packed archive, and hostile worlds.
#include "engine3d/world_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine3d/object_file.h"
#include "engine3d/support/engine3d_fixture.h"
#include "fixelgl/texture.h"
#include "flat_picture.h"
#include "media/image_files.h"
#include "media/media_path.h"
#include "memory/upper_memory.h"
#include "runtime/archive_writer.h"
#include "runtime/growing_file.h"
#include "runtime/ini_file.h"
#include "runtime/packed_archive.h"
#include "sanitizer.h"
#include "thread_cpu_time.h"
#include "upper_memory_taken.h"

namespace {

// The level 0 texels of the renderer texture of that name; null when it has none.
const uint16_t* texels_of(int name) {
  for (const GLTextureRecord* t = theGLContext->texture_buckets[static_cast<unsigned>(name) % kTextureBuckets];
       t != nullptr; t = t->next)
    if (t->name == name) return t->levels[0].pixmap;
  return nullptr;
}

class WorldFileTest : public Engine3DTest {
 protected:
  void SetUp() override {
    Engine3DTest::SetUp();
    // A 2 x 2 picture and a cube to list.
    const uint32_t pixels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    ASSERT_EQ(write_rgba_png("wall.png", pixels, 2, 2), 1);
    store_->make_cube(4095, 2);
    ASSERT_EQ(store_->slots[4095].meshes.items[0].save_binary("cube.kvq"), 1);
    store_->slots[4095].release();
  }

  // Loads the world text through the store into slot 1.
  int32_t load(const std::string& text, const std::string& name = "world.kvw") {
    write(name, text);
    int32_t result = 0;
    output = printed_by([&] { result = store_->load_object(name.c_str(), 1); });
    return result;
  }

  const ObjectSlot& slot() const { return store_->slots[1]; }

  std::string output;
};

TEST_F(WorldFileTest, TexturesAndMeshesFillTheSlot) {
  ASSERT_EQ(load(";KVW a level\n"
                 "[textures]\ncount=2\n1=wall.png\n2=wall.png\n"
                 "[objects]\ncount=1\n1=cube.kvq\n1ta=1\n1tb=2\n"),
            1);
  EXPECT_EQ(slot().loaded, 1);
  EXPECT_EQ(slot().world, 1);
  ASSERT_EQ(slot().texture_ids.count, 2);
  EXPECT_NE(slot().texture_ids.items[0], 0);
  EXPECT_NE(slot().texture_ids.items[1], 0);
  EXPECT_NE(slot().texture_ids.items[0], slot().texture_ids.items[1]);
  ASSERT_EQ(slot().meshes.count, 1);
  const MeshObjectX& mesh = slot().meshes.items[0];
  EXPECT_EQ(mesh.texture_a, 0);
  EXPECT_EQ(mesh.texture_b, 1);
  ASSERT_EQ(mesh.frames.count, 1);
  EXPECT_EQ(mesh.frames.items[0].render_vertices.count, 42);
  EXPECT_EQ(mesh.display_lists.count, 1);
  EXPECT_GT(mesh.frames.items[0].radius, 1.0f);

  // Releasing the slot deletes its textures: the names are free again.
  const int32_t name = slot().texture_ids.items[0];
  store_->slots[1].release();
  unsigned fresh = 0;
  glGenTextures(1, &fresh);
  EXPECT_EQ(fresh, static_cast<unsigned>(name));
}

TEST_F(WorldFileTest, TextureNumbers) {
  ASSERT_EQ(load(";KVW\n[objects]\ncount=4\n1=cube.kvq\n2=cube.kvq\n3=cube.kvq\n4=cube.kvq\n"
                 "2ta=0\n2tb=-1\n3ta=7\n3tb=x\n4ta=1e30\n"),
            1);
  ASSERT_EQ(slot().meshes.count, 4);
  const int32_t expected[4][2] = {{0, 0}, {0, -1}, {6, 0}, {INT32_MAX - 1, 0}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(slot().meshes.items[k].texture_a, expected[k][0]) << k;
    EXPECT_EQ(slot().meshes.items[k].texture_b, expected[k][1]) << k;
  }
  EXPECT_EQ(slot().texture_ids.count, 0);
}

TEST_F(WorldFileTest, SectionAndKeyNamesIgnoreCase) {
  ASSERT_EQ(load(";KVW\n[TEXTURES]\nCOUNT=1\n1=wall.png\n[Objects]\nCount=1\n1=cube.kvq\n1TA=1\n"), 1);
  ASSERT_EQ(slot().texture_ids.count, 1);
  EXPECT_NE(slot().texture_ids.items[0], 0);
  ASSERT_EQ(slot().meshes.count, 1);
  EXPECT_EQ(slot().meshes.items[0].frames.count, 1);
}

TEST_F(WorldFileTest, NamesAreRelativeToTheWorldsFolder) {
  std::filesystem::create_directories(at("levels"));
  std::filesystem::rename(at("wall.png"), at("levels/stone.png"));
  ASSERT_EQ(load(";KVW\n[textures]\ncount=3\n1=stone.png\n2=missing.png\n3=stone.png\n", "levels/castle"), 1);
  ASSERT_EQ(slot().texture_ids.count, 3);
  EXPECT_NE(slot().texture_ids.items[0], 0);
  EXPECT_EQ(slot().texture_ids.items[1], 0);  // unreadable: 0 in its place
  EXPECT_NE(slot().texture_ids.items[2], 0);

  // Without a folder in the name: relative to the working directory.
  ASSERT_EQ(load(";KVW\n[textures]\ncount=1\n1=levels/stone.png\n"), 1);
  EXPECT_NE(slot().texture_ids.items[0], 0);
  // A backslash ends the folder too (here part of a file name in the
  // working directory).
  write("lv\\stone.png", read("levels/stone.png"));
  ASSERT_EQ(load(";KVW\n[textures]\ncount=1\n1=stone.png\n", "lv\\w.kvw"), 1);
  EXPECT_NE(slot().texture_ids.items[0], 0);
}

TEST_F(WorldFileTest, EmptyAndBrokenMeshes) {
  ASSERT_EQ(load(";KVW\n[objects]\ncount=0\n1=cube.kvq\n"), 1);
  EXPECT_EQ(slot().world, 1);
  EXPECT_EQ(slot().meshes.count, 0);

  // A mesh whose file is missing or broken stays empty; the next one loads.
  write("broken.kvq", "KVQA 9.0");
  // A lookup that fails after one that worked loads nothing in its place.
  ASSERT_EQ(load(";KVW\n[objects]\ncount=4\n1=missing.kvq\n2=cube.kvq\n3=missing.kvq\n4=broken.kvq\n"), 1);
  ASSERT_EQ(slot().meshes.count, 4);
  EXPECT_EQ(slot().meshes.items[0].frames.count, 0);
  EXPECT_EQ(slot().meshes.items[1].frames.count, 1);
  EXPECT_EQ(slot().meshes.items[2].frames.count, 0);
  EXPECT_EQ(slot().meshes.items[3].frames.count, 0);
  EXPECT_EQ(slot().meshes.items[2].display_lists.count, 0);
  EXPECT_NE(output.find("# read error\nbroken.kvq\n"), std::string::npos);
}

TEST_F(WorldFileTest, AWorldInsideAPackedArchive) {
  std::filesystem::create_directories(at("tmp"));
  set_temporary_folder(at("tmp").c_str());
  theMediaArchive = create_packed_archive();
  std::vector<ArchiveEntry> entries = {
      {"castle.kvw", pack_block(";KVW\n[textures]\ncount=1\n1=stone.png\n[objects]\ncount=1\n1=tower.kvq\n1tb=1\n")},
      {"stone.png", pack_block(read("wall.png"))},
      {"tower.kvq", pack_block(read("cube.kvq"))},
  };
  write("pack.sbx", build_archive(entries, false));
  std::snprintf(theMediaArchive->archive_path, sizeof theMediaArchive->archive_path, "%s", at("pack.sbx").c_str());

  // As the load command does: resolve the name, then load what it gives.
  BasicString name("castle.kvw");
  int32_t result = 0;
  printed_by([&] {
    ASSERT_EQ(resolve_media_path_in_place(name), 1);
    result = store_->load_object(name.c_str(), 1);
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(slot().world, 1);
  ASSERT_EQ(slot().texture_ids.count, 1);
  EXPECT_NE(slot().texture_ids.items[0], 0);
  ASSERT_EQ(slot().meshes.count, 1);
  EXPECT_EQ(slot().meshes.items[0].frames.count, 1);
  EXPECT_EQ(slot().meshes.items[0].texture_b, 0);

  release_packed_archive(theMediaArchive);
  set_temporary_folder("/tmp/");
}

TEST_F(WorldFileTest, HostileWorldsStayBounded) {
  struct Case {
    const char* name;
    std::string text;
    int textures;
    int meshes;
  };
  const std::string long_name(5000, 'n');
  const Case cases[] = {
      {"huge counts capped at the keys", ";KVW\n[textures]\ncount=1e30\n1=wall.png\n[objects]\ncount=2147483647\n", 2, 1},
      {"negative counts", ";KVW\n[textures]\ncount=-5\n[objects]\ncount=-1e30\n1=cube.kvq\n", 0, 0},
      {"no sections", ";KVW\n", 0, 0},
      {"count text", ";KVW\n[textures]\ncount=nan\n1=wall.png\n", 0, 0},
      {"a later section of the same name is not read",
       ";KVW\n[objects]\nx=1\n[objects]\ncount=1\n1=cube.kvq\n", 0, 0},
      {"very long names", ";KVW\n[textures]\ncount=1\n1=" + long_name + "\n[objects]\ncount=1\n1=" + long_name + "\n", 1,
       1},
      {"names leaving the folder", ";KVW\n[objects]\ncount=1\n1=../../../../../../etc/passwd\n", 0, 1},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(load(c.text), 1) << c.name;
    EXPECT_EQ(slot().world, 1) << c.name;
    EXPECT_EQ(slot().texture_ids.count, c.textures) << c.name;
    EXPECT_EQ(slot().meshes.count, c.meshes) << c.name;
    for (int32_t k = 0; k < slot().meshes.count; ++k) EXPECT_LE(slot().meshes.items[k].frames.count, 1) << c.name;
  }
}

// A world is read by the INI reader with its bounds: a signature line of
// 5 MB is passed over as comment and filler, and the keys past the
// document's budget are not read, with a message; what came before loads.
TEST_F(WorldFileTest, AWorldPastTheDocumentsBudgetLoadsWhatCameBefore) {
  std::string text = ";KVW" + std::string(5 << 20, 'x') + "\n[objects]\ncount=1\n1=cube.kvq\n[filler]\n";
  const std::string value(1000, 'v');
  const int64_t fillers = kIniDocumentBudget / (1000 + kIniKeyCharge) + 1;
  for (int64_t k = 0; k < fillers; ++k) text += "f" + std::to_string(k) + "=" + value + "\n";
  text += "[textures]\ncount=1\n1=wall.png\n";
  ASSERT_EQ(load(text), 1);
  EXPECT_EQ(output, "# INI document full (" + std::to_string(kIniDocumentBudget) +
                        " bytes): the rest is not read\nworld.kvw\n");
  ASSERT_EQ(slot().meshes.count, 1);
  EXPECT_EQ(slot().meshes.items[0].frames.count, 1);
  EXPECT_EQ(slot().texture_ids.count, 0);  // listed past the budget
}

// Another writer appends a texture list to the world while it loads, from
// the world's first read on: the slot holds what the file held at the open.
TEST_F(WorldFileTest, AWorldThatGrowsWhileItLoadsEndsWithWhatItHeldAtTheOpen) {
  // Comment lines keep the reader busy well after the writer starts; a
  // length of whole 64 KiB blocks.
  const std::string start = padded_with_comments(";KVW\n[objects]\ncount=1\n1=cube.kvq\n", 256 << 10);
  write("grows.kvw", start);
  GrowingFile grows(at("grows.kvw"), padded_with_comments("[textures]\ncount=1\n1=wall.png\n", 4096, 1024),
                    1 << 20);
  ASSERT_TRUE(grows.watching());
  ObjectSlot world;
  alarm(60);  // a reader that follows the writer fails by its result: the writer stops at 1 MiB
  int32_t result = 0;
  output = printed_by([&] { result = load_world_file("grows.kvw", &world, kDefaultKeyColour); });
  grows.stop();
  alarm(0);
  EXPECT_EQ(result, 1);
  EXPECT_GT(grows.appended(), 0u);
  EXPECT_EQ(std::filesystem::file_size(at("grows.kvw")), start.size() + grows.appended());
  EXPECT_EQ(world.texture_ids.count, 0);
  ASSERT_EQ(world.meshes.count, 1);
  EXPECT_EQ(world.meshes.items[0].frames.count, 1);
  EXPECT_EQ(output, "");
  world.release();
}

TEST_F(WorldFileTest, AllMeshesOfAWorldTogetherStayWithinOneObjectsMemory) {
  // A 25-byte object file of 400 frames of one face without corners: more
  // than half of what one object may need (the first blocks of its lists).
  // Listed 40 times it would ask for 40 times that.
  write("frames.kvq", "KVQA 1.0 0 1 0 0 0 0 400");
  std::string text = ";KVW\n[objects]\ncount=40\n";
  for (int k = 1; k <= 40; ++k) text += std::to_string(k) + "=frames.kvq\n";
  text += "41=cube.kvq\n";
  ASSERT_EQ(load(text), 1);
  ASSERT_EQ(slot().meshes.count, 40);
  int64_t total = 0;
  int loaded = 0;
  for (int32_t k = 0; k < slot().meshes.count; ++k) {
    const MeshObjectX& mesh = slot().meshes.items[k];
    total += kvq_mesh_bytes(mesh.frames.count, mesh.frames.count > 0 ? mesh.frames.items[0].packed.count : 0, 0, true);
    loaded += mesh.frames.count > 0 ? 1 : 0;
  }
  EXPECT_LE(total, kKvqMaxMeshBytes);
  EXPECT_EQ(loaded, 1);
  EXPECT_NE(output.find("# malloc error\nframes.kvq\n"), std::string::npos);

  // Small meshes after a refused one still load.
  ASSERT_EQ(load(";KVW\n[objects]\ncount=3\n1=frames.kvq\n2=frames.kvq\n3=cube.kvq\n"), 1);
  EXPECT_EQ(slot().meshes.items[0].frames.count, 400);
  EXPECT_EQ(slot().meshes.items[1].frames.count, 0);
  EXPECT_EQ(slot().meshes.items[2].frames.count, 1);
}

TEST_F(WorldFileTest, TexturesPastTheBoundAreZeroAndLeaveMemoryForTheRest) {
  std::string text = ";KVW\n[textures]\ncount=600\n";
  for (int k = 1; k <= 600; ++k) text += std::to_string(k) + "=wall.png\n";
  const uint32_t before = blocks_in_use();
  ASSERT_EQ(load(text), 1);
  EXPECT_NE(output.find("# too many textures: 600 listed, the first 64 kept\nworld.kvw\n"), std::string::npos);
  ASSERT_EQ(slot().texture_ids.count, 600);
  for (int32_t k = 0; k < 600; ++k) {
    const int32_t name = slot().texture_ids.items[k];
    if (k < kWorldMaxTextures) {
      ASSERT_NE(name, 0) << k;
      ASSERT_NE(texels_of(name), nullptr) << k;
      EXPECT_EQ(texels_of(name)[0], 0x001F) << k;  // the picture's bottom left pixel is blue
    } else {
      ASSERT_EQ(name, 0) << k;
    }
  }
  // 129 blocks a texture: its record and its texels.
  EXPECT_EQ(blocks_in_use() - before, static_cast<uint32_t>(kWorldMaxTextures) * 129);
  // What the game and the 2D layer need can still be had.
  void* two_d = UpperMalloc(8u << 20);
  EXPECT_NE(two_d, nullptr);
  UpperFree(two_d);
  store_->slots[1].release();
  EXPECT_EQ(blocks_in_use(), before);
}

TEST_F(WorldFileTest, ATextureThatFindsNoMemoryIsZeroAndTheLoadGoesOn) {
  const struct {
    const char* what;
    uint32_t free_blocks;
    const char* message;
  } cases[] = {
      {"no room for the image", 0, "Out of memory\n"},
      {"no room for the texture record", 2, "# malloc error\nwall.png\n"},
      {"no room for the texels", 3, "# malloc error\nwall.png\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      const UpperMemoryTaken taken(c.free_blocks, [](auto fill) { printed_by(fill); });
      const uint32_t before = blocks_in_use();
      ASSERT_EQ(load(";KVW\n[textures]\ncount=2\n1=wall.png\n2=wall.png\n"), 1);
      ASSERT_EQ(slot().texture_ids.count, 2);
      EXPECT_EQ(slot().texture_ids.items[0], 0);
      EXPECT_EQ(slot().texture_ids.items[1], 0);
      EXPECT_NE(output.find(c.message), std::string::npos) << output;
      EXPECT_EQ(blocks_in_use(), before);  // nothing of the failed textures is kept
      store_->slots[1].release();
    }
    // With memory again the same world has its textures.
    ASSERT_EQ(load(";KVW\n[textures]\ncount=2\n1=wall.png\n2=wall.png\n"), 1);
    EXPECT_NE(texels_of(slot().texture_ids.items[1]), nullptr);
    store_->slots[1].release();
  }
}

TEST_F(WorldFileTest, AWorldOfHugeTexturesRefusesEachBeforeDecodingAndGoesOn) {
  // 64 textures of a 4,096 x 4,096 picture of one colour (a 2 KB file):
  // each RGB565 copy (32 MB) is more than upper memory can ever hold, so
  // each is refused from its header, and the mesh after them loads.
  ASSERT_TRUE(write_flat_png(at("huge.png"), 4096, 4096, 10, 200, 30));
  ASSERT_TRUE(write_flat_png(at("small.png"), 256, 256, 10, 200, 30));
  auto world_of = [](const char* picture) {
    std::string text = ";KVW\n[textures]\ncount=64\n";
    for (int k = 1; k <= 64; ++k) text += std::to_string(k) + "=" + picture + "\n";
    return text + "[objects]\ncount=1\n1=cube.kvq\n1ta=64\n";
  };
  const uint32_t before = blocks_in_use();
  // Processor time of this thread to load the world, its slot released
  // first (a busy machine hardly moves it).
  auto seconds_to_load = [&](const std::string& text) {
    store_->slots[1].release();
    const double start = thread_cpu_seconds();
    EXPECT_EQ(load(text), 1);
    return thread_cpu_seconds() - start;
  };
  // Against the same world of 256 x 256 textures, which are decoded and
  // made: refusing a huge one from its header costs about as little, where
  // decoding its 16 M pixels cost some 200 times as much. The least of up
  // to three loads of each.
  double small_s = 1e9, huge_s = 1e9;
  for (int round = 0; round < 3; ++round) {
    small_s = std::min(small_s, seconds_to_load(world_of("small.png")));
    huge_s = std::min(huge_s, seconds_to_load(world_of("huge.png")));
    if (huge_s < 8 * small_s || huge_s > 32 * small_s) break;  // clear either way
  }
  EXPECT_LT(huge_s, 8 * small_s) << small_s << " s, then " << huge_s << " s";
  ASSERT_EQ(slot().texture_ids.count, 64);
  for (int32_t k = 0; k < 64; ++k) EXPECT_EQ(slot().texture_ids.items[k], 0) << k;
  std::string each;
  for (int k = 0; k < 64; ++k) each += "UpperMalloc out of mem!Out of memory\n";
  EXPECT_NE(output.find(each), std::string::npos) << output;
  ASSERT_EQ(slot().meshes.count, 1);
  EXPECT_EQ(slot().meshes.items[0].frames.count, 1);
  EXPECT_EQ(slot().meshes.items[0].texture_a, 63);
  store_->slots[1].release();
  EXPECT_EQ(blocks_in_use(), before);

  // A picture cut inside its image data would fail its decoding silently:
  // the message shows it was refused from its header, as a world texture.
  const std::string huge = read("huge.png");
  write("cut.png", huge.substr(0, huge.size() / 2));
  ASSERT_EQ(load(";KVW\n[textures]\ncount=2\n1=cut.png\n2=wall.png\n"), 1);
  EXPECT_EQ(output, "UpperMalloc out of mem!Out of memory\n");
  EXPECT_EQ(slot().texture_ids.items[0], 0);
  ASSERT_NE(slot().texture_ids.items[1], 0);
  EXPECT_EQ(texels_of(slot().texture_ids.items[1])[0], 0x001F);
}

// A world of `meshes` missing meshes, each with its name and its two texture
// numbers: three keys a mesh. The first of a key and the first section of a
// name count.
std::string world_of_meshes(int32_t meshes) {
  std::string text = ";KVW\n[textures]\ncount=0\n[objects]\ncount=" + std::to_string(meshes) + "\n";
  for (int32_t k = 1; k <= meshes; ++k) {
    const std::string n = std::to_string(k);
    text += n + "=none.kvq\n" + n + "ta=" + std::to_string(k % 7 + 1) + "\n" + n + "TB=-" + std::to_string(k % 3) + "\n";
  }
  return text + "1ta=50\n[OBJECTS]\n2ta=60\n";
}

// A world of no meshes whose list holds `keys` other keys: all of them are
// read, and only the count is looked up.
std::string world_of_keys(int32_t keys) {
  std::string text = ";KVW\n[objects]\ncount=0\n";
  for (int32_t k = 1; k <= keys; ++k) text += std::to_string(k) + "x=" + std::to_string(k) + "\n";
  return text;
}

TEST_F(WorldFileTest, AWorldOfManyKeysLoadsInTimeThatGrowsWithItsKeys) {
  // Pairs of worlds, the second with 32 times the keys of the first, loaded
  // in turn: the second may take some 32 times as long, never anything near
  // the square of it. Looking each mesh's keys up among all the others took
  // over 1,000 times as long for the first pair; growing the key list by a
  // fixed step, over 700 times for the second. Processor time of this
  // thread, the least of up to three loads of each, so that waiting for a
  // busy core costs nothing; how long a load takes is the benchmark's
  // (bench_world_keys). Smaller worlds under the sanitizers or the emulator,
  // where memory and time cost several times more.
  const bool slow = kAddressSanitizer || std::getenv("ENGINE_TEST_LAUNCHER") != nullptr;
  const int32_t scale = slow ? 8 : 1;
  const int32_t r = 32;
  struct Pair {
    const char* what;
    std::string few, many;
    int32_t meshes;  // of the second
  };
  const int32_t meshes = 8000 / scale;
  const int32_t keys = 98304 / scale;
  const Pair pairs[] = {
      {"meshes", world_of_meshes(meshes / r), world_of_meshes(meshes), meshes},
      {"keys without meshes", world_of_keys(keys / r), world_of_keys(keys), 0},
  };
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(pair.what);
    write("few.kvw", pair.few);
    write("many.kvw", pair.many);
    auto seconds_to_load = [&](const char* name) {
      store_->slots[1].release();
      double seconds = 0;
      output = printed_by([&] {
        const double start = thread_cpu_seconds();
        EXPECT_EQ(store_->load_object(name, 1), 1);
        seconds = thread_cpu_seconds() - start;
      });
      return seconds;
    };
    double few = 1e9, many = 1e9;
    for (int round = 0; round < 3; ++round) {
      few = std::min(few, seconds_to_load("few.kvw"));
      many = std::min(many, seconds_to_load("many.kvw"));
      // Clear either way: no load on the machine makes up a factor of four.
      if (many < 4 * r * few || many > 16 * r * few) break;
    }
    std::printf("%s: %.4f s, then %.4f s (%.1f times)\n", pair.what, few, many, many / few);
    EXPECT_LT(many, 4 * r * few) << few << " s, then " << many << " s";
    ASSERT_EQ(slot().meshes.count, pair.meshes);
    for (int32_t k = 1; k <= pair.meshes; ++k) {
      const MeshObjectX& mesh = slot().meshes.items[k - 1];
      ASSERT_EQ(mesh.texture_a, k % 7) << k;
      ASSERT_EQ(mesh.texture_b, -(k % 3)) << k;
      ASSERT_EQ(mesh.frames.count, 0) << k;
    }
  }
}

}  // namespace
