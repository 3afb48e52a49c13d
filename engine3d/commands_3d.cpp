#include "engine3d/commands_3d.h"

int32_t* theTextureIdList = nullptr;

void set_texture_id_list(Number address) {
  const intptr_t a = number_to_int(address);
  theTextureIdList = a == 0 ? nullptr : reinterpret_cast<int32_t*>(a);
}
