#include "fixelgl/clip.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "fixelgl/context.h"
#include "fixelgl/select.h"
#include "fixelgl/texture.h"
#include "fixelgl/vertex.h"

namespace {

constexpr sll kClipWidening = 0x000000010000A7C5LL;  // 1 + 42,949 / 2^32

using Axis = sll FixedVec4::*;
constexpr Axis kAxes[3] = {&FixedVec4::x, &FixedVec4::y, &FixedVec4::z};

// The point where edge a to b meets the plane axis = -w (low) or axis = w.
sll clip_at(FixedVec4* out, const FixedVec4* a, const FixedVec4* b, int axis, bool low) {
  const Axis own = kAxes[axis];
  const sll d_own = sll_sub(b->*own, a->*own);
  const sll dw = sll_sub(b->w, a->w);
  const sll den = low ? sll_add(d_own, dw) : sll_add(sll_neg(d_own), dw);
  const sll num = low ? sll_sub(sll_neg(a->*own), a->w) : sll_sub(a->*own, a->w);
  const sll t = den == 0 ? 0 : sll_mul(num, sll_reciprocal(den));
  for (int k = 0; k < 3; ++k) {
    if (k == axis) continue;
    const Axis other = kAxes[k];
    out->*other = sll_add(a->*other, sll_mul(t, sll_sub(b->*other, a->*other)));
  }
  out->w = sll_add(a->w, sll_mul(t, dw));
  out->*own = low ? sll_neg(out->w) : out->w;
  return t;
}

inline int32_t diff32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

inline sll lerp(sll p, sll q, sll t) { return sll_add(p, sll_mul(sll_sub(q, p), t)); }

// Projects a vertex that clipping made. An unlit vertex takes its raster
// colour from its own (interpolated) colour by the lit vertices' scale, not
// from the current colour.
void project_new_vertex(GLContext* c, GLVertexRecord* v) {
  gl_project_vertex_to_window(c, v);
  if (!c->lighting_on) gl_raster_colour_from_sll(v);
}

// V (a copy of Q) becomes the point at t on the edge from P to Q.
void complete_vertex(GLContext* c, GLVertexRecord* v, const GLVertexRecord* p, const GLVertexRecord* q, sll t) {
  if (c->shade_model == GL_SMOOTH) {
    v->colour.x = lerp(p->colour.x, q->colour.x, t);
    v->colour.y = lerp(p->colour.y, q->colour.y, t);
    v->colour.z = lerp(p->colour.z, q->colour.z, t);
  } else {
    v->colour.x = p->colour.x;
    v->colour.y = p->colour.y;
    v->colour.z = p->colour.z;
  }
  if (c->texturing_on) {
    v->texture.x = lerp(p->texture.x, q->texture.x, t);
    v->texture.y = lerp(p->texture.y, q->texture.y, t);
  }
  v->clip_code = gl_clip_code(&v->clip);
  if (v->clip_code == 0) project_new_vertex(c, v);
}

// One line from a to b of an inside primitive: flat when both ends pack to
// the same pixel, depth-tested only with GL_DEPTH_TEST.
void draw_line(GLContext* c, const ZRasterPoint* a, const ZRasterPoint* b, const ZRasterWindow& w) {
  const uint16_t ca = zb_pack_colour(a->r, a->g, a->b);
  const bool flat = ca == zb_pack_colour(b->r, b->g, b->b);
  if (c->depth_test_enabled) {
    if (flat) zb_draw_line_flat_depth(c->zbuffer, a, b, ca, &w);
    else zb_draw_line_shaded_depth(c->zbuffer, a, b, &w);
  } else {
    if (flat) zb_draw_line_flat(c->zbuffer, a, b, ca, &w);
    else zb_draw_line_shaded(c->zbuffer, a, b, &w);
  }
}

// A line's or triangle's hit range: the complements of its raster depths,
// smaller value first.
void select_depths(GLContext* c, const int32_t* z, int count) {
  int32_t zmin = z[0], zmax = z[0];
  for (int i = 1; i < count; ++i) {
    zmin = std::min(zmin, z[i]);
    zmax = std::max(zmax, z[i]);
  }
  gl_record_select_hit(c, ~static_cast<uint32_t>(zmax), ~static_cast<uint32_t>(zmin));
}

// A line end at parameter t: the given vertex itself when t is its own end
// and it is inside (its bits are kept), else a new projected vertex.
void line_end(GLContext* c, GLVertexRecord* out, const GLVertexRecord* p1, const GLVertexRecord* p2, sll t,
              const GLVertexRecord* own) {
  *out = *own;
  if ((t == 0 || t == kSllOne) && own->clip_code == 0) return;
  out->clip.x = lerp(p1->clip.x, p2->clip.x, t);
  out->clip.y = lerp(p1->clip.y, p2->clip.y, t);
  out->clip.z = lerp(p1->clip.z, p2->clip.z, t);
  out->clip.w = lerp(p1->clip.w, p2->clip.w, t);
  out->colour.x = lerp(p1->colour.x, p2->colour.x, t);
  out->colour.y = lerp(p1->colour.y, p2->colour.y, t);
  out->colour.z = lerp(p1->colour.z, p2->colour.z, t);
  project_new_vertex(c, out);
}

// The 64-bit raster value floor(v * k / 2^32) + offset of an sll coordinate,
// without the wrap of a 32-bit result.
int64_t wide_raster_coordinate(sll v, int64_t k, int64_t offset) {
  const int64_t hi = sll_sar(v, 32);
  const uint64_t lo = static_cast<uint64_t>(v) & 0xFFFFFFFFu;
  return hi * k + static_cast<int64_t>((lo * static_cast<uint64_t>(k)) >> 32) + offset;
}

// Rebases three raster texture coordinates by a whole number of texture
// periods (2^period_bits raster units), chosen so that their middle lies
// within half a period of 0, and stores them as 32-bit values. The texel is
// unchanged (the period divides the rebase) while the perspective mapper's
// floats stay in range. Reachable: a spread of up to 2^32 - 2^period_bits
// raster units between the three values (t: about 3 periods, s: about 1,023);
// beyond that the far ends saturate at the int32 limits and the texture
// clamps there.
void rebase_texture_coordinates(int32_t* out[3], const int64_t v[3], unsigned period_bits) {
  const int64_t lo = std::min({v[0], v[1], v[2]});
  const int64_t hi = std::max({v[0], v[1], v[2]});
  const int64_t mid = lo + (hi - lo) / 2;
  const int64_t half = int64_t{1} << (period_bits - 1);
  const int64_t periods = sll_sar(mid + half, period_bits);
  const int64_t base = static_cast<int64_t>(static_cast<uint64_t>(periods) << period_bits);
  for (int i = 0; i < 3; ++i) {
    const int64_t r = v[i] - base;
    *out[i] = static_cast<int32_t>(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
  }
}

void draw_textured(GLContext* c, GLVertexRecord* p0, GLVertexRecord* p1, GLVertexRecord* p2,
                   const uint16_t* texels, const ZRasterWindow& w) {
  ZRasterPoint r[3] = {p0->raster, p1->raster, p2->raster};
  GLVertexRecord* v[3] = {p0, p1, p2};
  int64_t s[3], t[3];
  for (int i = 0; i < 3; ++i) {
    s[i] = wide_raster_coordinate(v[i]->texture.x, 4177920, 8192);
    t[i] = wide_raster_coordinate(v[i]->texture.y, 1069547520, 2097152);
  }
  int32_t* rs[3] = {&r[0].s, &r[1].s, &r[2].s};
  int32_t* rt[3] = {&r[0].t, &r[1].t, &r[2].t};
  rebase_texture_coordinates(rs, s, 22);
  rebase_texture_coordinates(rt, t, 30);
  c->zbuffer->current_texture = texels;
  zb_raster_triangle_textured_perspective(c->zbuffer, &r[0], &r[1], &r[2], &w);
  for (int i = 0; i < 3; ++i) {
    v[i]->raster.sz = r[i].sz;
    v[i]->raster.tz = r[i].tz;
  }
}

}  // namespace

int gl_clip_code(const FixedVec4* clip) {
  const sll w = sll_mul(clip->w, kClipWidening);
  const sll nw = sll_neg(w);
  return (clip->x < nw ? 1 : 0) | (clip->x > w ? 2 : 0) | (clip->y < nw ? 4 : 0) | (clip->y > w ? 8 : 0) |
         (clip->z < nw ? 16 : 0) | (clip->z > w ? 32 : 0);
}

ZRasterWindow gl_raster_window(GLContext* c) {
  const GLViewportState& v = c->viewport;
  if (v.size_x <= 0 || v.size_y <= 0) return {0, 0, -1, -1};
  // The viewport spans translation - |scale| to translation + |scale| on each axis.
  auto span = [](sll t, sll s, int* lo, int* hi) {
    const sll a = s < 0 ? sll_neg(s) : s;
    *lo = sll_int(sll_sub(t, a));
    *hi = sll_int(sll_add(t, a));
  };
  ZRasterWindow w;
  span(v.translation.x, v.scale.x, &w.x0, &w.x1);
  span(v.translation.y, v.scale.y, &w.y0, &w.y1);
  return zb_write_window(c->zbuffer, &w);
}

sll gl_clip_at_xmin(FixedVec4* out, const FixedVec4* a, const FixedVec4* b) { return clip_at(out, a, b, 0, true); }
sll gl_clip_at_xmax(FixedVec4* out, const FixedVec4* a, const FixedVec4* b) { return clip_at(out, a, b, 0, false); }
sll gl_clip_at_ymin(FixedVec4* out, const FixedVec4* a, const FixedVec4* b) { return clip_at(out, a, b, 1, true); }
sll gl_clip_at_ymax(FixedVec4* out, const FixedVec4* a, const FixedVec4* b) { return clip_at(out, a, b, 1, false); }
sll gl_clip_at_zmin(FixedVec4* out, const FixedVec4* a, const FixedVec4* b) { return clip_at(out, a, b, 2, true); }
sll gl_clip_at_zmax(FixedVec4* out, const FixedVec4* a, const FixedVec4* b) { return clip_at(out, a, b, 2, false); }

const GLClipPlaneProc gl_clip_plane_procs[6] = {gl_clip_at_xmin, gl_clip_at_xmax, gl_clip_at_ymin,
                                                gl_clip_at_ymax, gl_clip_at_zmin, gl_clip_at_zmax};

void gl_render_triangle(GLContext* c, GLVertexRecord* p0, GLVertexRecord* p1, GLVertexRecord* p2) {
  const int c0 = p0->clip_code, c1 = p1->clip_code, c2 = p2->clip_code;
  if ((c0 | c1 | c2) == 0) {
    // Each product is taken with the integers in the upper word (exact while
    // it stays within 31 bits).
    const ZRasterPoint &r0 = p0->raster, &r1 = p1->raster, &r2 = p2->raster;
    const sll a = sll_mul(sll_from_int(diff32(r1.x, r0.x)), sll_from_int(diff32(r2.y, r0.y)));
    const sll b = sll_mul(sll_from_int(diff32(r2.x, r0.x)), sll_from_int(diff32(r1.y, r0.y)));
    const sll area = sll_sub(a, b);
    if (area == 0) return;
    // Raster y grows downwards: counter-clockwise on screen is a negative area.
    const bool front = (area < 0) != (c->front_face != 0);
    if (!c->culling_on) {
      (front ? c->front_triangle_drawer : c->back_triangle_drawer)(c, p0, p1, p2);
    } else if (c->cull_face == GL_BACK) {
      if (front) c->front_triangle_drawer(c, p0, p1, p2);
    } else if (c->cull_face == GL_FRONT) {
      if (!front) c->back_triangle_drawer(c, p0, p1, p2);
    }
    return;
  }
  if ((c0 & c1 & c2) != 0) return;
  gl_render_triangle_clipped(c, p0, p1, p2, 0);
}

void gl_render_triangle_clipped(GLContext* c, GLVertexRecord* p0, GLVertexRecord* p1, GLVertexRecord* p2, int bit) {
  const int c0 = p0->clip_code, c1 = p1->clip_code, c2 = p2->clip_code;
  const int co = c0 | c1 | c2;
  if (co == 0) {
    gl_render_triangle(c, p0, p1, p2);
    return;
  }
  if ((c0 & c1 & c2) != 0) return;
  while (bit < 6 && (co & (1 << bit)) == 0) ++bit;
  if (bit >= 6) return;  // only through rounding
  const int mask = 1 << bit;
  const GLClipPlaneProc plane = gl_clip_plane_procs[bit];

  GLVertexRecord *q0, *q1, *q2;
  if (((c0 ^ c1 ^ c2) & mask) != 0) {
    // One vertex outside: q0, cyclic order kept. Two triangles remain.
    if (c0 & mask) { q0 = p0; q1 = p1; q2 = p2; }
    else if (c1 & mask) { q0 = p1; q1 = p2; q2 = p0; }
    else { q0 = p2; q1 = p0; q2 = p1; }
    GLVertexRecord a = *q1, b = *q2;
    complete_vertex(c, &a, q0, q1, plane(&a.clip, &q0->clip, &q1->clip));
    complete_vertex(c, &b, q0, q2, plane(&b.clip, &q0->clip, &q2->clip));
    a.edge_flag = q0->edge_flag;
    const int32_t kept = q2->edge_flag;
    q2->edge_flag = 0;  // the diagonal between the two pieces
    gl_render_triangle_clipped(c, &a, q1, q2, bit + 1);
    b.edge_flag = 1;  // the new edge along the plane
    a.edge_flag = 0;
    q2->edge_flag = kept;
    gl_render_triangle_clipped(c, &b, &a, q2, bit + 1);
  } else {
    // Two vertices outside: q0 is the one inside. One triangle remains.
    if ((c0 & mask) == 0) { q0 = p0; q1 = p1; q2 = p2; }
    else if ((c1 & mask) == 0) { q0 = p1; q1 = p2; q2 = p0; }
    else { q0 = p2; q1 = p0; q2 = p1; }
    GLVertexRecord a = *q1, b = *q2;
    complete_vertex(c, &a, q0, q1, plane(&a.clip, &q0->clip, &q1->clip));
    complete_vertex(c, &b, q0, q2, plane(&b.clip, &q0->clip, &q2->clip));
    a.edge_flag = 1;
    b.edge_flag = q2->edge_flag;
    gl_render_triangle_clipped(c, q0, &a, &b, bit + 1);
  }
}

void gl_render_line(GLContext* c, GLVertexRecord* p1, GLVertexRecord* p2) {
  const int c1 = p1->clip_code, c2 = p2->clip_code;
  if ((c1 | c2) == 0) {
    if (c->render_mode == GL_SELECT) {
      const int32_t z[2] = {p1->raster.z, p2->raster.z};
      select_depths(c, z, 2);
    } else {
      draw_line(c, &p1->raster, &p2->raster, gl_raster_window(c));
    }
    return;
  }
  if ((c1 & c2) != 0) return;

  const FixedVec4& a = p1->clip;
  const FixedVec4& b = p2->clip;
  const sll d[3] = {sll_sub(b.x, a.x), sll_sub(b.y, a.y), sll_sub(b.z, a.z)};
  const sll dw = sll_sub(b.w, a.w);
  const sll at[3] = {a.x, a.y, a.z};
  sll tmin = 0, tmax = kSllOne;
  for (int plane = 0; plane < 6; ++plane) {
    const int axis = plane / 2;
    const bool low = (plane & 1) == 0;
    const sll den = low ? sll_add(d[axis], dw) : sll_add(sll_neg(d[axis]), dw);
    const sll num = low ? sll_sub(sll_neg(at[axis]), a.w) : sll_sub(at[axis], a.w);
    if (den > 0) {
      const sll t = sll_mul(num, sll_reciprocal(den));
      if (t > tmax) return;
      if (t > tmin) tmin = t;
    } else if (den < 0) {
      const sll t = sll_mul(num, sll_reciprocal(den));
      if (t < tmin) return;
      if (t < tmax) tmax = t;
    } else if (num > 0) {
      return;
    }
  }
  GLVertexRecord q1, q2;
  line_end(c, &q1, p1, p2, tmin, p1);
  line_end(c, &q2, p1, p2, tmax, p2);
  if (c->render_mode == GL_SELECT) {
    const int32_t z[2] = {q1.raster.z, q2.raster.z};
    select_depths(c, z, 2);
  } else {
    draw_line(c, &q1.raster, &q2.raster, gl_raster_window(c));
  }
}

void gl_render_point(GLContext* c, GLVertexRecord* p) {
  if (p->clip_code != 0) return;
  if (c->render_mode == GL_SELECT) {
    const uint32_t z = ~static_cast<uint32_t>(p->raster.z);
    gl_record_select_hit(c, z, z);
    return;
  }
  const ZRasterWindow w = gl_raster_window(c);
  zb_plot_point(c->zbuffer, &p->raster, &w);
}

void gl_fill_triangle(GLContext* c, GLVertexRecord* p0, GLVertexRecord* p1, GLVertexRecord* p2) {
  const ZRasterWindow w = gl_raster_window(c);
  const GLTextureRecord* texture = c->bound_texture;
  if (c->texturing_on && texture != nullptr && texture->levels[0].pixmap != nullptr) {
    draw_textured(c, p0, p1, p2, texture->levels[0].pixmap, w);
  } else if (c->shade_model == GL_SMOOTH) {
    zb_raster_triangle_smooth(c->zbuffer, &p0->raster, &p1->raster, &p2->raster, &w);
  } else {
    zb_raster_triangle_flat(c->zbuffer, &p0->raster, &p1->raster, &p2->raster, &w);
  }
}

void gl_stroke_triangle_edges(GLContext* c, GLVertexRecord* p0, GLVertexRecord* p1, GLVertexRecord* p2) {
  const ZRasterWindow w = gl_raster_window(c);
  if (p0->edge_flag) draw_line(c, &p0->raster, &p1->raster, w);
  if (p1->edge_flag) draw_line(c, &p1->raster, &p2->raster, w);
  if (p2->edge_flag) draw_line(c, &p2->raster, &p0->raster, w);
}

void gl_plot_triangle_vertices(GLContext* c, GLVertexRecord* p0, GLVertexRecord* p1, GLVertexRecord* p2) {
  const ZRasterWindow w = gl_raster_window(c);
  for (GLVertexRecord* p : {p0, p1, p2}) {
    if (p->edge_flag) zb_plot_point(c->zbuffer, &p->raster, &w);
  }
}

void gl_select_triangle(GLContext* c, GLVertexRecord* p0, GLVertexRecord* p1, GLVertexRecord* p2) {
  const int32_t z[3] = {p0->raster.z, p1->raster.z, p2->raster.z};
  select_depths(c, z, 3);
}
