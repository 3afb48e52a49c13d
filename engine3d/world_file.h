// World files: several meshes and the textures they use in one object slot.
// An INI text whose first four bytes are the signature ";KVW"; section
// "textures" lists image files, section "objects" 3D object files with the
// texture numbers of each mesh, all relative to the world file's folder.
#pragma once

#include <cstdint>

#include "engine3d/object_store.h"
#include "media/colour.h"

constexpr char kWorldSignature[5] = ";KVW";

// Fills the (released) slot from the world file at exactly this path; `key`
// is the colour key of the texture images. Always 1.
int32_t load_world_file(const char* file, ObjectSlot* slot, RgbColour key);
