// The BASIC program's 2D graphics commands: thin wrappers over theGraphics.
//
// Numbers used as sprite, image, font or screen indexes or as integer
// coordinates are truncated toward zero; coordinates of the float operations
// go to single precision; colours are unsigned 32-bit RgbColour values.
// The five loaders replace their file argument in place by the resolved path.
#pragma once

#include "runtime/basic_string.h"
#include "runtime/number.h"

// The font of the text commands, 0..31.
extern int theCurrentFont;

void blank_screen();
void set_alpha_mode(Number a);
void draw_sprite(Number n, Number x, Number y);
void draw_sprite_stretched(Number n, Number x, Number y, Number w, Number h);
void draw_sprite_zoomed(Number n, Number x, Number y, Number zoom_x, Number zoom_y);
void draw_sprite_rotated(Number n, Number x, Number y, Number angle);
void draw_sprite_rotated_zoomed(Number n, Number x, Number y, Number angle, Number zoom);
void grab_sprite(Number n, Number x, Number y, Number w, Number h);
void grab_background();
void set_font(Number n);
void set_transparent_colour(Number colour);
Number get_sprite_texture_id(int n);
Number sprites_collide(Number a, Number xa, Number ya, Number b, Number xb, Number yb);
void draw_line(Number x1, Number y1, Number x2, Number y2, Number colour);
void set_pixel(Number x, Number y, Number colour);
void draw_rect(Number x, Number y, Number w, Number h, Number colour);
Number get_pixel(Number x, Number y);
void get_sprite_size(Number n, Number& w, Number& h);
void get_font_size(Number& w, Number& h);
void get_screen_size(Number& w, Number& h);
void set_viewport(Number x, Number y, Number w, Number h);
void create_offscreen_screen(Number screen, Number sprite, Number w, Number h);
void use_offscreen_screen(Number screen);
void set_frame_rate(Number fps);
Number is_fullscreen();
void print_text(BasicString& text, Number x, Number y);
void print_number(Number value, Number x, Number y);
void save_screen_bmp(BasicString& file);
void save_sprite_bmp(BasicString& file, Number n);
void load_sprite_file(BasicString& file, Number n);
Number load_sprite_file_keyed(BasicString& file, Number n);
void load_font_file(BasicString& file, Number n);
void load_background_file(BasicString& file);

// The commands that read the frame-step clock or run frames of their own.
Number get_frame_time_ms();
Number get_elapsed_ms();
void fade_to_bitmap(BasicString& file);
