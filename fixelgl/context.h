// The renderer's single context: every piece of state, reached through
// theGLContext, and the operation cell that the entry points submit.
#pragma once

#include <cstdint>

#include "fixelgl/gl.h"
#include "fixelgl/vector_math.h"

struct ZBufferRecord;
struct GLTextureRecord;
struct GLVertexRecord;
struct GLSpecularTable;
struct GLContext;

// One cell of an operation: an int, enum, unsigned or pointer value, or an sll.
union GLParam {
  int32_t i;
  uint32_t u;
  void* p;
  sll f;
};
static_assert(sizeof(GLParam) == 8, "a cell holds an sll");

constexpr int kLightCount = 16;
constexpr int kListSlots = 1024;
constexpr int kNameStackDepth = 64;
constexpr int kModelviewStackDepth = 32;
constexpr int kProjectionStackDepth = 8;
constexpr int kTextureStackDepth = 8;

struct GLLightRecord {
  FixedVec4 ambient;
  FixedVec4 diffuse;
  FixedVec4 specular;
  FixedVec4 position;
  FixedVec3 spot_direction;
  sll spot_exponent;
  sll spot_cutoff;
  sll attenuation_constant;
  sll attenuation_linear;
  sll attenuation_quadratic;
  sll spot_cutoff_cosine;
  FixedVec3 normalized_spot_direction;
  FixedVec3 normalized_position;
  int enabled;
  GLLightRecord* next;  // the enabled-light list
  GLLightRecord* previous;
};

struct GLMaterialRecord {
  FixedVec4 emission;
  FixedVec4 ambient;
  FixedVec4 diffuse;
  FixedVec4 specular;
  sll shininess;
  int specular_table_key;
  int specular_flag;
};

struct GLViewportState {
  int origin_x;
  int origin_y;
  int size_x;
  int size_y;
  FixedVec3 scale;
  FixedVec3 translation;
  int stale;  // scale and translation must be recomputed
};

using GLTriangleDrawer = void (*)(GLContext*, GLVertexRecord*, GLVertexRecord*, GLVertexRecord*);
using GLResizeCallback = int (*)(GLContext*, int* width, int* height);

enum GLMatrixModeIndex { kMatrixModelview = 0, kMatrixProjection = 1, kMatrixTexture = 2 };

// Bits of client_array_flags.
constexpr int kClientVertexArray = 1;
constexpr int kClientColorArray = 2;
constexpr int kClientNormalArray = 4;
constexpr int kClientTexCoordArray = 8;

// Bits of polygon_offset_states.
constexpr int kPolygonOffsetFill = 1;
constexpr int kPolygonOffsetLine = 2;
constexpr int kPolygonOffsetPoint = 4;

struct GLListChunk;
struct GLDisplayList;

struct GLContext {
  ZBufferRecord* zbuffer;

  GLLightRecord lights[kLightCount];
  GLLightRecord* enabled_lights;
  FixedVec4 light_model_ambient;
  int light_model_local_viewer;
  int lighting_on;
  int two_sided_lighting;

  GLMaterialRecord materials[2];  // front, back
  int color_material_on;
  GLenum color_material_face;
  GLenum color_material_mode;

  GLTextureRecord* bound_texture;
  int texturing_on;

  GLDisplayList** list_slots;          // kListSlots
  GLTextureRecord** texture_buckets;   // kTextureBuckets
  GLListChunk* list_chunk;             // being filled while compiling
  int list_index;                      // next free cell of list_chunk
  int execute_while_compiling;
  int compile_flag;
  int op_printing_on;

  int matrix_mode;
  FixedMatrix4* matrix_stack[3];
  FixedMatrix4* matrix_stack_ptr[3];
  int matrix_stack_depth_max[3];
  FixedMatrix4 modelview_inverse;
  FixedMatrix4 model_projection;
  int model_projection_stale;
  int model_projection_affine;
  int texture_matrix_active;

  GLViewportState viewport;

  GLenum back_polygon_mode;
  GLenum front_polygon_mode;
  int front_face;  // 0 counter-clockwise, 1 clockwise
  GLenum shade_model;
  GLenum cull_face;
  int culling_on;
  int normalizing_on;
  GLTriangleDrawer front_triangle_drawer;
  GLTriangleDrawer back_triangle_drawer;

  GLenum render_mode;
  unsigned* select_buffer;
  int select_buffer_size;
  unsigned* select_write_pos;
  unsigned* select_hit_record;
  int select_overflowed;
  int select_hit_count;
  unsigned name_stack[kNameStackDepth];
  int name_stack_size;

  sll clear_depth;
  FixedVec4 clear_color;
  FixedVec4 current_color;
  int current_color_channels[3];  // red, green, blue on the 16-bit scale
  FixedVec4 current_normal;
  FixedVec4 current_texture_coord;
  int current_edge_flag;

  int in_begin;
  GLenum begin_mode;
  int pending_vertex_count;
  int begin_vertex_count;
  int vertex_buffer_capacity;
  GLVertexRecord* vertex_buffer;

  const float* vertex_array_pointer;
  int vertex_array_size;
  int vertex_array_stride;
  const float* normal_array_pointer;
  int normal_array_stride;
  const float* color_array_pointer;
  int color_array_size;
  int color_array_stride;
  const float* texcoord_array_pointer;
  int texcoord_array_size;
  int texcoord_array_stride;
  int client_array_flags;

  sll polygon_offset_factor;
  sll polygon_offset_units;
  int polygon_offset_states;

  GLSpecularTable* specular_tables;
  int specular_use_counter;
  int specular_table_count;
  int reserved;
  GLResizeCallback resize_callback;
  int depth_test_enabled;

  // A fan or strip drawn by its edges or vertices holds its newest triangle
  // (copies in vertex-buffer slots 4 to 6) until the next vertex or glEnd
  // tells whether the triangle's closing edge is on the boundary.
  int held_triangle;
  int held_edges;         // edge bits (0: first to second vertex, 1, 2) kept in any case
  int held_closing_edge;  // the edge bit kept only when the triangle is the last
};

// The one context; null before gl_init_context and after gl_close_context.
extern GLContext* theGLContext;

// Creates the context on zb and makes it current.
void gl_init_context(ZBufferRecord* zb);
// Allocates the list slots and texture buckets and texture 0's record.
GLTextureRecord* gl_init_shared_tables(GLContext* c);
void gl_free_shared_tables(GLContext* c);
// Frees the list slots, texture buckets and the context record.
void gl_close_context();

// The top of the stack that matrix_mode selects.
inline FixedMatrix4* gl_current_matrix(GLContext* c) { return c->matrix_stack_ptr[c->matrix_mode]; }
