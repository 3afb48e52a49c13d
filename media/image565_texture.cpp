// Image565 as a texture of the software renderer: 256 by 256 texels filled
// straight into level 0 of the bound texture.
#include "fixelgl/context.h"
#include "fixelgl/gl.h"
#include "fixelgl/memory.h"
#include "fixelgl/render_target.h"
#include "fixelgl/texture.h"
#include "media/image565.h"

int Image565::make_texture() {
  if (texture != 0) delete_texture_id(&texture);
  if (width == 0 || height == 0 || pixels == nullptr) return 0;
  GLContext* c = gl_current_context();
  if (c == nullptr) return 0;  // no renderer running
  unsigned int name = 0;
  glGenTextures(1, &name);
  texture = static_cast<int32_t>(name);
  glBindTexture(GL_TEXTURE_2D, texture);
  // A texture that finds no memory for its record or its texels is not made: 0.
  GLTextureRecord* record = c->bound_texture;
  if (record == nullptr) {
    texture = 0;
    return 0;
  }

  constexpr uint32_t kTexelBytes = kTextureSize * kTextureSize * 2;
  uint16_t* texels = static_cast<uint16_t*>(gl_alloc_zeroed_block(kTexelBytes));
  if (texels == nullptr) {
    delete_texture_id(&texture);
    return 0;
  }
  for (int i = 0; i < kTextureSize; ++i) {
    const int64_t row = height - 1 - ((static_cast<int64_t>(i) * height) >> 8);
    const Rgb565* src = pixels + row * width;
    uint16_t* out = texels + i * kTextureSize;
    for (int j = 0; j < kTextureSize; ++j) out[j] = src[(static_cast<int64_t>(j) * width) / 256];
  }
  GLTextureImage& level = record->levels[0];
  if (level.pixmap != nullptr) gl_free_block(level.pixmap);
  level.pixmap = texels;
  level.width = kTextureSize;
  level.height = kTextureSize;
  return texture;
}

void delete_texture_id(int32_t* name) {
  if (name == nullptr || *name == 0) return;
  const unsigned int n = static_cast<unsigned int>(*name);
  if (gl_current_context() != nullptr) glDeleteTextures(1, &n);
  *name = 0;
}
