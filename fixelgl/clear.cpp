/*
 * Keeps the clear colour and depth in the context and fills the buffers selected by the mask bits.
 * A colour clear uses whatever glopClearColor stored last, so the colour must be set first.
 */
#include "fixelgl/clear.h"

#include "fixelgl/context.h"
#include "fixelgl/zbuffer.h"

namespace {

// The integer part of channel * 65535 (no clamping).
int32_t channel_intensity(sll channel) { return sll_int(sll_mul(channel, sll_from_int(65535))); }

}  // namespace

void glopClear(GLContext* c, GLParam* p) {
  const int mask = p[1].i;
  ZBufferRecord* zb = c->zbuffer;
  if (mask & GL_DEPTH_BUFFER_BIT) zb_fill_depth(zb, 0);  // the stored clear depth is not used
  if (mask & GL_COLOR_BUFFER_BIT) {
    const int32_t r = channel_intensity(c->clear_color.x);
    const int32_t g = channel_intensity(c->clear_color.y);
    const int32_t b = channel_intensity(c->clear_color.z);
    // Packs 5-6-5 bits: three channels of 1.0 each scale to 65535 and give 0xF800 | 0x7E0 | 0x1F =
    // 0xFFFF.
    const int32_t pixel = (r & 0xF800) | (int_sar(g, 5) & 0x7E0) | int_sar(b, 11);
    zb_fill_colour(zb, static_cast<uint16_t>(pixel));
  }
}

void glopClearColor(GLContext* c, GLParam* p) {
  gl_make_vec4(&c->clear_color, p[1].f, p[2].f, p[3].f, p[4].f);
}

void glopClearDepth(GLContext* c, GLParam* p) { c->clear_depth = p[1].f; }
