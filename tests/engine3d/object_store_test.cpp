// The 3D object store as the engine's start-up makes it, and the two
// settings the frame step resets.
#include "engine3d/object_store.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine3d/commands_3d.h"

namespace {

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
    ASSERT_EQ(slot.meshes.step, 128);
    ASSERT_EQ(slot.meshes.first_capacity, 512);
  }
  EXPECT_EQ(store->graphics, graphics);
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
  EXPECT_EQ(theBuildObject, -1);
}

TEST(ObjectStore, ReleasingASlotFreesItsStorage) {
  auto store = std::make_unique<Rainbows3D>(nullptr);
  ObjectSlot& slot = store->slots[4095];
  slot.meshes.grow_to(1);
  slot.meshes.count = 1;
  slot.loaded = 1;
  slot.world = 1;
  EXPECT_EQ(slot.meshes.items[0].texture_a, -1);
  EXPECT_EQ(slot.meshes.items[0].texture_b, -1);
  slot.release();
  EXPECT_EQ(slot.meshes.items, nullptr);
  EXPECT_EQ(slot.meshes.capacity, 0);
  EXPECT_EQ(slot.loaded, 0);
  EXPECT_EQ(slot.world, 0);
}

TEST(ObjectStore, SpecialLightFlagTakesTheValueGiven) {
  auto store = std::make_unique<Rainbows3D>(nullptr);
  for (uint8_t on : {1, 1, 0, 0, 7}) {
    store->set_special_light_flag(on);
    EXPECT_EQ(store->special_light_flag, on);
  }
}

TEST(Commands3D, TextureIdListAddressZeroGivesNull) {
  set_texture_id_list(4096);
  EXPECT_EQ(reinterpret_cast<intptr_t>(theTextureIdList), 4096);
  set_texture_id_list(0.7);  // truncated toward zero
  EXPECT_EQ(theTextureIdList, nullptr);
}

}  // namespace
