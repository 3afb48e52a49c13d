// The renderer's render target: the z-buffers it draws into, the start-up and
// shutdown calls the screen code makes, and the hook that points the colour
// buffer at the screen's current draw buffer.
#pragma once

#include "fixelgl/zbuffer.h"

struct GLContext;

struct GLRenderTarget {
  ZBufferRecord** zbuffers;  // count records
  void** frame_buffers;      // the caller's colour buffers, count of them
  int count;
  int width;
  int height;
};

extern GLRenderTarget* theRenderTarget;  // made by gl_start_renderer
extern int theRenderTargetCount;         // live targets; the first makes the context

// Maps the upper memory when needed and starts the renderer on the caller's
// RGB565 buffer (width x height, lines of the rounded-up line size). Returns 1.
int gl_start_renderer(int width, int height, void* back_buffer);
// Deletes the start-up target (and with it the context) and closes the
// "/dev/mem" descriptor. Returns 1.
int gl_stop_renderer();
// Points the colour buffer the renderer draws into at `pixels` (a buffer of
// the same size), e.g. the new draw buffer after a flip. No effect without a
// context.
void gl_set_colour_buffer(void* pixels);
GLContext* gl_current_context();

GLRenderTarget* gl_create_render_target(int width, int height, int depth, void** frame_buffers, int count);
void gl_delete_render_target(GLRenderTarget* t);
void gl_select_render_buffer(GLRenderTarget* t, int i);
void gl_resize_render_target(GLRenderTarget* t, int width, int height, void** frame_buffers);
