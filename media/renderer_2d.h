// Drawing through the software renderer: textured, colour-shaded polygons
// given vertex by vertex, camera-facing sprite quads (billboards) and text at
// a 3D point. The operations are members of OpenGLRainbows (graphics.h); this
// header holds the polygon buffer and the BASIC polygon commands.
#pragma once

#include "runtime/grow_array.h"
#include "runtime/number.h"

// A polygon vertex: screen position, texture coordinates, colour already
// multiplied by the colour scale, and alpha 0 for the load key colour.
struct PolygonVertex {
  float x, y;
  float u, v;
  float r, g, b, a;
};
static_assert(sizeof(PolygonVertex) == 32, "the vertex arrays step 32 bytes");

extern GrowArray<PolygonVertex> thePolygonBuffer;
// The sprite bound last by OpenGLRainbows::bind_textures, negative for none.
extern int thePolygonTexture;
// The 3D text of font f takes its texture from sprite kTextSpriteBase + f.
constexpr int kTextSpriteBase = 0xFFE0;

// Gives the polygon buffer's storage back (run at exit).
void free_polygon_buffer();

// The BASIC commands: texture sprite (negative for none); a vertex at
// integer screen coordinates with texture coordinates in the sprite's pixels
// and an RgbColour; drawing the polygon as a triangle fan.
void begin_polygon(Number texture_sprite);
void add_polygon_vertex(Number x, Number y, Number tu, Number tv, Number colour);
void end_polygon();
