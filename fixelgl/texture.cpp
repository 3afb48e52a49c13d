/*
 * Stores texture images as 256 by 256 RGB565 pixmaps in records hashed by name, and holds the
 * image conversions that produce them. Binding looks a name up and makes its record on first use;
 * an upload then works on whatever record is bound, resampling other sizes before packing the
 * colours. The context owns the buckets and the bound pointer, so deletion has to deal with both.
 * The two general resamplers at the end work on packed RGB and touch no context state.
 */
#include "fixelgl/texture.h"

#include "fixelgl/context.h"
#include "fixelgl/memory.h"
#include "fixelgl/op_table.h"
#include "platform/engine_assert.h"

namespace {

constexpr uint32_t kTexelCount = kTextureSize * kTextureSize;
// Largest size whose 16.16 step (size * 65536) fits 32 bits.
constexpr int kMaxImageSize = 32767;

GLTextureRecord* find_texture(GLContext* c, int name) {
  // The unsigned cast keeps the index from going negative. Names 2 and 258 share bucket 2, which
  // is why the walk compares the full name.
  GLTextureRecord* t = c->texture_buckets[static_cast<unsigned>(name) % kTextureBuckets];
  while (t != nullptr && t->name != name) t = t->next;
  return t;
}

// The high word of (size * 65536) * r: the 16.16 source step per destination texel.
uint32_t sample_step(int size, sll r) {
  // With size 512 and r = 1/256 the result is 131072, or 2.0 in 16.16, so every second source
  // texel is taken; size 128 gives 0.5 and each texel is used twice. The product size * 65536 is
  // an int, hence the limit of 32767.
  return static_cast<uint32_t>(sll_int(sll_mul(sll_from_int(size * 65536), r)));
}

// Nearest sampling of packed RGB rows by 16.16 steps.
void resample_nearest(uint8_t* dst, int dst_width, int dst_height, const uint8_t* src, int src_width, uint32_t x_step,
                      uint32_t y_step) {
  uint32_t y_acc = 0;
  for (int y = 0; y < dst_height; ++y, y_acc += y_step) {
    // The shift drops the fraction, so sampling rounds down: a step of 0.5 reads source rows 0, 0,
    // 1, 1.
    const uint8_t* row = src + static_cast<size_t>(y_acc >> 16) * static_cast<size_t>(src_width) * 3;
    uint32_t x_acc = 0;
    for (int x = 0; x < dst_width; ++x, x_acc += x_step) {
      const uint8_t* s = row + static_cast<size_t>(x_acc >> 16) * 3;
      uint8_t* d = dst + (static_cast<size_t>(y) * static_cast<size_t>(dst_width) + static_cast<size_t>(x)) * 3;
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
  }
}

// The zero-filled block becomes the record of that name, at the head of its bucket.
GLTextureRecord* link_texture_record(GLContext* c, void* block, int name) {
  // Only the name and links are set here, so the block must come zero-filled: a null pixmap is
  // what marks a level as empty.
  auto* t = static_cast<GLTextureRecord*>(block);
  GLTextureRecord** head = &c->texture_buckets[static_cast<unsigned>(name) % kTextureBuckets];
  t->name = name;
  t->next = *head;
  t->previous = nullptr;
  // The old head needs its back link before the bucket is overwritten, since deletion unlinks
  // through previous without walking the chain.
  if (*head != nullptr) (*head)->previous = t;
  *head = t;
  return t;
}

}  // namespace

GLTextureRecord* gl_alloc_texture_record(GLContext* c, int name) {
  return link_texture_record(c, gl_alloc_zeroed_required(sizeof(GLTextureRecord), "a texture record"), name);
}

void gl_reset_texture_state(GLContext* c) {
  c->bound_texture = nullptr;
  c->texturing_on = 0;
}

// Hands out names above the largest one found in the buckets: with 7 the largest and n = 3 the
// caller gets 8, 9 and 10. No record is made here; binding a name does that.
void glGenTextures(int n, unsigned int* textures) {
  GLContext* c = theGLContext;
  int largest = 0;
  for (int b = 0; b < kTextureBuckets; ++b)
    for (GLTextureRecord* t = c->texture_buckets[b]; t != nullptr; t = t->next)
      if (t->name > largest) largest = t->name;
  for (int i = 0; i < n; ++i) textures[i] = static_cast<unsigned>(largest) + 1u + static_cast<unsigned>(i);
}

void glDeleteTextures(int n, const unsigned int* textures) {
  GLContext* c = theGLContext;
  if (c == nullptr || n <= 0) return;
  for (int i = 0; i < n; ++i) {
    const int name = static_cast<int>(textures[i]);
    // Name 0 is the default texture, which deletion falls back to, so it is passed over, as are
    // names without a record.
    if (name == 0) continue;
    GLTextureRecord* t = find_texture(c, name);
    if (t == nullptr) continue;
    // bound_texture still points at this record, so a bind of texture 0 is submitted before the
    // record is unlinked and freed.
    if (t == c->bound_texture) {
      GLParam p[3] = {};
      p[0].i = kOpBindTexture;
      p[1].i = GL_TEXTURE_2D;
      p[2].i = 0;
      gl_submit_op(p);
    }
    // A record without a predecessor heads its bucket, so the bucket pointer itself has to move
    // on.
    if (t->previous != nullptr)
      t->previous->next = t->next;
    else
      c->texture_buckets[static_cast<unsigned>(name) % kTextureBuckets] = t->next;
    if (t->next != nullptr) t->next->previous = t->previous;
    // The pixmaps are separate blocks reachable only through the record, so they are freed before
    // it.
    for (GLTextureImage& level : t->levels)
      if (level.pixmap != nullptr) gl_free_block(level.pixmap);
    gl_free_block(t);
  }
}

void glopBindTexture(GLContext* c, GLParam* p) {
  const int target = p[1].i;
  const int texture = p[2].i;
  ENGINE_ASSERT(target == GL_TEXTURE_2D && texture >= 0);
  GLTextureRecord* t = find_texture(c, texture);
  if (t == nullptr) {
    // Without memory for its record the texture is not made and nothing is
    // bound: drawing goes on untextured and images for it are refused.
    void* block = gl_alloc_zeroed_block(sizeof(GLTextureRecord));
    t = block == nullptr ? nullptr : link_texture_record(c, block, texture);
  }
  c->bound_texture = t;
}

// Replaces one level of the bound texture. Only the level, width, height and pixel pointer are
// read from the parameters; the pixels are taken as packed 3-byte RGB rows without padding.
void glopTexImage2D(GLContext* c, GLParam* p) {
  const int level = p[2].i;
  const int width = p[4].i;
  const int height = p[5].i;
  const auto* pixels = static_cast<const uint8_t*>(p[9].p);
  // Refused: nothing to write into, or nothing that can be read safely.
  if (c->bound_texture == nullptr || level < 0 || level >= kTextureLevels) return;
  if (width <= 0 || height <= 0 || width > kMaxImageSize || height > kMaxImageSize || pixels == nullptr) return;

  uint8_t* resampled = nullptr;
  const uint8_t* image = pixels;
  // An image that is already 256 by 256 is packed straight from the caller's memory; any other
  // size goes through a temporary RGB block of 196,608 bytes. That block is obtained before the
  // old pixmap is freed, so failing here leaves the level intact.
  if (width != kTextureSize || height != kTextureSize) {
    resampled = static_cast<uint8_t*>(gl_alloc_block(kTexelCount * 3));
    if (resampled == nullptr) return;  // no memory: the level keeps what it held
    const sll r = sll_reciprocal(sll_from_int(256));
    resample_nearest(resampled, kTextureSize, kTextureSize, pixels, width, sample_step(width, r),
                     sample_step(height, r));
    image = resampled;
  }

  GLTextureImage& im = c->bound_texture->levels[level];
  // The old pixmap is released first, so the old and new ones (131,072 bytes each) never need room
  // at the same time. The pointer is cleared so that it does not outlive the block.
  if (im.pixmap != nullptr) gl_free_block(im.pixmap);
  im.pixmap = nullptr;
  im.width = kTextureSize;
  im.height = kTextureSize;
  im.pixmap = static_cast<uint16_t*>(gl_alloc_block(kTexelCount * 2));
  if (im.pixmap != nullptr) {
    gl_rgb888_to_rgb565(im.pixmap, image, kTextureSize, kTextureSize);
  } else {
    im.width = 0;  // no memory: the level is left empty
    im.height = 0;
  }

  if (resampled != nullptr) gl_free_block(resampled);
}

// Only GL_TEXTURE_ENV_MODE GL_DECAL is supported; texels always replace the
// fragment colour, so nothing is stored.
void glopTexEnv(GLContext*, GLParam*) {}

// Coordinates always wrap (GL_REPEAT); nothing is stored.
void glopTexParameter(GLContext*, GLParam*) {}

// Pixel-store settings have no effect, because uploads read tightly packed rows.
void glopPixelStore(GLContext*, GLParam*) {}

// Keeps the top 5, 6 and 5 bits of red, green and blue. For example (255, 128, 8) becomes 31, 32
// and 1, packed as 0xFC01.
void gl_rgb888_to_rgb565(uint16_t* dst, const uint8_t* src, int width, int height) {
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 0; i < n; ++i, src += 3)
    dst[i] = static_cast<uint16_t>(((src[0] >> 3) << 11) | ((src[1] >> 2) << 5) | (src[2] >> 3));
}

// Packs each pixel as 0x00RRGGBB; the top byte is left zero.
void gl_rgb888_to_xrgb8888(uint32_t* dst, const uint8_t* src, int width, int height) {
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 0; i < n; ++i, src += 3)
    dst[i] = (static_cast<uint32_t>(src[0]) << 16) | (static_cast<uint32_t>(src[1]) << 8) | src[2];
}

void gl_resample_image_nearest(uint8_t* dst, int dst_width, int dst_height, const uint8_t* src, int src_width,
                               int src_height) {
  resample_nearest(dst, dst_width, dst_height, src, src_width,
                   sample_step(src_width, sll_reciprocal(sll_from_int(dst_width))),
                   sample_step(src_height, sll_reciprocal(sll_from_int(dst_height))));
}

void gl_resample_image_smooth(uint8_t* dst, int dst_width, int dst_height, const uint8_t* src, int src_width,
                              int src_height) {
  // Dividing by size - 1 places the first and last samples on the outermost source pixels: 3
  // pixels stretched to 5 step by 0.5 and read 0, 0.5, 1, 1.5, 2. Each destination side must be at
  // least 2, since size - 1 is inverted.
  const sll x_step = sll_mul(sll_from_int(src_width - 1), sll_reciprocal(sll_from_int(dst_width - 1)));
  const sll y_step = sll_mul(sll_from_int(src_height - 1), sll_reciprocal(sll_from_int(dst_height - 1)));
  sll fy_acc = 0;
  for (int y = 0; y < dst_height; ++y, fy_acc = sll_add(fy_acc, y_step)) {
    const int sy = sll_int(fy_acc);
    // The upper 16 of the 32 fraction bits form a weight from 0 to 65535.
    const int fy = static_cast<int>((static_cast<uint64_t>(fy_acc) & 0xFFFFFFFFu) >> 16);
    sll fx_acc = 0;
    for (int x = 0; x < dst_width; ++x, fx_acc = sll_add(fx_acc, x_step)) {
      const int sx = sll_int(fx_acc);
      const int fx = static_cast<int>((static_cast<uint64_t>(fx_acc) & 0xFFFFFFFFu) >> 16);
      // On the last column or row the neighbour is the pixel itself, which keeps the reads inside
      // the source.
      const int sx1 = sx + 1 < src_width ? sx + 1 : sx;
      const int sy1 = sy + 1 < src_height ? sy + 1 : sy;
      auto at = [&](int px, int py) {
        return src + (static_cast<size_t>(py) * static_cast<size_t>(src_width) + static_cast<size_t>(px)) * 3;
      };
      const uint8_t *p00 = at(sx, sy), *p10 = at(sx1, sy), *p01 = at(sx, sy1), *p11 = at(sx1, sy1);
      uint8_t* d = dst + (static_cast<size_t>(y) * static_cast<size_t>(dst_width) + static_cast<size_t>(x)) * 3;
      for (int k = 0; k < 3; ++k) {
        int v;
        // The square between four pixels is split along the p10 to p01 diagonal, and each half is
        // interpolated from its own corner and those two. With fx = fy = 32768 the result is the
        // mean of p10 and p01, and p00 cancels out. The weights are never negative and add up to
        // one, so v stays within 0 to 255.
        if (fx + fy <= 65536)
          v = p00[k] + int_sar((p10[k] - p00[k]) * fx + (p01[k] - p00[k]) * fy, 16);
        else
          v = p11[k] + int_sar((p01[k] - p11[k]) * (65536 - fx) + (p10[k] - p11[k]) * (65536 - fy), 16);
        d[k] = static_cast<uint8_t>(v);
      }
    }
  }
}
