// The program-facing 3D commands: thin wrappers that convert the program's
// Numbers (int: truncation toward zero, saturated; uint: negative and NaN 0,
// saturated; float: rounded to single precision; flag: non-zero) and call
// theGraphics3D or theGraphics. Slot numbers outside 0..4095 do nothing or
// give 0.
#pragma once

#include <cstdint>

#include "runtime/arrays.h"
#include "runtime/basic_string.h"
#include "runtime/number.h"

// The program's list of renderer texture ids, null when none; the frame step
// clears it after every frame. The draw commands hand it on to the graphics
// object's texture binding, which does not read it.
extern int32_t* theTextureIdList;
// Sprites of the last bind_textures_command (-1 after begin_3d_command).
extern int32_t theBoundTextureA;
extern int32_t theBoundTextureB;
// Mode of the last set_cull_mode_command (0 after begin_3d_command).
extern int32_t theCullMode;

// theTextureIdList = the int32 array at the address (0 gives null). The
// address is an int, as the program holds it; it is only stored.
void set_texture_id_list(Number address);

// ---- Frame, camera and settings ----
void begin_3d_command(Number near_value, Number far_value, Number fov);
void clear_depth_command();
void reset_viewport_command();
void setup_camera_command(Number eye_x, Number eye_y, Number eye_z, Number target_x, Number target_y,
                          Number target_z);
void set_camera_up_command(Number x, Number y, Number z);
// 0 off, positive 1, negative -1.
void set_cull_mode_command(Number v);
void set_fog_command(Number colour, Number exponential, Number a, Number b);
void set_texture_offset_command(Number du, Number dv);
void set_use_normals_command(Number v);
void set_default_light_command(Number n, Number colour);
void set_light_command(Number n, Number colour, Number x, Number y, Number z, Number dx, Number dy, Number dz,
                       Number cutoff);
void bind_textures_command(Number a, Number b);

// ---- Objects ----
void set_build_mode_command(Number m);
void start_object_command(Number n);
void add_vertex_command(Number x, Number y, Number z, Number tu, Number tv, Number colour);
void new_strip_command();
void end_object_command();
// The name is resolved in place (the string then holds the path read).
void load_object_command(BasicString& file, Number n);
void save_object_command(BasicString& file, Number n);
Number get_object_vertex_count_command(Number n);
// Three render vertices (x, y, z, u, v, colour word, nx, ny, nz) into a 3 by 9 array.
void get_object_face_command(Number n, Number frame, Number k, NumberArray& out);

// ---- Drawing ----
void draw_object_command(Number n, Number a, Number b, Number t, Number interpolate);
void draw_object_frame_command(Number n, Number frame);
void draw_axes_command(Number x, Number y, Number z);
void draw_line_3d_command(Number x1, Number y1, Number z1, Number x2, Number y2, Number z2, Number colour,
                          Number width);
// Line widths and point sizes below 1 give 1, above 512 give 512.
float clamp_width(Number w);
void draw_point_3d_command(Number x, Number y, Number z, Number colour, Number size);
void draw_billboard_command(Number sprite, Number x, Number y, Number z, Number size);
void print_text_3d_command(BasicString& text, Number x, Number y, Number z, Number size);

// ---- Transform stack ----
void push_matrix_command();
void pop_matrix_command();
void set_translation_command(Number x, Number y, Number z);
void set_scale_command(Number x, Number y, Number z);
void add_rotation_command(Number angle, Number x, Number y, Number z);
// A one-dimensional array of 16 elements, column-major.
void add_matrix_command(NumberArray& m);

// ---- Collision and projection ----
Number collide_sphere_command(Number n, Number frame, Number radius, Number x, Number y, Number z);
Number collide_box_command(Number n, Number frame, Number x, Number y, Number z, Number width, Number height);
Number ray_distance_command(Number n, Number frame, Number x, Number y, Number z, Number dx, Number dy, Number dz);
void project_to_screen_command(Number x, Number y, Number z, Number& sx, Number& sy, Number& sz);
void unproject_from_screen_command(Number sx, Number sy, Number sz, Number& x, Number& y, Number& z);

// ---- Other ----
void set_byte_table_command(NumberArray& table);
// The text and one line end on standard output.
void debug_print(const char* text);
// Placeholders of the command set without effect.
void unused_3d_command();
Number unused_3d_compare(BasicString& a, BasicString& b);
BasicString unused_3d_text(BasicString& text);
