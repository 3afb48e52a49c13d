/*
 * Implements selection mode: the name-stack operations decide which names are current, and each
 * recorded primitive either widens the open hit record or starts a new one in the caller's buffer.
 * A record is the name count, the smallest depth, the largest depth, then the names from the
 * bottom of the stack up. The buffer has to be set with glSelectBuffer before glRenderMode enters
 * GL_SELECT, and the next glRenderMode call returns the number of hits.
 */
#include "fixelgl/select.h"

#include "platform/engine_assert.h"

void glSelectBuffer(int size, unsigned int* buffer) {
  GLContext* c = theGLContext;
  ENGINE_ASSERT(c->render_mode != GL_SELECT);
  c->select_buffer_size = size;
  c->select_buffer = buffer;
}

int glRenderMode(int mode) {
  GLContext* c = theGLContext;
  // Both modes are checked before anything changes.
  if (mode != GL_RENDER && mode != GL_SELECT) ENGINE_ASSERT(0);
  if (mode == GL_SELECT && c->select_buffer == nullptr)
    engine_assert_fail("c->select_buffer != __null", __FILE__, __LINE__, __PRETTY_FUNCTION__);
  int result = 0;
  // The result belongs to the mode being left: 3 hits give 3, or -3 if a further record did not
  // fit.
  switch (c->render_mode) {
    case GL_RENDER: break;
    case GL_SELECT:
      // An overflow before any record was written still reads as an overflow.
      if (c->select_overflowed)
        result = c->select_hit_count == 0 ? -1 : -c->select_hit_count;
      else
        result = c->select_hit_count;
      c->select_write_pos = c->select_buffer;
      c->name_stack_size = 0;
      c->select_overflowed = 0;
      break;
    default: ENGINE_ASSERT(0);
  }
  switch (mode) {
    case GL_RENDER: c->render_mode = GL_RENDER; break;
    case GL_SELECT:
      // Asking for GL_SELECT while already in it also lands here, so one call returns the count
      // and restarts at the head of the buffer.
      c->render_mode = GL_SELECT;
      c->select_write_pos = c->select_buffer;
      c->select_hit_record = nullptr;
      c->select_overflowed = 0;
      c->select_hit_count = 0;
      break;
    default: ENGINE_ASSERT(0);
  }
  return result;
}

void glopInitNames(GLContext* c, GLParam*) {
  if (c->render_mode != GL_SELECT) return;
  c->name_stack_size = 0;
  c->select_hit_record = nullptr;
}

void glopPushName(GLContext* c, GLParam* p) {
  if (c->render_mode != GL_SELECT) return;
  c->select_hit_record = nullptr;
  ENGINE_ASSERT(c->name_stack_size<64);
  c->name_stack[c->name_stack_size++] = p[1].u;
}

void glopPopName(GLContext* c, GLParam*) {
  if (c->render_mode != GL_SELECT) return;
  c->select_hit_record = nullptr;
  ENGINE_ASSERT(c->name_stack_size>0);
  c->name_stack_size -= 1;
}

void glopLoadName(GLContext* c, GLParam* p) {
  if (c->render_mode != GL_SELECT) return;
  c->select_hit_record = nullptr;
  ENGINE_ASSERT(c->name_stack_size>0);
  c->name_stack[c->name_stack_size - 1] = p[1].u;
}

void gl_record_select_hit(GLContext* c, unsigned zmin, unsigned zmax) {
  if (c->select_overflowed) return;
  if (unsigned* hit = c->select_hit_record) {
    if (zmin < hit[1]) hit[1] = zmin;
    if (zmax > hit[2]) hit[2] = zmax;
    return;
  }
  const int64_t n = c->name_stack_size;
  const int64_t used = c->select_write_pos - c->select_buffer;
  // A record is written whole or not at all. With a size of 10 and 4 words used, three names fit
  // exactly (4 + 3 + 3), while four names set the overflow flag.
  if (used + n + 3 > c->select_buffer_size) {
    c->select_overflowed = 1;
    return;
  }
  unsigned* w = c->select_write_pos;
  c->select_hit_record = w;
  *w++ = static_cast<unsigned>(n);
  *w++ = zmin;
  *w++ = zmax;
  for (int64_t i = 0; i < n; ++i) *w++ = c->name_stack[i];
  c->select_write_pos = w;
  c->select_hit_count += 1;
}
