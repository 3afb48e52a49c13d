// The capability switch and the small polygon-state operations.
#pragma once

struct GLContext;
union GLParam;

void glopEnableDisable(GLContext* c, GLParam* p);
void glopShadeModel(GLContext* c, GLParam* p);
void glopCullFace(GLContext* c, GLParam* p);
void glopFrontFace(GLContext* c, GLParam* p);
void glopPolygonMode(GLContext* c, GLParam* p);
void glopHint(GLContext* c, GLParam* p);
void glopPolygonOffset(GLContext* c, GLParam* p);
