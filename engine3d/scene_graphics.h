// What the scene reads of the 2D graphics object: the viewport (also the 3D
// viewport), the screen height, the colour scale, the bound sprite texture,
// and the binding of sprite or object textures. A store made without a
// graphics object sees the render target's whole area, a colour scale of 1
// and no bound texture.
#pragma once

#include <cstdint>

#include "media/colour.h"

class OpenGLRainbows;

// Capabilities the renderer ignores but the scene switches all the same.
#ifndef GL_POINT_SMOOTH
#define GL_POINT_SMOOTH 0x0B10
#endif
#ifndef GL_LINE_SMOOTH
#define GL_LINE_SMOOTH 0x0B20
#endif
#ifndef GL_POLYGON_SMOOTH
#define GL_POLYGON_SMOOTH 0x0B41
#endif
#ifndef GL_STENCIL_TEST
#define GL_STENCIL_TEST 0x0B90
#endif
#ifndef GL_DITHER
#define GL_DITHER 0x0BD0
#endif
#ifndef GL_AUTO_NORMAL
#define GL_AUTO_NORMAL 0x0D80
#endif
#ifndef GL_POLYGON_SMOOTH_HINT
#define GL_POLYGON_SMOOTH_HINT 0x0C53
#endif

struct SceneViewport {
  int32_t x, y, w, h;     // y measured from the top of the screen
  int32_t screen_height;
};

SceneViewport scene_viewport(const OpenGLRainbows* graphics);
float scene_colour_scale(const OpenGLRainbows* graphics);
// glColor4f of the colour scale on every channel: the colour drawing goes back to.
void scene_restore_colour(const OpenGLRainbows* graphics);
// The red, green and blue of a 0xBBGGRR colour, each 0 to 1.
void scene_colour_of(RgbColour colour, float out[3]);
// Sprite number A of the last binding; 0 or more means a texture is bound.
int32_t scene_bound_texture(const OpenGLRainbows* graphics);
// Binds sprite (or, with ids, object texture) a and b through the graphics
// object; a negative a turns texturing off.
void scene_bind_textures(OpenGLRainbows* graphics, int32_t a, int32_t b, const int32_t* ids);
// glBindTexture of the bound texture A: ids[A] when ids is given, else the
// renderer texture of sprite A.
void scene_bind_bound_texture(const OpenGLRainbows* graphics, const int32_t* ids);
