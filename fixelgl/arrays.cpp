/*
 * Turns client vertex arrays into ordinary vertex operations. The gl* entry points pack their
 * arguments into GLParam arrays, with the operation code in slot 0, and submit them; the glop*
 * handlers unpack the same slots and keep pointers, sizes, strides and enable bits in the context.
 * Only the pointer is stored, so the caller's array must stay valid until glopArrayElement reads
 * it. glDrawArrays builds on this by submitting a begin, one array element per index and an end.
 */
#include "fixelgl/arrays.h"

#include "fixelgl/channels.h"
#include "fixelgl/context.h"
#include "fixelgl/op_table.h"
#include "fixelgl/vertex.h"
#include "platform/engine_assert.h"

namespace {

// Element i of an array of `size` floats per element (stride 0: packed).
const float* element(const float* base, int i, int size, int stride) {
  // Stride counts bytes, not floats. With size 3 and stride 0, element 2 starts 2 * 12 = 24 bytes
  // in. The 64-bit product keeps large indices from overflowing int.
  const int64_t step = stride != 0 ? stride : static_cast<int64_t>(size) * 4;
  return reinterpret_cast<const float*>(reinterpret_cast<const char*>(base) + static_cast<int64_t>(i) * step);
}

// Returns 0 for an array kind without an enable bit; both client state entry points assert on
// that.
int client_array_bit(GLenum array) {
  switch (array) {
    case GL_VERTEX_ARRAY: return kClientVertexArray;
    case GL_COLOR_ARRAY: return kClientColorArray;
    case GL_NORMAL_ARRAY: return kClientNormalArray;
    case GL_TEXTURE_COORD_ARRAY: return kClientTexCoordArray;
    default: return 0;
  }
}

void submit_pointer(int op, int size, int stride, const void* pointer, GLenum type) {
  GLParam p[5] = {};
  int k = 0;
  p[k++].i = op;
  // Normals carry no size, so their stride and pointer move down one slot, to 1 and 2, where
  // glopNormalPointer reads them.
  if (op != kOpNormalPointer) p[k++].i = size;
  p[k++].i = stride;
  p[k++].p = const_cast<void*>(pointer);
  p[k++].u = type;
  gl_submit_op(p);
}

}  // namespace

void glopArrayElement(GLContext* c, GLParam* p) {
  const int flags = c->client_array_flags;
  // Without a vertex array nothing happens at all: even enabled colour, normal and texture arrays
  // leave the current values alone.
  if (!(flags & kClientVertexArray)) return;
  const int i = p[1].i;

  if (flags & kClientColorArray) {
    const float* e = element(c->color_array_pointer, i, c->color_array_size, c->color_array_stride);
    // A three-float colour has no fourth float to read, so alpha becomes 1.
    const float a = c->color_array_size > 3 ? e[3] : 1.0f;
    gl_make_vec4(&c->current_color, sll_from_float(e[0]), sll_from_float(e[1]), sll_from_float(e[2]),
                 sll_from_float(a));
    // The channels come from the original floats, not the fixed-point copy: 0.5 in red gives 31744
    // + 1024 = 32768.
    c->current_color_channels[0] = gl_red_channel(e[0]);
    c->current_color_channels[1] = gl_green_channel(e[1]);
    c->current_color_channels[2] = gl_blue_channel(e[2]);
    // With colour material on, the new colour must also reach the material, so a material
    // operation runs at once, before the vertex is issued.
    if (c->color_material_on) {
      GLParam m[7] = {};
      m[0].i = kOpMaterial;
      m[1].i = static_cast<int32_t>(c->color_material_face);
      m[2].i = static_cast<int32_t>(c->color_material_mode);
      m[3].f = c->current_color.x;
      m[4].f = c->current_color.y;
      m[5].f = c->current_color.z;
      m[6].f = c->current_color.w;
      gl_run_op(c, m);
    }
  }
  if (flags & kClientNormalArray) {
    const float* e = element(c->normal_array_pointer, i, 3, c->normal_array_stride);
    gl_make_vec4(&c->current_normal, sll_from_float(e[0]), sll_from_float(e[1]), sll_from_float(e[2]), 0);
  }
  if (flags & kClientTexCoordArray) {
    const int size = c->texcoord_array_size;
    const float* e = element(c->texcoord_array_pointer, i, size, c->texcoord_array_stride);
    gl_make_vec4(&c->current_texture_coord, sll_from_float(e[0]), sll_from_float(e[1]),
                 size >= 3 ? sll_from_float(e[2]) : 0, sll_from_float(size >= 4 ? e[3] : 1.0f));
  }

  // The position goes last because issuing the vertex uses the current attributes set above. A
  // two-float position (3, 4) becomes (3, 4, 0, 1).
  const int size = c->vertex_array_size;
  const float* e = element(c->vertex_array_pointer, i, size, c->vertex_array_stride);
  GLParam v[5] = {};
  v[0].i = kOpVertex;
  v[1].f = sll_from_float(e[0]);
  v[2].f = sll_from_float(e[1]);
  v[3].f = size >= 3 ? sll_from_float(e[2]) : 0;
  v[4].f = sll_from_float(size >= 4 ? e[3] : 1.0f);
  glopVertex(c, v);
}

void glopEnableClientState(GLContext* c, GLParam* p) { c->client_array_flags |= p[1].i; }

// The parameter arrives already inverted, so the AND clears one bit and keeps the others.
void glopDisableClientState(GLContext* c, GLParam* p) { c->client_array_flags &= p[1].i; }

void glopVertexPointer(GLContext* c, GLParam* p) {
  c->vertex_array_size = p[1].i;
  c->vertex_array_stride = p[2].i;
  c->vertex_array_pointer = static_cast<const float*>(p[3].p);
}

void glopColorPointer(GLContext* c, GLParam* p) {
  c->color_array_size = p[1].i;
  c->color_array_stride = p[2].i;
  c->color_array_pointer = static_cast<const float*>(p[3].p);
}

void glopNormalPointer(GLContext* c, GLParam* p) {
  c->normal_array_stride = p[1].i;
  c->normal_array_pointer = static_cast<const float*>(p[2].p);
}

void glopTexCoordPointer(GLContext* c, GLParam* p) {
  c->texcoord_array_size = p[1].i;
  c->texcoord_array_stride = p[2].i;
  c->texcoord_array_pointer = static_cast<const float*>(p[3].p);
}

void glArrayElement(int i) {
  GLParam p[2] = {};
  p[0].i = kOpArrayElement;
  p[1].i = i;
  gl_submit_op(p);
}

void glEnableClientState(GLenum array) {
  const int bit = client_array_bit(array);
  if (bit == 0) ENGINE_ASSERT(0);
  GLParam p[2] = {};
  p[0].i = kOpEnableClientState;
  p[1].i = bit;
  gl_submit_op(p);
}

void glDisableClientState(GLenum array) {
  const int bit = client_array_bit(array);
  if (bit == 0) ENGINE_ASSERT(0);
  GLParam p[2] = {};
  p[0].i = kOpDisableClientState;
  p[1].i = ~bit;
  gl_submit_op(p);
}

void glVertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) {
  ENGINE_ASSERT(type == GL_FLOAT);
  submit_pointer(kOpVertexPointer, size, stride, pointer, type);
}

void glColorPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) {
  // Another type leaves the previous colour array in place without asserting, unlike the other
  // pointer calls.
  if (type != GL_FLOAT) return;
  submit_pointer(kOpColorPointer, size, stride, pointer, type);
}

void glNormalPointer(GLenum type, GLsizei stride, const GLvoid* pointer) {
  ENGINE_ASSERT(type == GL_FLOAT);
  submit_pointer(kOpNormalPointer, 0, stride, pointer, type);
}

void glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) {
  ENGINE_ASSERT(type == GL_FLOAT);
  submit_pointer(kOpTexCoordPointer, size, stride, pointer, type);
}

void glDrawArrays(int mode, int first, int count) {
  GLParam p[2] = {};
  p[0].i = kOpBegin;
  p[1].i = mode;
  gl_submit_op(p);
  // Adding as unsigned avoids signed overflow. A count of zero or less still submits the begin and
  // end pair.
  for (int i = 0; i < count; ++i)
    glArrayElement(static_cast<int>(static_cast<uint32_t>(first) + static_cast<uint32_t>(i)));
  GLParam e[1] = {};
  e[0].i = kOpEnd;
  gl_submit_op(e);
}
