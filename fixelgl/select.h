// Selection: in GL_SELECT mode nothing is drawn; every primitive that
// survives clipping widens the open hit record (names, smallest and largest
// depth) in the caller's buffer. The name-stack operations close the open hit.
#pragma once

#include "fixelgl/context.h"

// Records a hit with the depth range zmin..zmax (compared as unsigned). The
// clipper passes (~zmax, ~zmin) of a triangle's or line's raster depths, a
// point passes (~z, ~z), so a record holds its smaller value first.
void gl_record_select_hit(GLContext* c, unsigned zmin, unsigned zmax);

void glopInitNames(GLContext* c, GLParam* p);
void glopPushName(GLContext* c, GLParam* p);
void glopPopName(GLContext* c, GLParam* p);
void glopLoadName(GLContext* c, GLParam* p);
