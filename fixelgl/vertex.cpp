#include "fixelgl/vertex.h"

#include <cstring>

#include "fixelgl/clip.h"
#include "fixelgl/context.h"
#include "fixelgl/light.h"
#include "fixelgl/memory.h"
#include "fixelgl/op_table.h"
#include "fixelgl/zbuffer.h"
#include "platform/engine_assert.h"

namespace {

constexpr sll kSllHalfUnit = kSllHalf;               // 0.5
constexpr sll kDepthRange = 0x3FFFFFFF80000000LL;    // 2^30 - 0.5
constexpr sll kDepthOffset = 16384LL << 32;          // 16,384.0
constexpr int kHeldSlot = 4;                         // slots 4 to 6 hold a fan's or strip's triangle

// Edge bits of a triangle (a, b, c): a to b, b to c, c to a.
constexpr int kEdgeAB = 1;
constexpr int kEdgeBC = 2;
constexpr int kEdgeCA = 4;

sll row_dot4(const sll* row, sll x, sll y, sll z, sll w) {
  return sll_add(sll_add(sll_mul(row[0], x), sll_mul(row[1], y)), sll_add(sll_mul(row[2], z), sll_mul(row[3], w)));
}

void copy_vertex(GLVertexRecord* dst, const GLVertexRecord* src) { std::memcpy(dst, src, sizeof(GLVertexRecord)); }

// Draws (a, b, c) with only the boundary edges flagged: an edge whose bit is
// in `edges` keeps its start vertex's own flag, the others are cleared for the
// call. The vertices' flags are restored afterwards.
void render_with_edges(GLContext* c, GLVertexRecord* a, GLVertexRecord* b, GLVertexRecord* d, int edges) {
  const int32_t fa = a->edge_flag, fb = b->edge_flag, fd = d->edge_flag;
  if (!(edges & kEdgeAB)) a->edge_flag = 0;
  if (!(edges & kEdgeBC)) b->edge_flag = 0;
  if (!(edges & kEdgeCA)) d->edge_flag = 0;
  gl_render_triangle(c, a, b, d);
  a->edge_flag = fa;
  b->edge_flag = fb;
  d->edge_flag = fd;
}

// Fans and strips outlined by edges or vertices wait one vertex, so that the
// closing edge of the primitive's last triangle is known to be a boundary.
bool holds_triangles(const GLContext* c) {
  const GLTriangleDrawer f = c->front_triangle_drawer, b = c->back_triangle_drawer;
  return f == gl_stroke_triangle_edges || f == gl_plot_triangle_vertices || b == gl_stroke_triangle_edges ||
         b == gl_plot_triangle_vertices;
}

void draw_held_triangle(GLContext* c, bool last) {
  if (!c->held_triangle) return;
  c->held_triangle = 0;
  GLVertexRecord* h = c->vertex_buffer + kHeldSlot;
  render_with_edges(c, h, h + 1, h + 2, c->held_edges | (last ? c->held_closing_edge : 0));
}

// A fan or strip triangle: `edges` are its boundary edges, `closing` the edge
// that is a boundary only when no vertex follows.
void render_open_triangle(GLContext* c, GLVertexRecord* a, GLVertexRecord* b, GLVertexRecord* d, int edges,
                          int closing) {
  if (!holds_triangles(c)) {
    render_with_edges(c, a, b, d, edges);
    return;
  }
  draw_held_triangle(c, false);
  GLVertexRecord* h = c->vertex_buffer + kHeldSlot;
  copy_vertex(h, a);
  copy_vertex(h + 1, b);
  copy_vertex(h + 2, d);
  c->held_triangle = 1;
  c->held_edges = edges;
  c->held_closing_edge = closing;
}

// The strip's triangle for its newest vertex i (indices i - 2, i - 1, i):
// the edge (i - 2, i) is a side of the strip, (i - 2, i - 1) a boundary only
// for the first triangle and (i - 1, i) only for the last.
int strip_edge_kind(int i, int ia, int ib, bool* closing) {
  const int lo = ia < ib ? ia : ib, hi = ia < ib ? ib : ia;
  *closing = false;
  if (hi - lo == 2) return 1;
  if (hi == i) {
    *closing = true;
    return 0;
  }
  return i == 2 ? 1 : 0;
}

void render_strip_triangle(GLContext* c, int slot_a, int slot_b, int slot_c) {
  const int i = c->begin_vertex_count - 1;
  // Slot s holds the newest vertex whose index is s modulo 3.
  auto index_of = [i](int slot) {
    const int back = ((i - slot) % 3 + 3) % 3;
    return i - back;
  };
  const int ia = index_of(slot_a), ib = index_of(slot_b), ic = index_of(slot_c);
  int edges = 0, closing = 0;
  bool is_closing = false;
  if (strip_edge_kind(i, ia, ib, &is_closing)) edges |= kEdgeAB;
  if (is_closing) closing = kEdgeAB;
  if (strip_edge_kind(i, ib, ic, &is_closing)) edges |= kEdgeBC;
  if (is_closing) closing = kEdgeBC;
  if (strip_edge_kind(i, ic, ia, &is_closing)) edges |= kEdgeCA;
  if (is_closing) closing = kEdgeCA;
  GLVertexRecord* v = c->vertex_buffer;
  render_open_triangle(c, &v[slot_a], &v[slot_b], &v[slot_c], edges, closing);
}

}  // namespace

void gl_raster_colour_from_sll(GLVertexRecord* v) {
  v->raster.r = sll_int(sll_add(sll_mul(v->colour.x, 63488LL << 32), 1024LL << 32));
  v->raster.g = sll_int(sll_add(sll_mul(v->colour.y, 64512LL << 32), 512LL << 32));
  v->raster.b = sll_int(sll_add(sll_mul(v->colour.z, 63488LL << 32), 1024LL << 32));
}

void gl_update_viewport_transform(GLContext* c) {
  GLViewportState* vp = &c->viewport;
  const sll h = sll_reciprocal(kSllTwo);
  const sll half_x = sll_mul(sll_sub(sll_from_int(vp->size_x), kSllHalfUnit), h);
  const sll half_y = sll_mul(sll_sub(sll_from_int(vp->size_y), kSllHalfUnit), h);
  const sll half_z = sll_mul(kDepthRange, h);
  // glViewport's y counts from the bottom of the buffer, as in OpenGL; raster
  // rows count from the top, so the viewport's top row is height - y - h.
  const int64_t top = static_cast<int64_t>(c->zbuffer->height) - vp->origin_y - vp->size_y;
  vp->translation.x = sll_add(half_x, sll_from_int(vp->origin_x));
  vp->translation.y = sll_add(half_y, sll_shl(top, 32));
  vp->translation.z = sll_add(half_z, sll_mul(kDepthOffset, h));
  vp->scale.x = half_x;
  vp->scale.y = sll_neg(half_y);
  vp->scale.z = sll_neg(half_z);
}

void gl_project_vertex_to_window(GLContext* c, GLVertexRecord* v) {
  const GLViewportState& vp = c->viewport;
  const sll winv = sll_reciprocal(v->clip.w);
  ZRasterPoint* r = &v->raster;
  r->x = sll_int(sll_add(sll_mul(sll_mul(v->clip.x, winv), vp.scale.x), vp.translation.x));
  r->y = sll_int(sll_add(sll_mul(sll_mul(v->clip.y, winv), vp.scale.y), vp.translation.y));
  r->z = sll_int(sll_add(sll_mul(sll_mul(v->clip.z, winv), vp.scale.z), vp.translation.z));
  if (c->lighting_on) {
    gl_raster_colour_from_sll(v);
  } else {
    r->r = c->current_color_channels[0];
    r->g = c->current_color_channels[1];
    r->b = c->current_color_channels[2];
  }
  if (c->texturing_on) {
    r->s = sll_int(sll_add(sll_mul(v->texture.x, 4177920LL << 32), 8192LL << 32));
    r->t = sll_int(sll_add(sll_mul(v->texture.y, 1069547520LL << 32), 2097152LL << 32));
  }
}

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
    glopMaterial(c, m);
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
  c->held_triangle = 0;

  if (c->model_projection_stale) {
    const FixedMatrix4* modelview = c->matrix_stack_ptr[kMatrixModelview];
    if (c->lighting_on) {
      FixedMatrix4 work = *modelview;
      FixedMatrix4 inverse;
      gl_matrix_invert_general(&inverse.m[0][0], &work.m[0][0], 4);  // a singular matrix keeps what was reached
      gl_matrix_transpose(&c->modelview_inverse, &inverse);
    } else {
      gl_matrix_multiply(&c->model_projection, c->matrix_stack_ptr[kMatrixProjection], modelview);
      const FixedMatrix4& mp = c->model_projection;
      c->model_projection_affine = (mp.m[3][0] == 0 && mp.m[3][1] == 0 && mp.m[3][2] == 0) ? 1 : 0;
    }
    c->model_projection_stale = 0;
  }
  // Checked at every Begin: a texture-matrix change alone marks nothing stale.
  c->texture_matrix_active = gl_matrix_is_identity(c->matrix_stack_ptr[kMatrixTexture]) ? 0 : 1;

  if (c->viewport.stale) {
    gl_update_viewport_transform(c);
    c->viewport.stale = 0;
  }

  if (c->render_mode == GL_SELECT) {
    c->front_triangle_drawer = gl_select_triangle;
    c->back_triangle_drawer = gl_select_triangle;
  } else {
    auto drawer = [](GLenum mode) -> GLTriangleDrawer {
      if (mode == GL_POINT) return gl_plot_triangle_vertices;
      if (mode == GL_LINE) return gl_stroke_triangle_edges;
      return gl_fill_triangle;
    };
    c->front_triangle_drawer = drawer(c->front_polygon_mode);
    c->back_triangle_drawer = drawer(c->back_polygon_mode);
  }
}

void glopVertex(GLContext* c, GLParam* p) {
  ENGINE_ASSERT(c->in_begin != 0);
  const int n = c->pending_vertex_count;

  if (n >= c->vertex_buffer_capacity) {
    const int capacity = (n + 383) & ~255;
    auto* grown = static_cast<GLVertexRecord*>(
        gl_alloc_block(static_cast<uint32_t>(sizeof(GLVertexRecord)) * static_cast<uint32_t>(capacity)));
    if (grown == nullptr) return;  // no room: the vertex is ignored (the allocator has said so)
    std::memcpy(grown, c->vertex_buffer, sizeof(GLVertexRecord) * static_cast<size_t>(n));
    gl_free_block(c->vertex_buffer);
    c->vertex_buffer = grown;
    c->vertex_buffer_capacity = capacity;
  }
  c->begin_vertex_count += 1;

  GLVertexRecord* v = &c->vertex_buffer[n];
  const sll x = p[1].f, y = p[2].f, z = p[3].f;
  gl_make_vec4(&v->object, x, y, z, p[4].f);

  if (c->lighting_on) {
    const FixedMatrix4* mv = c->matrix_stack_ptr[kMatrixModelview];
    const FixedMatrix4* pr = c->matrix_stack_ptr[kMatrixProjection];
    v->eye.x = row_dot4(mv->m[0], x, y, z, kSllOne);
    v->eye.y = row_dot4(mv->m[1], x, y, z, kSllOne);
    v->eye.z = row_dot4(mv->m[2], x, y, z, kSllOne);
    v->eye.w = row_dot4(mv->m[3], x, y, z, kSllOne);
    gl_matrix_transform_vec4(&v->clip, pr, &v->eye);
    const FixedVec3 normal = {c->current_normal.x, c->current_normal.y, c->current_normal.z};
    gl_matrix3_transform_vec3(&v->normal, &c->modelview_inverse, &normal);
    if (c->normalizing_on) gl_vec3_normalize(&v->normal);
  } else {
    const FixedMatrix4& mp = c->model_projection;
    v->clip.x = row_dot4(mp.m[0], x, y, z, kSllOne);
    v->clip.y = row_dot4(mp.m[1], x, y, z, kSllOne);
    v->clip.z = row_dot4(mp.m[2], x, y, z, kSllOne);
    v->clip.w = c->model_projection_affine ? mp.m[3][3] : row_dot4(mp.m[3], x, y, z, kSllOne);
  }

  v->clip_code = gl_clip_code(&v->clip);

  if (c->lighting_on)
    gl_light_vertex(c, v);
  else
    v->colour = c->current_color;

  if (c->texturing_on) {
    if (c->texture_matrix_active)
      gl_matrix_transform_vec4(&v->texture, c->matrix_stack_ptr[kMatrixTexture], &c->current_texture_coord);
    else
      v->texture = c->current_texture_coord;
  }

  if (v->clip_code == 0) gl_project_vertex_to_window(c, v);
  v->edge_flag = c->current_edge_flag;

  GLVertexRecord* V = c->vertex_buffer;
  const int m = n + 1;
  int pending = m;
  switch (c->begin_mode) {
    case GL_POINTS:
      gl_render_point(c, &V[0]);
      pending = 0;
      break;
    case GL_LINES:
      if (m == 2) {
        gl_render_line(c, &V[0], &V[1]);
        pending = 0;
      }
      break;
    case GL_LINE_LOOP:
    case GL_LINE_STRIP:
      if (m == 1) {
        copy_vertex(&V[2], &V[0]);  // the loop's first vertex
      } else if (m == 2) {
        gl_render_line(c, &V[0], &V[1]);
        copy_vertex(&V[0], &V[1]);
        pending = 1;
      }
      break;
    case GL_TRIANGLES:
      if (m == 3) {
        gl_render_triangle(c, &V[0], &V[1], &V[2]);
        pending = 0;
      }
      break;
    case GL_TRIANGLE_STRIP:
      if (c->begin_vertex_count >= 3) {
        if (m == 3) pending = 0;
        if ((c->begin_vertex_count & 1) == 0)
          render_strip_triangle(c, 2, 1, 0);
        else
          render_strip_triangle(c, 0, 1, 2);
      }
      break;
    case GL_TRIANGLE_FAN:
      if (m == 3) {
        render_open_triangle(c, &V[0], &V[1], &V[2], kEdgeBC | (c->begin_vertex_count == 3 ? kEdgeAB : 0),
                             kEdgeCA);
        copy_vertex(&V[1], &V[2]);
        pending = 2;
      }
      break;
    case GL_QUADS:
      if (m == 4) {
        render_with_edges(c, &V[0], &V[1], &V[2], kEdgeAB | kEdgeBC);
        render_with_edges(c, &V[0], &V[2], &V[3], kEdgeBC | kEdgeCA);
        pending = 0;
      }
      break;
    case GL_QUAD_STRIP:
      if (m == 4) {
        // The diagonal V1-V2 is inner; the edge V0-V1 was drawn with the
        // previous quad unless this is the first.
        render_with_edges(c, &V[0], &V[1], &V[2], kEdgeCA | (c->begin_vertex_count == 4 ? kEdgeAB : 0));
        render_with_edges(c, &V[1], &V[3], &V[2], kEdgeAB | kEdgeBC);
        copy_vertex(&V[0], &V[2]);
        copy_vertex(&V[1], &V[3]);
        pending = 2;
      }
      break;
    default: break;  // GL_POLYGON and unknown modes collect their vertices
  }
  c->pending_vertex_count = pending;
}

void glopEnd(GLContext* c, GLParam*) {
  ENGINE_ASSERT(c->in_begin == 1);
  GLVertexRecord* V = c->vertex_buffer;
  const int count = c->begin_vertex_count;
  if (c->begin_mode == GL_LINE_LOOP && count >= 3) {
    gl_render_line(c, &V[0], &V[2]);
  } else if (c->begin_mode == GL_POLYGON && count >= 3) {
    // A fan round the first vertex, last triangle first; only the polygon's
    // own edges are flagged.
    for (int i = count - 1; i >= 2; --i) {
      const int edges = kEdgeCA | (i == count - 1 ? kEdgeAB : 0) | (i == 2 ? kEdgeBC : 0);
      render_with_edges(c, &V[i], &V[0], &V[i - 1], edges);
    }
  } else if (c->begin_mode == GL_TRIANGLE_FAN || c->begin_mode == GL_TRIANGLE_STRIP) {
    draw_held_triangle(c, true);
  }
  c->held_triangle = 0;
  c->in_begin = 0;
}
