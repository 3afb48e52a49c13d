// Off-screen screens: drawing into a sprite instead of onto the screen.
//
// Two ways: through the renderer's framebuffer objects when it offers them,
// and the software way, which borrows the top-left corner of the draw buffer
// (its previous content kept in a save sprite meanwhile). The software renderer
// has no framebuffer objects, so the entry points stay null and every screen
// takes the software way. The operations that switch screens are members of
// OpenGLRainbows (media/graphics.h).
#pragma once

#include <cstdint>

// The framebuffer-object extension's entry points; null when the renderer
// has none.
struct FramebufferEntryPoints {
  void (*gen_framebuffers)(int count, uint32_t* names);
  void (*delete_framebuffers)(int count, const uint32_t* names);
  void (*bind_framebuffer)(uint32_t target, uint32_t name);
  void (*gen_renderbuffers)(int count, uint32_t* names);
  void (*delete_renderbuffers)(int count, const uint32_t* names);
  void (*bind_renderbuffer)(uint32_t target, uint32_t name);
  void (*renderbuffer_storage)(uint32_t target, uint32_t format, int width, int height);
  uint32_t (*check_framebuffer_status)(uint32_t target);
  void (*framebuffer_texture_2d)(uint32_t target, uint32_t attachment, uint32_t textarget,
                                 uint32_t texture, int level);
  void (*framebuffer_renderbuffer)(uint32_t target, uint32_t attachment, uint32_t rbtarget,
                                   uint32_t renderbuffer);
};

extern FramebufferEntryPoints theFramebufferEntryPoints;

constexpr uint32_t kFramebufferTarget = 0x8D40;
constexpr uint32_t kRenderbufferTarget = 0x8D41;
constexpr uint32_t kDepthStorage24 = 0x81A6;
constexpr uint32_t kFramebufferComplete = 0x8CD5;
constexpr uint32_t kColourAttachment0 = 0x8CE0;
constexpr uint32_t kDepthAttachment = 0x8D00;

// Sets the entry points from the renderer: it offers none, so all stay null.
void init_framebuffer_entry_points(int fragment_program);

// One off-screen screen; all zero while it has not been created.
struct OffscreenScreen {
  uint32_t framebuffer;
  uint32_t depth_renderbuffer;
  int32_t target_width;   // both non-zero only when a target was made
  int32_t target_height;
  int32_t sprite;         // the sprite whose picture is the screen's content

  bool has_target() const { return target_width != 0 && target_height != 0; }
  // A framebuffer target of w x h with depth; 1 when complete.
  int create_target(int w, int h);
  int bind(uint32_t texture, int unused);
  int unbind();
  void release();
};
