/*
 * Builds the single rendering context in its starting state and takes it down again.
 * gl_init_context allocates a zeroed record, publishes it through theGLContext, fills in the
 * defaults, and then submits ordinary matrix operations to load the three stacks. That order
 * matters because gl_submit_op receives only the operation's cells, with no context argument.
 * gl_close_context releases the shared tables before the record that holds their pointers, then
 * clears theGLContext.
 */
#include "fixelgl/context.h"

#include "fixelgl/list.h"
#include "fixelgl/memory.h"
#include "fixelgl/op_table.h"
#include "fixelgl/texture.h"
#include "fixelgl/vertex.h"
#include "fixelgl/zbuffer.h"

GLContext* theGLContext = nullptr;

namespace {

constexpr sll kPoint2 = 0x33333333;  // 0.2, truncated
// Together with kPoint2 this makes 0xFFFFFFFF, one unit below kSllOne, so the default ambient and
// diffuse material values cannot add up to more than 1.0.
constexpr sll kPoint8 = 0xCCCCCCCC;  // 0.8, truncated
constexpr int kInitialVertexBuffer = 16;

void init_light(GLLightRecord* l) {
  gl_make_vec4(&l->ambient, 0, 0, 0, kSllOne);
  gl_make_vec4(&l->diffuse, kSllOne, kSllOne, kSllOne, kSllOne);
  gl_make_vec4(&l->specular, kSllOne, kSllOne, kSllOne, kSllOne);
  // A w of 0 makes the light directional, shining from +z. The vector already has length 1, so
  // normalized_position below repeats its x, y and z; change the two together.
  gl_make_vec4(&l->position, 0, 0, kSllOne, 0);
  gl_make_vec3(&l->spot_direction, 0, 0, -kSllOne);
  l->spot_exponent = 0;
  // 180 degrees is OpenGL's special cutoff for a light that shines all round, with no spot cone.
  l->spot_cutoff = sll_from_int(180);
  l->attenuation_constant = kSllOne;
  l->attenuation_linear = 0;
  l->attenuation_quadratic = 0;
  l->spot_cutoff_cosine = 0;
  gl_make_vec3(&l->normalized_spot_direction, 0, 0, -kSllOne);
  gl_make_vec3(&l->normalized_position, 0, 0, kSllOne);
  l->enabled = 0;
  l->next = nullptr;
  l->previous = nullptr;
}

void init_material(GLMaterialRecord* m) {
  gl_make_vec4(&m->emission, 0, 0, 0, kSllOne);
  gl_make_vec4(&m->ambient, kPoint2, kPoint2, kPoint2, kSllOne);
  gl_make_vec4(&m->diffuse, kPoint8, kPoint8, kPoint8, kSllOne);
  gl_make_vec4(&m->specular, 0, 0, 0, kSllOne);
  m->shininess = 0;
  m->specular_table_key = 0;
  m->specular_flag = 0;
}

// Cell 0 carries the operation code and cell 1 its argument, here a GL_ enum rather than a
// GLMatrixModeIndex.
void submit_matrix_mode(int mode) {
  GLParam p[2] = {};
  p[0].i = kOpMatrixMode;
  p[1].i = mode;
  gl_submit_op(p);
}

void submit_load_identity() {
  GLParam p[1] = {};
  p[0].i = kOpLoadIdentity;
  gl_submit_op(p);
}

}  // namespace

// Zeroed memory makes every list slot and texture bucket start as null. Texture 0's record is
// created last, once the buckets exist.
GLTextureRecord* gl_init_shared_tables(GLContext* c) {
  c->list_slots = static_cast<GLDisplayList**>(
      gl_alloc_zeroed_required(sizeof(GLDisplayList*) * kListSlots, "the display-list slots"));
  c->texture_buckets = static_cast<GLTextureRecord**>(
      gl_alloc_zeroed_required(sizeof(GLTextureRecord*) * kTextureBuckets, "the texture buckets"));
  return gl_alloc_texture_record(c, 0);
}

void gl_free_shared_tables(GLContext* c) {
  gl_free_block(c->list_slots);
  gl_free_block(c->texture_buckets);
}

// zb must not be null, since its width and height become the first viewport. The context keeps the
// pointer, and gl_close_context does not free it.
void gl_init_context(ZBufferRecord* zb) {
  auto* c = static_cast<GLContext*>(gl_alloc_zeroed_required(sizeof(GLContext), "the context"));
  theGLContext = c;
  c->zbuffer = zb;
  c->vertex_buffer_capacity = kInitialVertexBuffer;
  // This memory is not zeroed. Its size must agree with vertex_buffer_capacity and must cover
  // slots 4 to 6, which a held triangle uses.
  c->vertex_buffer = static_cast<GLVertexRecord*>(
      gl_alloc_required(sizeof(GLVertexRecord) * kInitialVertexBuffer, "the vertex buffer"));

  c->viewport.origin_x = 0;
  c->viewport.origin_y = 0;
  c->viewport.size_x = zb->width;
  c->viewport.size_y = zb->height;
  c->viewport.stale = 1;

  gl_init_shared_tables(c);

  c->execute_while_compiling = 1;
  c->compile_flag = 0;
  c->op_printing_on = 0;
  for (GLLightRecord& l : c->lights) init_light(&l);
  c->enabled_lights = nullptr;
  gl_make_vec4(&c->light_model_ambient, kPoint2, kPoint2, kPoint2, kSllOne);
  c->light_model_local_viewer = 0;
  c->two_sided_lighting = 0;
  c->lighting_on = 0;
  init_material(&c->materials[0]);
  init_material(&c->materials[1]);
  c->color_material_on = 0;
  c->color_material_face = GL_FRONT_AND_BACK;
  c->color_material_mode = GL_AMBIENT_AND_DIFFUSE;
  c->bound_texture = nullptr;
  c->texturing_on = 0;

  c->back_polygon_mode = GL_FILL;
  c->front_polygon_mode = GL_FILL;
  c->front_face = 0;
  c->shade_model = GL_SMOOTH;
  c->cull_face = GL_BACK;
  c->culling_on = 0;
  c->normalizing_on = 0;
  gl_make_vec4(&c->clear_color, 0, 0, 0, 0);
  c->clear_depth = 0;
  gl_make_vec4(&c->current_color, kSllOne, kSllOne, kSllOne, kSllOne);
  // The same white as current_color on the 16-bit scale, where 0xFFFF is full intensity.
  c->current_color_channels[0] = c->current_color_channels[1] = c->current_color_channels[2] = 0xFFFF;
  gl_make_vec4(&c->current_normal, kSllOne, 0, 0, 0);
  gl_make_vec4(&c->current_texture_coord, 0, 0, 0, kSllOne);
  c->current_edge_flag = 1;
  c->in_begin = 0;
  c->render_mode = GL_RENDER;
  c->name_stack_size = 0;

  c->matrix_mode = kMatrixModelview;
  // The order must follow GLMatrixModeIndex, because gl_current_matrix indexes the stacks by
  // matrix_mode.
  const int depths[3] = {kModelviewStackDepth, kProjectionStackDepth, kTextureStackDepth};
  for (int i = 0; i < 3; ++i) {
    c->matrix_stack_depth_max[i] = depths[i];
    c->matrix_stack[i] = static_cast<FixedMatrix4*>(gl_alloc_zeroed_required(
        static_cast<uint32_t>(sizeof(FixedMatrix4)) * static_cast<uint32_t>(depths[i]), "a matrix stack"));
    c->matrix_stack_ptr[i] = c->matrix_stack[i];
  }
  // The stacks are still all zeros here, so each needs an identity at its base. Modelview comes
  // last so that it stays the selected mode.
  submit_matrix_mode(GL_PROJECTION);
  submit_load_identity();
  submit_matrix_mode(GL_TEXTURE);
  submit_load_identity();
  submit_matrix_mode(GL_MODELVIEW);
  submit_load_identity();

  c->depth_test_enabled = 0;
  c->model_projection_stale = 1;
  c->client_array_flags = 0;
  c->polygon_offset_states = 0;
  c->specular_tables = nullptr;
  c->specular_use_counter = 0;
  c->specular_table_count = 0;
  c->resize_callback = nullptr;
}

void gl_close_context() {
  GLContext* c = theGLContext;
  gl_free_shared_tables(c);
  gl_free_block(c);
  theGLContext = nullptr;
}
