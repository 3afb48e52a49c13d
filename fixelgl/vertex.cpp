#include "fixelgl/vertex.h"

#include <cstring>

#include "fixelgl/context.h"
#include "fixelgl/memory.h"
#include "fixelgl/op_table.h"
#include "platform/engine_assert.h"

void gl_update_viewport_transform(GLContext*) {}

void gl_project_vertex_to_window(GLContext*, GLVertexRecord*) {}

void glopColor(GLContext* c, GLParam* p) {
  gl_make_vec4(&c->current_color, p[1].f, p[2].f, p[3].f, p[4].f);
  c->current_color_channels[0] = p[5].i;
  c->current_color_channels[1] = p[6].i;
  c->current_color_channels[2] = p[7].i;
  if (c->color_material_on) {
    GLParam m[7] = {};
    m[0].i = kOpMaterial;
    m[1].i = static_cast<int32_t>(c->color_material_face);
    m[2].i = static_cast<int32_t>(c->color_material_mode);
    for (int i = 0; i < 4; ++i) m[3 + i].f = p[1 + i].f;
    gl_run_op(c, m);
  }
}

void glopTexCoord(GLContext* c, GLParam* p) {
  gl_make_vec4(&c->current_texture_coord, p[1].f, p[2].f, p[3].f, p[4].f);
}

void glopEdgeFlag(GLContext* c, GLParam* p) { c->current_edge_flag = p[1].i; }

void glopNormal(GLContext* c, GLParam* p) { gl_make_vec4(&c->current_normal, p[1].f, p[2].f, p[3].f, 0); }

void glopBegin(GLContext* c, GLParam* p) {
  ENGINE_ASSERT(c->in_begin == 0);
  c->in_begin = 1;
  c->begin_mode = static_cast<GLenum>(p[1].i);
  c->pending_vertex_count = 0;
  c->begin_vertex_count = 0;
}

// Stores the vertex with the current attributes; the vertices of the open
// primitive stay in the vertex buffer in the order they came.
void glopVertex(GLContext* c, GLParam* p) {
  ENGINE_ASSERT(c->in_begin != 0);
  const int n = c->pending_vertex_count;
  c->begin_vertex_count += 1;

  if (n >= c->vertex_buffer_capacity) {
    const int capacity = (n + 383) & ~255;
    auto* grown = static_cast<GLVertexRecord*>(gl_alloc_required(
        static_cast<uint32_t>(sizeof(GLVertexRecord)) * static_cast<uint32_t>(capacity), "the vertex buffer"));
    std::memcpy(grown, c->vertex_buffer, sizeof(GLVertexRecord) * static_cast<size_t>(n));
    gl_free_block(c->vertex_buffer);
    c->vertex_buffer = grown;
    c->vertex_buffer_capacity = capacity;
  }

  GLVertexRecord* v = &c->vertex_buffer[n];
  gl_make_vec4(&v->object, p[1].f, p[2].f, p[3].f, p[4].f);
  v->colour = c->current_color;
  if (c->texturing_on) v->texture = c->current_texture_coord;
  v->edge_flag = c->current_edge_flag;
  c->pending_vertex_count = n + 1;
}

void glopEnd(GLContext* c, GLParam*) {
  ENGINE_ASSERT(c->in_begin == 1);
  c->in_begin = 0;
}
