// The program-facing 3D commands.
#pragma once

#include <cstdint>

#include "runtime/number.h"

// The program's list of renderer texture ids, null when none; the frame step
// clears it after every frame. The draw commands hand it on to the graphics
// object's texture binding, which does not read it.
extern int32_t* theTextureIdList;

// theTextureIdList = the int32 array at the address (0 gives null). The
// address is an int, as the program holds it; it is only stored.
void set_texture_id_list(Number address);
