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

void glopColor(GLContext* c, GLParam* p);
void glopTexCoord(GLContext* c, GLParam* p);
void glopEdgeFlag(GLContext* c, GLParam* p);
void glopNormal(GLContext* c, GLParam* p);
void glopBegin(GLContext* c, GLParam* p);
void glopVertex(GLContext* c, GLParam* p);
void glopEnd(GLContext* c, GLParam* p);
