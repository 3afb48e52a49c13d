// The vertex records of the renderer's primitives and the handlers of the
// current-attribute and Begin/Vertex/End operations. Begin opens a primitive,
// each Vertex stores its object coordinates and current attributes into the
// context's vertex buffer, End closes the primitive.
#pragma once

#include "fixelgl/vector_math.h"

struct GLContext;
union GLParam;

// Window position and rasteriser inputs of a vertex.
struct ZRasterPoint {
  int32_t x, y;     // window column and row (row 0 at the top)
  int32_t z;        // depth with 14 fraction bits
  int32_t s, t;     // texture coordinates on the rasteriser's scale
  int32_t r, g, b;  // colour on the rasteriser's 16-bit scale
  float sz, tz;     // perspective texture mapper working values
};

struct GLVertexRecord {
  int32_t edge_flag;  // 1: the edge starting here is a boundary edge
  FixedVec3 normal;   // eye-space normal
  FixedVec4 object;   // x, y, z, w as given
  FixedVec4 texture;  // s, t, r, q
  FixedVec4 colour;   // r, g, b, a
  FixedVec4 eye;
  FixedVec4 clip;
  int32_t clip_code;
  ZRasterPoint raster;
};

// Clip-code bits: outside the plane x = -w, x = w, y = -w, y = w, z = -w, z = w.
constexpr int32_t kClipXMin = 1;
constexpr int32_t kClipXMax = 2;
constexpr int32_t kClipYMin = 4;
constexpr int32_t kClipYMax = 8;
constexpr int32_t kClipZMin = 16;
constexpr int32_t kClipZMax = 32;

// Recomputes the viewport's scale and translation (glBegin, when stale).
void gl_update_viewport_transform(GLContext* c);

// Fills the raster point of a vertex whose clip code is 0: window x, y, z,
// colour channels and (while texturing) s and t. The near plane maps to
// z >> 14 = 65,536, just past the 16 depth bits; the rasteriser stores such
// depths as the nearest, 0xFFFF. Unlit vertices take the current colour
// channels.
void gl_project_vertex_to_window(GLContext* c, GLVertexRecord* v);

// The raster colour from the vertex's sll colour (the lit vertices' rule):
// red and blue int(63,488 * c) + 1,024, green int(64,512 * c) + 512. The
// clipper uses it for the vertices it makes.
void gl_raster_colour_from_sll(GLVertexRecord* v);

void glopColor(GLContext* c, GLParam* p);
void glopTexCoord(GLContext* c, GLParam* p);
void glopEdgeFlag(GLContext* c, GLParam* p);
void glopNormal(GLContext* c, GLParam* p);
void glopBegin(GLContext* c, GLParam* p);
void glopVertex(GLContext* c, GLParam* p);
void glopEnd(GLContext* c, GLParam* p);
