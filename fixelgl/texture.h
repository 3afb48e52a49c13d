// Texture objects: up to 11 levels of 256 by 256 RGB565 texels each, kept in
// the context's 256 buckets by name modulo 256.
#pragma once

#include <cstdint>

#include "fixelgl/fixed.h"

struct GLContext;
union GLParam;

constexpr int kTextureLevels = 11;
constexpr int kTextureBuckets = 256;
constexpr int kTextureSize = 256;  // every stored image is 256 by 256

struct GLTextureImage {
  uint16_t* pixmap;  // RGB565, 512 bytes a row, renderer memory; null when empty
  int width;
  int height;
};

struct GLTextureRecord {
  GLTextureImage levels[kTextureLevels];
  int name;
  GLTextureRecord* next;      // bucket chain
  GLTextureRecord* previous;
};

// A zero-filled record with that name at the head of its bucket; the program
// stops when there is no memory for it (the context's texture 0 is made so).
GLTextureRecord* gl_alloc_texture_record(GLContext* c, int name);
// bound texture null, texturing off.
void gl_reset_texture_state(GLContext* c);

// Binding a new name that finds no memory for its record binds nothing
// (bound_texture null); an image that finds no memory leaves its level empty
// (or, when its resampling block cannot be had, as it was). Only the
// allocator reports these.
void glopBindTexture(GLContext* c, GLParam* p);
void glopTexImage2D(GLContext* c, GLParam* p);
void glopTexEnv(GLContext* c, GLParam* p);
void glopTexParameter(GLContext* c, GLParam* p);
void glopPixelStore(GLContext* c, GLParam* p);

// Image conversions (rows of packed 3-byte R, G, B).
void gl_rgb888_to_rgb565(uint16_t* dst, const uint8_t* src, int width, int height);
void gl_rgb888_to_xrgb8888(uint32_t* dst, const uint8_t* src, int width, int height);
void gl_resample_image_nearest(uint8_t* dst, int dst_width, int dst_height, const uint8_t* src, int src_width,
                               int src_height);
void gl_resample_image_smooth(uint8_t* dst, int dst_width, int dst_height, const uint8_t* src, int src_width,
                              int src_height);
