// The 3D object store as the engine's start-up makes it, building objects
// vertex by vertex, loading object files, and giving renderer objects back.
#include "engine3d/object_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine3d/commands_3d.h"
#include "engine3d/support/engine3d_fixture.h"
#include "fixelgl/gl.h"

namespace {

// The made-up address works because the constructor keeps the pointer and never reads through it.
// The store goes on the heap, since an array of 4096 slots held inside it would take a lot of
// stack.
TEST(ObjectStore, StartsWithEveryOneOf4096SlotsEmpty) {
  OpenGLRainbows* graphics = reinterpret_cast<OpenGLRainbows*>(0x1000);  // only stored
  auto store = std::make_unique<Rainbows3D>(graphics);
  ASSERT_EQ(std::size(store->slots), 4096u);
  for (const ObjectSlot& slot : store->slots) {
    ASSERT_EQ(slot.loaded, 0);
    ASSERT_EQ(slot.world, 0);
    ASSERT_EQ(slot.meshes.items, nullptr);
    ASSERT_EQ(slot.meshes.count, 0);
    ASSERT_EQ(slot.texture_ids.items, nullptr);
    // An empty array already carries its growth settings, so these two are non-zero while items is
    // null and count is 0.
    ASSERT_EQ(slot.meshes.step, 128);
    ASSERT_EQ(slot.meshes.first_capacity, 512);
  }
  EXPECT_EQ(store->graphics, graphics);
  // Mode 2 is what a new store builds with. BuildingATriangle relies on it when it expects normals
  // without setting a mode.
  EXPECT_EQ(store->build_mode, 2);
  EXPECT_EQ(store->special_light_flag, 0);
  EXPECT_EQ(store->light_mask, 0);
  EXPECT_EQ(store->depth, 0);
  EXPECT_EQ(store->cull_mode, 0);
  EXPECT_EQ(store->special_light.on, 0);
  // The rest of the scene starts zeroed, level 0's scale included.
  EXPECT_EQ(store->levels[0].scale[0], 0.0f);
  EXPECT_EQ(store->levels[15].matrix_count, 0);
  EXPECT_EQ(store->saved_modelview[0], 0.0f);
  EXPECT_EQ(store->far_plane, 0.0f);
  // theBuildObject is a global beside the store. It holds the slot under construction, or -1 when
  // there is none.
  EXPECT_EQ(theBuildObject, -1);
}

// Uses slot 4095, the last valid one, and fills it by hand so that release() has storage and both
// flags to clear.
TEST(ObjectStore, ReleasingASlotFreesItsStorage) {
  auto store = std::make_unique<Rainbows3D>(nullptr);
  ObjectSlot& slot = store->slots[4095];
  slot.meshes.grow_to(1);
  // The count is set here by hand. The new element already has -1 in both texture fields, so
  // growing the storage constructs elements and does not just reserve bytes.
  slot.meshes.count = 1;
  slot.loaded = 1;
  slot.world = 1;
  EXPECT_EQ(slot.meshes.items[0].texture_a, -1);
  EXPECT_EQ(slot.meshes.items[0].texture_b, -1);
  slot.release();
  EXPECT_EQ(slot.meshes.items, nullptr);
  // Capacity must fall to 0 together with the null pointer; a stale capacity would let a later
  // append write without allocating.
  EXPECT_EQ(slot.meshes.capacity, 0);
  EXPECT_EQ(slot.loaded, 0);
  EXPECT_EQ(slot.world, 0);
}

// The repeated 1 and 0 show that the setter assigns and does not toggle, and 7 shows that the
// value is stored without being reduced to 0 or 1.
TEST(ObjectStore, SpecialLightFlagTakesTheValueGiven) {
  auto store = std::make_unique<Rainbows3D>(nullptr);
  for (uint8_t on : {1, 1, 0, 0, 7}) {
    store->set_special_light_flag(on);
    EXPECT_EQ(store->special_light_flag, on);
  }
}

TEST(Commands3D, TextureIdListAddressZeroGivesNull) {
  // The number is taken as an address and only compared here, never read through. The second call
  // leaves the global null for later tests.
  set_texture_id_list(4096);
  EXPECT_EQ(reinterpret_cast<intptr_t>(theTextureIdList), 4096);
  set_texture_id_list(0.7);  // truncated toward zero
  EXPECT_EQ(theTextureIdList, nullptr);
}

}  // namespace

namespace {

using StoreTest = Engine3DTest;

// Neither helper checks counts or pointers. The slot needs at least one mesh, and first_frame also
// needs that mesh to have a frame, so assert the counts first where a build or load may have left
// none.
const MeshObjectX& first_mesh(const ObjectSlot& slot) { return slot.meshes.items[0]; }
const MeshFrame& first_frame(const ObjectSlot& slot) { return slot.meshes.items[0].frames.items[0]; }

// Follows one object from start_object to end_object. The second argument 1 opens it with a strip
// code, which takes an entry of its own: three vertices make four source entries, and vertex k
// sits at index k.
TEST_F(StoreTest, BuildingATriangle) {
  Rainbows3D& s = *store_;
  s.start_object(5, 1);
  EXPECT_EQ(theBuildObject, 5);
  s.add_vertex(0, 0, 0, 0, 0, 0xFFFFFF);
  s.add_vertex(1, 0, 0, 1, 0, 0x808080);
  s.add_vertex(0, 1, 0, 0, 1, 0x0000FF);
  // The source vertices are read before end_object, because finishing the object packs them and
  // empties this array.
  const GrowArray<CornerVertex>& source = first_frame(s.slots[5]).source_vertices;
  ASSERT_EQ(source.count, 4);
  EXPECT_EQ(source.items[0].colour_word, kStripCodeStrip);
  // The packed word scales each channel from 0..255 to 0..253, so 255 becomes 0xFD, while the
  // float channels beside it keep the full 1.0. A vertex colour packed this way stays clear of the
  // strip codes.
  EXPECT_EQ(source.items[1].colour_word, 0x00FDFDFDu);
  EXPECT_EQ(source.items[1].r, 1.0f);
  EXPECT_EQ(source.items[1].b, 1.0f);
  EXPECT_EQ(source.items[2].colour_word, 0x007E7E7Eu);  // 128 / 255 * 253 = 126.996
  EXPECT_EQ(source.items[3].colour_word, 0x000000FDu);
  s.end_object();
  EXPECT_EQ(theBuildObject, -1);
  const ObjectSlot& slot = s.slots[5];
  EXPECT_EQ(slot.loaded, 1);
  EXPECT_EQ(slot.world, 0);
  ASSERT_EQ(slot.meshes.count, 1);
  ASSERT_EQ(first_mesh(slot).frames.count, 1);
  // The strip code is no corner, so four entries give one triangle of three render vertices. The
  // single frame also gets one display list.
  EXPECT_EQ(first_frame(slot).render_vertices.count, 3);
  EXPECT_EQ(first_mesh(slot).display_lists.count, 1);
  EXPECT_EQ(first_mesh(slot).normals_built, 1);  // build mode 2
}

// A strip can be started by a reserved colour passed to add_vertex or by new_strip, and both must
// store the same codes. The opening code, three reserved colours and four new_strip calls make
// eight entries; the coordinates 9, 9, 9 are irrelevant to them.
TEST_F(StoreTest, StripCodeColoursActAsNewStrip) {
  Rainbows3D& s = *store_;
  s.start_object(1, 0);
  s.add_vertex(9, 9, 9, 0, 0, 0xFFFFFFFF);
  s.add_vertex(9, 9, 9, 0, 0, 0xFFFFFFFE);
  s.add_vertex(9, 9, 9, 0, 0, 0xFFFFFFFD);
  s.new_strip(0);
  s.new_strip(1);
  s.new_strip(2);
  // A kind other than 0, 1 or 2 is taken as a strip, hence the last expected code.
  s.new_strip(7);
  const GrowArray<CornerVertex>& v = first_frame(s.slots[1]).source_vertices;
  ASSERT_EQ(v.count, 8);
  const uint32_t codes[8] = {kStripCodeList, kStripCodeList, kStripCodeStrip, kStripCodeFan,
                             kStripCodeList, kStripCodeStrip, kStripCodeFan, kStripCodeStrip};
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(v.items[k].colour_word, codes[k]) << k;
    EXPECT_EQ(v.items[k].r, 1.0f) << k;
  }
}

// Covers the limit in end_object. The opening code counts as an entry, so two vertices make three
// entries and are packed, while one vertex makes two and leaves no frame at all.
TEST_F(StoreTest, EndingSmallObjects) {
  Rainbows3D& s = *store_;
  s.start_object(2, 1);
  s.add_vertex(1, 2, 3, 0, 0, 0xFFFFFF);
  s.add_vertex(4, 5, 6, 0, 0, 0xFFFFFF);
  s.end_object();  // three entries: packed and built, no triangle
  EXPECT_EQ(s.slots[2].loaded, 1);
  EXPECT_EQ(first_frame(s.slots[2]).packed.count, 3);
  EXPECT_EQ(first_frame(s.slots[2]).render_vertices.count, 0);
  // Radius and centre stay zero although the packed vertices lie away from the origin, because
  // there is no triangle to measure.
  EXPECT_EQ(first_frame(s.slots[2]).radius, 0.0f);
  EXPECT_EQ(first_frame(s.slots[2]).centre[0], 0.0f);

  s.start_object(3, 1);
  s.add_vertex(1, 2, 3, 0, 0, 0xFFFFFF);
  s.end_object();  // two entries: an empty object that counts as loaded
  EXPECT_EQ(s.slots[3].loaded, 1);
  EXPECT_EQ(first_mesh(s.slots[3]).frames.count, 0);
  EXPECT_EQ(theBuildObject, -1);
  // No expectation follows these three calls. They must return without touching a slot, and the
  // test would fail here by crashing.
  s.end_object();  // nothing under construction: nothing happens
  s.add_vertex(0, 0, 0, 0, 0, 0);
  s.new_strip(1);
}

// The size is the edge length, so 2 puts the corners at +-1. The strip has 16 vertices: with its
// code that is 17 packed entries, and 16 - 2 = 14 triangles give 42 render vertices.
TEST_F(StoreTest, MakeCubeIsOneWhiteStrip) {
  Rainbows3D& s = *store_;
  s.make_cube(0, 2);
  const ObjectSlot& slot = s.slots[0];
  EXPECT_EQ(slot.loaded, 1);
  const MeshFrame& f = first_frame(slot);
  EXPECT_EQ(f.packed.count, 17);
  EXPECT_EQ(f.render_vertices.count, 42);
  // The source vertices are dropped once they are packed; from here on the packed and render
  // arrays hold the shape.
  EXPECT_EQ(f.source_vertices.count, 0);
  // Corners at +-1, the upper ones one quantisation step short (254.9999 -> 254).
  for (int32_t i = 0; i < f.render_vertices.count; ++i)
    for (float c : f.render_vertices.items[i].position) EXPECT_NEAR(std::fabs(c), 1.0f, 2.0f / 255.0f);
  // The exact distance from the centre to a corner is the square root of 3, about 1.732. The range
  // leaves room for the quantised corners.
  EXPECT_GT(f.radius, 1.7f);
  EXPECT_LT(f.radius, 2.0f);
  // The 0..253 scaling is applied twice: 255 becomes 253 in the source, then 253 / 255 * 253 =
  // 251.02 is cut to 251, which is 0xFB.
  EXPECT_EQ(f.render_vertices.items[0].colour_word, 0x00FBFBFBu);  // 0xFDFDFD decoded and re-packed
}

constexpr float kOrigin[3] = {0, 0, 0};
constexpr float kAlongX[3] = {1, 0, 0};
constexpr float kAlongY[3] = {0, 1, 0};
constexpr float kAlongZ[3] = {0, 0, 1};

TEST_F(StoreTest, PlanarStripGetsOneSmoothNormalWhenWelded) {
  // Both modes reuse slot 4, which works because start_object clears what the previous pass left
  // there.
  for (int mode : {2, 1}) {
    Rainbows3D& s = *store_;
    s.build_mode = mode;
    s.start_object(4, 1);
    s.add_vertex(0, 0, 0, 0, 0, 0xFFFFFF);
    s.add_vertex(1, 0, 0, 0, 0, 0xFFFFFF);
    s.add_vertex(0, 1, 0, 0, 0, 0xFFFFFF);
    s.add_vertex(1, 1, 0, 0, 0, 0xFFFFFF);
    s.end_object();
    const GrowArray<PackedVertex>& p = first_frame(s.slots[4]).packed;
    const int normal = p.items[1].normal_index;
    EXPECT_TRUE(normal == 5 || normal == 84) << normal;  // along z
    // Entry 0 is the strip code and has no normal worth comparing, so the four vertices are
    // entries 1 to 4.
    for (int k = 1; k < 5; ++k) EXPECT_EQ(p.items[k].normal_index, normal) << mode << " " << k;
  }
  // Triangles that meet at one corner: mode 2 welds it, mode 1 does not.
  for (int mode : {1, 2}) {
    Rainbows3D& s = *store_;
    s.build_mode = mode;
    s.start_object(4, 0);
    // Two list triangles share the origin: one lies in the plane z = 0 with normal (0, 0, -1), the
    // other in x = 0 with normal (-1, 0, 0). Welding adds them to (-1, 0, -1) at the shared
    // corner; without it the first triangle keeps its own. Entry 1 is that corner.
    for (const float* v : {kOrigin, kAlongX, kAlongY, kOrigin, kAlongY, kAlongZ}) s.add_vertex(v[0], v[1], v[2], 0, 0, 0xFFFFFF);
    s.end_object();
    EXPECT_EQ(first_frame(s.slots[4]).packed.items[1].normal_index,
              mode == 2 ? nearest_normal(-1, 0, -1) : nearest_normal(0, 0, -1))
        << mode;
  }
  store_->build_mode = 0;  // flat: no rebuild, zero normals
  store_->make_cube(4, 1);
  EXPECT_EQ(first_mesh(store_->slots[4]).normals_built, 0);
  EXPECT_EQ(first_frame(store_->slots[4]).packed.items[3].normal_index, 0);
}

TEST_F(StoreTest, LoadingObjectFiles) {
  Rainbows3D& s = *store_;
  s.make_cube(9, 4);
  // The file is written by the mesh itself and read back through the store, so a change to either
  // side of the format shows up here.
  ASSERT_EQ(first_mesh(s.slots[9]).save_binary("cube.kvq"), 1);
  EXPECT_EQ(s.load_object("cube.kvq", 10), 1);
  EXPECT_EQ(s.slots[10].loaded, 1);
  EXPECT_EQ(first_frame(s.slots[10]).render_vertices.count, 42);
  EXPECT_FLOAT_EQ(first_frame(s.slots[10]).radius, first_frame(s.slots[9]).radius);

  printed_by([&] { EXPECT_EQ(s.load_object("missing.kvq", 10), 0); });
  // Slot 10 held the good cube until now. A failed load does not keep the old object: the slot is
  // marked not loaded and is left with one mesh without frames.
  const ObjectSlot& slot = s.slots[10];
  EXPECT_EQ(slot.loaded, 0);
  ASSERT_EQ(slot.meshes.count, 1);
  EXPECT_EQ(first_mesh(slot).frames.count, 0);

  // A file without frames fails at the store.
  MeshObjectX empty;
  // Saving an empty mesh succeeds, so the failure below comes from loading and not from an absent
  // file.
  ASSERT_EQ(empty.save_binary("empty.kvq"), 1);
  EXPECT_EQ(s.load_object("empty.kvq", 11), 0);
  EXPECT_EQ(s.slots[11].loaded, 0);
}

// Loading into the slot under construction must end the build even when the load fails; otherwise
// later vertices would be added to a mesh that has been reset.
TEST_F(StoreTest, LoadingOverTheObjectBeingBuiltEndsTheBuild) {
  Rainbows3D& s = *store_;
  s.start_object(6, 1);
  s.add_vertex(0, 0, 0, 0, 0, 0);
  printed_by([&] { s.load_object("missing.kvq", 6); });
  EXPECT_EQ(theBuildObject, -1);
  // With no build open, both calls must leave the slot as the failed load left it.
  s.add_vertex(1, 1, 1, 0, 0, 0);
  s.end_object();
  EXPECT_EQ(s.slots[6].loaded, 0);
  EXPECT_EQ(first_mesh(s.slots[6]).frames.count, 0);

  // A building slot emptied some other way is no longer built into.
  s.start_object(6, 1);
  // Releasing the slot directly goes round end_object, so the build calls have to notice that the
  // mesh is gone. A null items pointer at the end shows they neither wrote to nor reallocated it.
  s.slots[6].release();
  s.add_vertex(1, 1, 1, 0, 0, 0);
  s.new_strip(0);
  s.end_object();
  EXPECT_EQ(s.slots[6].meshes.items, nullptr);
  EXPECT_EQ(s.slots[6].loaded, 0);
}

// Tries the numbers just outside both ends and the two extremes of int32_t. A bad number given to
// start_object still closes the open build, so the first pass abandons slot 3 and the vertex that
// follows goes nowhere.
TEST_F(StoreTest, SlotNumbersOutsideTheStoreAreIgnored) {
  Rainbows3D& s = *store_;
  s.start_object(3, 1);
  for (int n : {-1, 4096, INT32_MIN, INT32_MAX}) {
    s.start_object(n, 1);
    EXPECT_EQ(theBuildObject, -1) << n;
    s.add_vertex(0, 0, 0, 0, 0, 0);
    s.end_object();
    s.make_cube(n, 1);
    EXPECT_EQ(s.load_object("whatever.kvq", n), 0) << n;
  }
  // The one entry is the strip code from start_object(3, 1). Slot 3 was neither finished nor
  // cleared.
  EXPECT_EQ(first_frame(s.slots[3]).source_vertices.count, 1);  // untouched
}

// Each finished cube owns one display list, so lists in use can be counted against the number
// taken before the test.
TEST_F(StoreTest, ReleaseResetAndTheDestructorGiveListsAndTexturesBack) {
  const int before = lists_in_use();
  Rainbows3D& s = *store_;
  for (int n = 0; n < 20; ++n) s.make_cube(n, 1);
  EXPECT_EQ(lists_in_use(), before + 20);
  s.slots[0].release();
  EXPECT_EQ(lists_in_use(), before + 19);
  // Building over a finished cube gives its list back and takes a new one, so the count stays the
  // same.
  s.make_cube(1, 2);  // start_object resets the slot first
  EXPECT_EQ(lists_in_use(), before + 19);

  // A slot with textures and several meshes, as a world file leaves it.
  ObjectSlot& world = s.slots[30];
  unsigned names[2] = {};
  glGenTextures(2, names);
  for (unsigned name : names) glBindTexture(GL_TEXTURE_2D, name);  // binding makes the texture
  world.texture_ids.append(static_cast<int32_t>(names[0]));
  world.texture_ids.append(static_cast<int32_t>(names[1]));
  resize_mesh_array(&world.meshes, 3);
  world.meshes.count = 3;
  world.loaded = world.world = 1;
  // Kept to show below that start_object resets a slot inside its existing storage, where
  // release() frees it.
  MeshObjectX* block = world.meshes.items;
  ASSERT_TRUE(texture_exists(static_cast<int>(names[0])));
  // Starting an object over a world slot deletes the textures it owns, cuts three meshes to one
  // and clears the world flag.
  s.start_object(30, 1);
  EXPECT_FALSE(texture_exists(static_cast<int>(names[0])));
  EXPECT_FALSE(texture_exists(static_cast<int>(names[1])));
  EXPECT_EQ(world.texture_ids.count, 0);
  EXPECT_EQ(world.meshes.count, 1);
  EXPECT_EQ(world.meshes.items, block);  // storage kept
  EXPECT_EQ(world.world, 0);
  // Nothing but the strip code was added, so the object ends empty and takes no display list. The
  // count of 19 further down depends on this.
  s.end_object();
  glGenTextures(1, names);
  glBindTexture(GL_TEXTURE_2D, names[0]);
  world.texture_ids.append(static_cast<int32_t>(names[0]));
  world.release();
  EXPECT_FALSE(texture_exists(static_cast<int>(names[0])));
  EXPECT_EQ(world.texture_ids.items, nullptr);

  // Building and releasing 2000 times would show even one leaked list per cycle in the count that
  // follows.
  for (int cycle = 0; cycle < 2000; ++cycle) {
    s.make_cube(40, 1);
    s.slots[40].release();
  }
  EXPECT_EQ(lists_in_use(), before + 19);
  // Destroying the store gives back the 19 lists still held. The references s and world dangle
  // from here on and must not be used.
  store_.reset();
  EXPECT_EQ(lists_in_use(), before);
}

}  // namespace
