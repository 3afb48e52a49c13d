/*
 * Stores drawing switches and modes in the context and answers queries about them.
 * glopEnableDisable tries a capability as a plain flag, then as a polygon-offset bit, then as a
 * light; glIsEnabled shares the first two lookups, so reading and writing cannot drift apart. The
 * queries read the current context directly, while the glop functions work on the context they are
 * given.
 */
#include "fixelgl/misc.h"

#include <cstdio>

#include "fixelgl/context.h"
#include "fixelgl/light.h"
#include "platform/engine_assert.h"

namespace {

void set_bit(int* flags, int bit, int on) { *flags = on ? (*flags | bit) : (*flags & ~bit); }

// Returns the flag's address so that one mapping serves both writing and reading. Null means the
// capability is not a plain flag, and callers go on to the next lookup.
int* capability_flag(GLContext* c, int cap) {
  switch (cap) {
    case GL_CULL_FACE: return &c->culling_on;
    case GL_LIGHTING: return &c->lighting_on;
    case GL_COLOR_MATERIAL: return &c->color_material_on;
    case GL_DEPTH_TEST: return &c->depth_test_enabled;
    case GL_NORMALIZE: return &c->normalizing_on;
    case GL_TEXTURE_2D: return &c->texturing_on;
    default: return nullptr;
  }
}

// 0 doubles as the answer for other capabilities, which works because a real bit is nonzero.
int polygon_offset_bit(int cap) {
  switch (cap) {
    case GL_POLYGON_OFFSET_FILL: return kPolygonOffsetFill;
    case GL_POLYGON_OFFSET_LINE: return kPolygonOffsetLine;
    case GL_POLYGON_OFFSET_POINT: return kPolygonOffsetPoint;
    default: return 0;
  }
}

}  // namespace

// A plain flag keeps the value as given, and glIsEnabled returns that same value. Capabilities
// that no lookup knows are ignored.
void glopEnableDisable(GLContext* c, GLParam* p) {
  const int cap = p[1].i;
  const int value = p[2].i;
  if (int* flag = capability_flag(c, cap)) {
    *flag = value;
    // Lit and unlit vertices use different derived matrices: the next Begin
    // must compute the one it needs.
    if (cap == GL_LIGHTING) c->model_projection_stale = 1;
  } else if (int bit = polygon_offset_bit(cap)) {
    set_bit(&c->polygon_offset_states, bit, value != 0);
  } else if (cap >= GL_LIGHT0 && cap < GL_LIGHT0 + kLightCount) {
    // Lights go through the list because gl_light_vertex walks it and does not test the flag of
    // each light.
    gl_set_light_enabled(c, cap - GL_LIGHT0, value);
  }
}

void glopShadeModel(GLContext* c, GLParam* p) { c->shade_model = static_cast<GLenum>(p[1].i); }

void glopCullFace(GLContext* c, GLParam* p) { c->cull_face = static_cast<GLenum>(p[1].i); }

void glopFrontFace(GLContext* c, GLParam* p) { c->front_face = p[1].i; }

void glopPolygonMode(GLContext* c, GLParam* p) {
  const GLenum mode = static_cast<GLenum>(p[2].i);
  switch (p[1].i) {
    case GL_FRONT: c->front_polygon_mode = mode; break;
    case GL_BACK: c->back_polygon_mode = mode; break;
    case GL_FRONT_AND_BACK:
      c->front_polygon_mode = mode;
      c->back_polygon_mode = mode;
      break;
    default: ENGINE_ASSERT(0);
  }
}

void glopHint(GLContext*, GLParam*) {}

void glopPolygonOffset(GLContext* c, GLParam* p) {
  c->polygon_offset_factor = p[1].f;
  c->polygon_offset_units = p[2].f;
}

// The results are string literals: the caller must not free or change them. An unknown name also
// gives a non-null pointer.
const char* glGetString(GLenum name) {
  switch (name) {
    case GL_VENDOR: return "FixelGL";
    case GL_RENDERER: return "FixelGL based renderer";
    case GL_VERSION: return "Oct  6 2007";
    default: return "";
  }
}

// GL_VIEWPORT writes four ints, the other names one. An unknown name leaves params untouched, so
// callers should set it beforehand.
void glGetIntegerv(GLenum pname, int* params) {
  const GLContext* c = theGLContext;
  switch (pname) {
    case GL_VIEWPORT:
      params[0] = c->viewport.origin_x;
      params[1] = c->viewport.origin_y;
      params[2] = c->viewport.size_x;
      params[3] = c->viewport.size_y;
      break;
    case GL_MAX_LIGHTS: params[0] = kLightCount; break;
    case GL_MAX_TEXTURE_SIZE: params[0] = 256; break;
    case GL_MAX_MODELVIEW_STACK_DEPTH: params[0] = kModelviewStackDepth; break;
    case GL_MAX_PROJECTION_STACK_DEPTH: params[0] = kProjectionStackDepth; break;
    case GL_MAX_TEXTURE_STACK_DEPTH: params[0] = kTextureStackDepth; break;
    default: break;
  }
}

void glGetFloatv(GLenum pname, float* params) {
  const GLContext* c = theGLContext;
  int stack = -1;
  switch (pname) {
    case GL_MODELVIEW_MATRIX: stack = kMatrixModelview; break;
    case GL_PROJECTION_MATRIX: stack = kMatrixProjection; break;
    case GL_TEXTURE_MATRIX: stack = kMatrixTexture; break;
    // Sizes are fixed at 1, in line with glPointSize and glLineWidth, which ignore their argument.
    case GL_POINT_SIZE:
    case GL_LINE_WIDTH:
      params[0] = 1.0f;
      return;
    case GL_POINT_SIZE_RANGE:
    case GL_LINE_WIDTH_RANGE:
      params[0] = 1.0f;
      params[1] = 1.0f;
      return;
    default:
      std::fprintf(stderr, "warning: unknown pname in glGetFloatv()\n");
      return;
  }
  // Reads the top of the named stack, whichever matrix mode is selected.
  const FixedMatrix4* m = c->matrix_stack_ptr[stack];
  // Writes OpenGL column order, the reverse of the reading in glopLoadMatrix: the x translation
  // m[0][3] goes to params[12].
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) params[4 * j + i] = sll_to_float(m->m[i][j]);
}

int glIsEnabled(GLenum cap) {
  GLContext* c = theGLContext;
  if (const int* flag = capability_flag(c, static_cast<int>(cap))) return *flag;
  // Reduced to 1 or 0, so the caller does not see the internal bit value.
  if (int bit = polygon_offset_bit(static_cast<int>(cap))) return (c->polygon_offset_states & bit) ? 1 : 0;
  return 0;
}

// These calls are accepted and change no state.
void glPointSize(float) {}
void glLineWidth(float) {}
void glDepthFunc(GLenum) {}
void glAlphaFunc(GLenum, float) {}
void glFogf(GLenum, float) {}
void glFogfv(GLenum, const float*) {}
