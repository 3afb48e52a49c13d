#include "program/frame_step.h"

#include <time.h>

#include "engine3d/commands_3d.h"
#include "engine3d/object_store.h"
#include "platform/console.h"

// The 3D engine's flag and texture list are plain state that presenting the
// frame does not read, so they are put back after the media layer's part.
void show_screen() {
  present_media_frame();
  if (theGraphics3D != nullptr) theGraphics3D->set_special_light_flag(0);
  set_texture_id_list(0);
}

void sleep_ms(unsigned int ms) {
  const timespec request{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  console::sleep_for(&request, nullptr);
}
