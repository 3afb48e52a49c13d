// The clear operations: depth buffer to 0, colour buffer to the clear colour.
#pragma once

struct GLContext;
union GLParam;

void glopClear(GLContext* c, GLParam* p);
void glopClearColor(GLContext* c, GLParam* p);
void glopClearDepth(GLContext* c, GLParam* p);
