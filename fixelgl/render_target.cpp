/*
 * Creates and deletes render targets, each a set of z-buffers over colour buffers owned by the
 * caller, and points the global context at one z-buffer at a time. The context lives as long as at
 * least one target does: the first creation makes it and the last deletion closes it. Start-up and
 * shutdown wrap this for a single buffer kept in theRenderTarget.
 */
#include "fixelgl/render_target.h"

#include <cstdio>
#include <cstdlib>

#include "fixelgl/context.h"
#include "fixelgl/memory.h"
#include "memory/upper_memory.h"
#include "platform/console.h"

GLRenderTarget* theRenderTarget = nullptr;
int theRenderTargetCount = 0;

int gl_start_renderer(int width, int height, void* back_buffer) {
  UpperInit();
  void* buffers[1] = {back_buffer};
  GLRenderTarget* t = gl_create_render_target(width, height, 16, buffers, 1);
  // The context is made only for the first live target; if one already existed it still points at
  // another z-buffer, so it is switched here.
  theGLContext->zbuffer = t->zbuffers[0];
  theRenderTarget = t;
  return 1;
}

int gl_stop_renderer() {
  if (theRenderTarget != nullptr) gl_delete_render_target(theRenderTarget);
  theRenderTarget = nullptr;
  if (theUpperBase != nullptr) {
    console::dev_close(theUpperMemFd);
    theUpperMemFd = -1;
    theUpperBase = nullptr;
  }
  return 1;
}

void gl_set_colour_buffer(void* pixels) {
  if (theGLContext != nullptr && theGLContext->zbuffer != nullptr)
    theGLContext->zbuffer->colour_buffer = static_cast<uint16_t*>(pixels);
}

GLContext* gl_current_context() { return theGLContext; }

GLRenderTarget* gl_create_render_target(int width, int height, int /*depth*/, void** frame_buffers, int count) {
  auto* t = static_cast<GLRenderTarget*>(gl_alloc_required(sizeof(GLRenderTarget), "the render target"));
  const uint32_t array_bytes = static_cast<uint32_t>(sizeof(void*)) * static_cast<uint32_t>(count > 0 ? count : 1);
  t->zbuffers = static_cast<ZBufferRecord**>(gl_alloc_required(array_bytes, "the render target's z-buffers"));
  t->frame_buffers = static_cast<void**>(gl_alloc_required(array_bytes, "the render target's frame buffers"));
  for (int i = 0; i < count; ++i) {
    t->frame_buffers[i] = frame_buffers[i];
    t->zbuffers[i] = zb_open_buffer(width, height, kZbModeRgb565, 0, nullptr, nullptr, frame_buffers[i]);
    if (t->zbuffers[i] == nullptr) {
      static const char kMessage[] = "Error while initializing Z buffer\n";
      // Pending output is flushed first so the message follows it; the length leaves out the
      // terminating zero.
      std::fflush(stdout);
      std::fwrite(kMessage, 1, sizeof kMessage - 1, stderr);
      std::exit(1);
    }
  }
  // The count is tested before it is raised, so only the step from 0 to 1 makes the context, which
  // needs zbuffers[0] already open.
  if (theRenderTargetCount++ == 0) gl_init_context(t->zbuffers[0]);
  t->width = width;
  t->height = height;
  t->count = count;
  return t;
}

void gl_delete_render_target(GLRenderTarget* t) {
  // The z-buffers go before the array that holds their pointers.
  for (int i = 0; i < t->count; ++i) zb_close_buffer(t->zbuffers[i]);
  gl_free_block(t->zbuffers);
  gl_free_block(t->frame_buffers);
  gl_free_block(t);
  if (--theRenderTargetCount == 0) gl_close_context();
}

void gl_select_render_buffer(GLRenderTarget* t, int i) { theGLContext->zbuffer = t->zbuffers[i]; }

void gl_resize_render_target(GLRenderTarget* t, int width, int height, void** frame_buffers) {
  for (int i = 0; i < t->count; ++i) {
    t->frame_buffers[i] = frame_buffers[i];
    zb_resize_buffer(t->zbuffers[i], frame_buffers[i], width, height);
  }
}
