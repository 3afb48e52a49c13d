// The z-buffer: an RGB565 colour buffer and a 16-bit depth buffer of the same
// size. Larger depth values are nearer; clearing sets depth 0.
#pragma once

#include <cstdint>

enum ZBufferMode {
  kZbModeRgb565 = 1,   // the only mode the program draws in
  kZbModeIndexed = 2,  // exported through the ordered-dither palette
  kZbModeRgb32 = 3,
  kZbModeRgb24 = 4,
};

struct ZBufferRecord {
  int width;
  int height;
  int line_size;                // bytes from one colour line to the next
  int mode;                     // ZBufferMode
  uint16_t* depth_buffer;       // width * height values, no padding
  uint16_t* colour_buffer;      // RGB565, lines line_size bytes apart
  int colour_buffer_owned;      // 1 when this record allocated the colour buffer
  int colour_count;             // mode 2: palette entries; else 0
  uint8_t* dither_table;        // mode 2: 32,768 palette indexes
  int* colour_table;            // mode 2: the 225 colours 0x00RRGGBB
  const uint16_t* current_texture;  // the texels the rasteriser reads
};

ZBufferRecord* zb_open_buffer(int width, int height, int mode, int colour_count, uint8_t* colour_indexes,
                              int* colour_table, void* frame_buffer);
void zb_close_buffer(ZBufferRecord* zb);
void zb_resize_buffer(ZBufferRecord* zb, void* frame_buffer, int width, int height);
// r, g, b are 16-bit intensities.
void zb_clear_buffers(ZBufferRecord* zb, int clear_depth, int depth, int clear_colour, int r, int g, int b);
void zb_export_pixels(ZBufferRecord* zb, void* buffer, int line_size);
void zb_copy_dithered(ZBufferRecord* zb, uint8_t* buffer, int line_size);
void zb_fill_rgb24(uint8_t* p, int c0, int c1, int c2, int count);
void zb_build_dither_tables(ZBufferRecord* zb, int colour_count, uint8_t* colour_indexes, int* colour_table);
void zb_free_dither_tables(ZBufferRecord* zb);

// Every pixel of every line (width pixels, line_size bytes apart) set to pixel.
void zb_fill_colour(ZBufferRecord* zb, uint16_t pixel);
// Every depth value set to depth.
void zb_fill_depth(ZBufferRecord* zb, uint16_t depth);
