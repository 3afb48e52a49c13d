#include "engine3d/object_store.h"

#include "fixelgl/gl.h"

Rainbows3D* theGraphics3D = nullptr;
int32_t theBuildObject = -1;

void ObjectSlot::release() {
  // Clearing the block destroys every mesh with its lists. Renderer objects of
  // the meshes (display lists, buffers) exist only once meshes are built into
  // them, and are deleted by the mesh operations that make them.
  meshes.clear();
  loaded = 0;
  world = 0;
  if (texture_ids.count > 0) glDeleteTextures(texture_ids.count, reinterpret_cast<const unsigned*>(texture_ids.items));
  texture_ids.clear();
}

Rainbows3D::Rainbows3D(OpenGLRainbows* graphics_object) : graphics(graphics_object) {
  for (ObjectSlot& slot : slots) slot.release();
}

Rainbows3D::~Rainbows3D() {
  for (int n = kObjectSlotCount - 1; n >= 0; --n) slots[n].release();
}

void Rainbows3D::set_special_light_flag(uint8_t on) {
  if (special_light_flag != on) special_light_flag = on;
}
