// Off-screen screens: the framebuffer way (waiting behind null entry points)
// and the software way, which borrows the draw buffer's top-left corner.
#include "media/offscreen.h"

#include "fixelgl/gl.h"
#include "media/graphics.h"
#include "media/image_files.h"

// Redirects drawing into a sprite's picture and back again. create_offscreen_screen gives a sprite
// an empty picture and ties it to a slot; use_offscreen_screen starts the redirection and
// leave_offscreen_screen ends it. Without framebuffer objects the switch is a swap: the corner
// goes to the save sprite and the screen's own picture is painted there, then on leaving the
// corner is grabbed into that sprite and the saved content painted back. current_offscreen holds
// the slot in use, and leaving sets it to -1.
FramebufferEntryPoints theFramebufferEntryPoints = {};

void init_framebuffer_entry_points(int) {
  // The software renderer offers no framebuffer objects.
  theFramebufferEntryPoints = FramebufferEntryPoints{};
}

int OffscreenScreen::create_target(int w, int h) {
  release();
  const FramebufferEntryPoints& fb = theFramebufferEntryPoints;
  if (fb.gen_framebuffers == nullptr || fb.gen_renderbuffers == nullptr ||
      fb.bind_renderbuffer == nullptr || fb.renderbuffer_storage == nullptr ||
      fb.check_framebuffer_status == nullptr) {
    return 0;
  }
  fb.gen_framebuffers(1, &framebuffer);
  fb.gen_renderbuffers(1, &depth_renderbuffer);
  fb.bind_renderbuffer(kRenderbufferTarget, depth_renderbuffer);
  fb.renderbuffer_storage(kRenderbufferTarget, kDepthStorage24, w, h);
  if (fb.check_framebuffer_status(kFramebufferTarget) != kFramebufferComplete) return 0;
  // The size is recorded only after the completeness check, so has_target() stays false after a
  // failure and the screen takes the software way.
  target_width = w;
  target_height = h;
  return 1;
}

int OffscreenScreen::bind(uint32_t texture, int) {
  const FramebufferEntryPoints& fb = theFramebufferEntryPoints;
  if (!has_target() || fb.bind_framebuffer == nullptr || fb.bind_renderbuffer == nullptr ||
      fb.framebuffer_texture_2d == nullptr || fb.framebuffer_renderbuffer == nullptr) {
    return 0;
  }
  fb.bind_framebuffer(kFramebufferTarget, framebuffer);
  fb.bind_renderbuffer(kRenderbufferTarget, depth_renderbuffer);
  fb.framebuffer_texture_2d(kFramebufferTarget, kColourAttachment0, GL_TEXTURE_2D, texture, 0);
  fb.framebuffer_renderbuffer(kFramebufferTarget, kDepthAttachment, kRenderbufferTarget,
                              depth_renderbuffer);
  return 1;
}

int OffscreenScreen::unbind() {
  const FramebufferEntryPoints& fb = theFramebufferEntryPoints;
  if (!has_target() || fb.bind_framebuffer == nullptr || fb.bind_renderbuffer == nullptr) return 0;
  fb.bind_framebuffer(kFramebufferTarget, 0);
  fb.bind_renderbuffer(kRenderbufferTarget, 0);
  return 1;
}

void OffscreenScreen::release() {
  const FramebufferEntryPoints& fb = theFramebufferEntryPoints;
  const bool sized = target_width != 0 || target_height != 0;
  if (sized && fb.delete_framebuffers != nullptr && fb.delete_renderbuffers != nullptr) {
    fb.delete_framebuffers(1, &framebuffer);
    fb.delete_renderbuffers(1, &depth_renderbuffer);
  }
  *this = OffscreenScreen{};
}

namespace {

// The smallest power of two that is at least `n` and at least 2.
int texture_side(int n) {
  // Sides double from 2: 300 gives 512, 256 stays 256, and zero or a negative number gives 2.
  int64_t side = 2;
  while (side < n) side *= 2;
  return static_cast<int>(side);
}

// The cast turns a negative number into a huge one, so one comparison rejects both ends of the
// range.
bool valid_offscreen(int n) { return static_cast<unsigned>(n) < kOffscreenCount; }

bool uses_framebuffer(const OffscreenScreen& screen) {
  return screen.has_target() && theFramebufferEntryPoints.bind_framebuffer != nullptr;
}

}  // namespace

void OpenGLRainbows::create_offscreen_screen(int n, int sprite, int w, int h) {
  if (!valid_offscreen(n) || !valid_sprite(sprite)) return;
  const int tw = texture_side(w);
  const int th = texture_side(h);
  free_sprite(sprite);
  // A picture of zeros (transparent) is the key colour throughout.
  RgbaImage picture;
  if (picture.resize(tw, th)) sprites[sprite].from_rgba(picture, settings.load_key, nullptr);
  // The image size is the part in use, the texture size the padded whole: 320 x 240 sits in a 512
  // x 256 texture.
  image_width[sprite] = w;
  image_height[sprite] = h;
  texture_width[sprite] = tw;
  texture_height[sprite] = th;
  offscreens[n].create_target(tw, th);
  // This must follow create_target, whose release() resets the whole struct, the sprite number
  // included.
  offscreens[n].sprite = sprite;
}

void OpenGLRainbows::use_offscreen_screen(int n) {
  if (!valid_offscreen(n)) return;
  // There is one save sprite for all slots. Switching straight from one screen to another would
  // overwrite the saved corner with off-screen content.
  if (current_offscreen >= 0) leave_offscreen_screen();
  current_offscreen = n;
  OffscreenScreen& screen = offscreens[n];
  const int s = screen.sprite;
  const int w = image_width[s];
  const int h = image_height[s];
  if (uses_framebuffer(screen)) {
    screen.bind(sprite_textures[s][0], 0);
    set_viewport(0, 0, w, h);
    glViewport(0, 0, w, h);
    return;
  }
  set_viewport(0, 0, w, h);
  // The corner is saved before the fill destroys it. The key colour then lies under the sprite, so
  // its transparent parts don't pick up what was on the screen.
  grab_sprite(kOffscreenSaveSprite, 0, 0, w, h);
  fill_rect(0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h), settings.load_key);
  draw_sprite(s, 0.0f, 0.0f);
}

void OpenGLRainbows::leave_offscreen_screen() {
  if (current_offscreen >= 0) {
    OffscreenScreen& screen = offscreens[current_offscreen];
    const int s = screen.sprite;
    if (uses_framebuffer(screen)) {
      screen.unbind();
    } else {
      const int w = image_width[s];
      const int h = image_height[s];
      // Grab first: the next two calls overwrite the corner that holds the finished picture.
      grab_sprite(s, 0, 0, w, h);
      fill_rect(0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h), 0);
      draw_sprite(kOffscreenSaveSprite, 0.0f, 0.0f);
    }
  }
  set_viewport(0, 0, 0, 0);
  current_offscreen = -1;
}
