/*
 * Answers the 3D scene's questions about the 2D graphics object and sends texture bindings through
 * it or straight to the renderer. The functions that take the object accept null and then fall
 * back to the render target's size, a constant or direct GL calls. No state is kept here, so a
 * caller sees the object as it stands at the call.
 */
#include "engine3d/scene_graphics.h"

#include "fixelgl/gl.h"
#include "fixelgl/render_target.h"
#include "media/graphics.h"

SceneViewport scene_viewport(const OpenGLRainbows* graphics) {
  if (graphics != nullptr) {
    const ScreenSettings& s = graphics->settings;
    return {s.viewport_x, s.viewport_y, s.viewport_w, s.viewport_h, s.height};
  }
  const int32_t w = theRenderTarget != nullptr ? theRenderTarget->width : 320;
  const int32_t h = theRenderTarget != nullptr ? theRenderTarget->height : 240;
  return {0, 0, w, h, h};
}

float scene_colour_scale(const OpenGLRainbows* graphics) {
  return graphics != nullptr ? graphics->colour_scale : 1.0f;
}

void scene_restore_colour(const OpenGLRainbows* graphics) {
  const float s = scene_colour_scale(graphics);
  glColor4f(s, s, s, s);
}

void scene_colour_of(RgbColour colour, float out[3]) {
  // Red is the low byte: 0x0080FF gives red 1.0, green 128 / 255 = 0.502 and blue 0.
  out[0] = static_cast<float>(colour & 0xFF) / 255.0f;
  out[1] = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
  out[2] = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
}

int32_t scene_bound_texture(const OpenGLRainbows* graphics) {
  return graphics != nullptr ? graphics->bound_sprite_a : -1;
}

void scene_bind_textures(OpenGLRainbows* graphics, int32_t a, int32_t b, const int32_t* ids) {
  if (graphics == nullptr) {
    if (a < 0) {
      glDisable(GL_TEXTURE_2D);
      glEnable(GL_COLOR_MATERIAL);
    } else if (ids != nullptr) {
      glBindTexture(GL_TEXTURE_2D, ids[a]);
      glEnable(GL_TEXTURE_2D);
    }
    return;
  }
  graphics->bind_textures(a, b, 0, reinterpret_cast<const uint32_t*>(ids));
}

void scene_bind_bound_texture(const OpenGLRainbows* graphics, const int32_t* ids) {
  const int32_t a = scene_bound_texture(graphics);
  // Without a graphics object A is -1, so the call ends here and the sprite branch below can use
  // the pointer unchecked.
  if (a < 0) return;
  if (ids != nullptr) {
    glBindTexture(GL_TEXTURE_2D, ids[a]);
  } else if (a < kSpriteCount) {
    glBindTexture(GL_TEXTURE_2D, static_cast<int>(graphics->sprite_textures[a][0]));
  }
}
