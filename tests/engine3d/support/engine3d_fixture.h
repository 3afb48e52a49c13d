// The 3D engine's suites run with the renderer started on the simulated
// console's draw buffer, a fresh object store, and a scratch folder as the
// working directory.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "engine3d/mesh.h"
#include "engine3d/object_store.h"
#include "fixelgl/context.h"
#include "runtime/scratch_folder.h"

class Engine3DTest : public ScratchFolder {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Display lists the renderer holds now.
  static int lists_in_use();
  // Whether the renderer holds a texture of that name.
  static bool texture_exists(int name);
  // Upper-memory blocks in use.
  static uint32_t blocks_in_use();

  std::unique_ptr<Rainbows3D> store_;
};

// A frame of source vertices made by hand: a strip code, then positions.
void add_code(MeshFrame& frame, uint32_t code);
void add_corner(MeshFrame& frame, float x, float y, float z, uint32_t colour = 0xFFFFFF, float u = 0, float v = 0);
