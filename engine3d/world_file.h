// World files: several meshes and the textures they use in one object slot.
// An INI text whose first four bytes are the signature ";KVW"; section
// "textures" lists image files, section "objects" 3D object files with the
// texture numbers of each mesh, all relative to the world file's folder.
#pragma once

#include <cstdint>

#include "engine3d/object_file.h"
#include "engine3d/object_store.h"
#include "media/colour.h"

constexpr char kWorldSignature[5] = ";KVW";

// Textures one world may make: each takes 129 KB of upper memory (its record
// and 256 x 256 texels), so 64 take about 8 MB and leave the rest for the
// game, the 2D layer and other objects. Textures listed past these are 0.
constexpr int32_t kWorldMaxTextures = 64;

// Fills the (released) slot from the world file at exactly this path; `key`
// is the colour key of the texture images. Always 1: a texture past the bound
// or one that upper memory cannot hold is 0, with a message. The meshes
// together take at most `mesh_budget` bytes, by default what one object may.
// Where memory cannot be had for the world's document and its indexes, or
// runs out while the slot is filled, the world loads as a missing world file
// (an empty slot, all made so far given back), with "# malloc error" and the
// name.
int32_t load_world_file(const char* file, ObjectSlot* slot, RgbColour key, int64_t mesh_budget = kKvqMaxMeshBytes);
