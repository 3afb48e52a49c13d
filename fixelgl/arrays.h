// Client vertex arrays: the pointer operations, the enable bits and the
// ArrayElement operation that reads one element of each enabled array.
#pragma once

struct GLContext;
union GLParam;

void glopArrayElement(GLContext* c, GLParam* p);
void glopEnableClientState(GLContext* c, GLParam* p);
void glopDisableClientState(GLContext* c, GLParam* p);
void glopVertexPointer(GLContext* c, GLParam* p);
void glopColorPointer(GLContext* c, GLParam* p);
void glopNormalPointer(GLContext* c, GLParam* p);
void glopTexCoordPointer(GLContext* c, GLParam* p);
