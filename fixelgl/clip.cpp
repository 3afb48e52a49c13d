#include "fixelgl/clip.h"

#include "fixelgl/context.h"
#include "fixelgl/vertex.h"

void gl_render_triangle(GLContext*, GLVertexRecord*, GLVertexRecord*, GLVertexRecord*) {}
void gl_render_triangle_clipped(GLContext*, GLVertexRecord*, GLVertexRecord*, GLVertexRecord*, int) {}
void gl_render_line(GLContext*, GLVertexRecord*, GLVertexRecord*) {}
void gl_render_point(GLContext*, GLVertexRecord*) {}
void gl_fill_triangle(GLContext*, GLVertexRecord*, GLVertexRecord*, GLVertexRecord*) {}
void gl_stroke_triangle_edges(GLContext*, GLVertexRecord*, GLVertexRecord*, GLVertexRecord*) {}
void gl_plot_triangle_vertices(GLContext*, GLVertexRecord*, GLVertexRecord*, GLVertexRecord*) {}
void gl_select_triangle(GLContext*, GLVertexRecord*, GLVertexRecord*, GLVertexRecord*) {}
sll gl_clip_at_xmin(FixedVec4*, const FixedVec4*, const FixedVec4*) { return 0; }
sll gl_clip_at_xmax(FixedVec4*, const FixedVec4*, const FixedVec4*) { return 0; }
sll gl_clip_at_ymin(FixedVec4*, const FixedVec4*, const FixedVec4*) { return 0; }
sll gl_clip_at_ymax(FixedVec4*, const FixedVec4*, const FixedVec4*) { return 0; }
sll gl_clip_at_zmin(FixedVec4*, const FixedVec4*, const FixedVec4*) { return 0; }
sll gl_clip_at_zmax(FixedVec4*, const FixedVec4*, const FixedVec4*) { return 0; }
const GLClipPlaneProc gl_clip_plane_procs[6] = {gl_clip_at_xmin, gl_clip_at_xmax, gl_clip_at_ymin,
                                                gl_clip_at_ymax, gl_clip_at_zmin, gl_clip_at_zmax};
int gl_clip_code(const FixedVec4*) { return 0; }
ZRasterWindow gl_raster_window(GLContext* c) { return zb_write_window(c->zbuffer, nullptr); }
