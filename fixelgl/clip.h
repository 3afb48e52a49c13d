// Clipping and primitive assembly: triangles, lines and points from the
// vertex pipeline are clipped against the view volume in clip coordinates,
// face-tested and culled, and handed to the rasteriser or the selection
// recorder.
//
// Uses from the vertex pipeline gl_project_vertex_to_window and
// gl_raster_colour_from_sll (fixelgl/vertex.h), and gl_record_select_hit
// (fixelgl/select.h).
// For the vertex pipeline: GL_POINTS can draw its point with gl_render_point
// (clip code test, selection hit (~z, ~z), plot inside the write window), and
// gl_clip_code gives a vertex's clip code by the rule the clipper uses.
#pragma once

#include "fixelgl/raster.h"
#include "fixelgl/vector_math.h"

struct GLContext;
struct GLVertexRecord;

void gl_render_triangle(GLContext* c, GLVertexRecord* p0, GLVertexRecord* p1, GLVertexRecord* p2);
// bit: the first plane (0 to 6) to try.
void gl_render_triangle_clipped(GLContext* c, GLVertexRecord* p0, GLVertexRecord* p1, GLVertexRecord* p2, int bit);
void gl_render_line(GLContext* c, GLVertexRecord* p1, GLVertexRecord* p2);
void gl_render_point(GLContext* c, GLVertexRecord* p);

// The triangle routines that front_triangle_drawer and back_triangle_drawer
// point to.
void gl_fill_triangle(GLContext* c, GLVertexRecord* p0, GLVertexRecord* p1, GLVertexRecord* p2);
void gl_stroke_triangle_edges(GLContext* c, GLVertexRecord* p0, GLVertexRecord* p1, GLVertexRecord* p2);
void gl_plot_triangle_vertices(GLContext* c, GLVertexRecord* p0, GLVertexRecord* p1, GLVertexRecord* p2);
void gl_select_triangle(GLContext* c, GLVertexRecord* p0, GLVertexRecord* p1, GLVertexRecord* p2);

// Clip-plane routines: the point where edge a to b meets the plane goes to
// out; returns its parameter t along the edge.
using GLClipPlaneProc = sll (*)(FixedVec4* out, const FixedVec4* a, const FixedVec4* b);
sll gl_clip_at_xmin(FixedVec4* out, const FixedVec4* a, const FixedVec4* b);
sll gl_clip_at_xmax(FixedVec4* out, const FixedVec4* a, const FixedVec4* b);
sll gl_clip_at_ymin(FixedVec4* out, const FixedVec4* a, const FixedVec4* b);
sll gl_clip_at_ymax(FixedVec4* out, const FixedVec4* a, const FixedVec4* b);
sll gl_clip_at_zmin(FixedVec4* out, const FixedVec4* a, const FixedVec4* b);
sll gl_clip_at_zmax(FixedVec4* out, const FixedVec4* a, const FixedVec4* b);
// In the order of the clip code bits.
extern const GLClipPlaneProc gl_clip_plane_procs[6];

// Clip code of clip coordinates: 1 x < -W, 2 x > W, 4 y < -W, 8 y > W,
// 16 z < -W, 32 z > W, with W = w * (1 + 42,949 / 2^32).
int gl_clip_code(const FixedVec4* clip);

// The pixels the viewport covers in raster coordinates, met with the buffer:
// the rasteriser writes nothing outside it.
ZRasterWindow gl_raster_window(GLContext* c);
