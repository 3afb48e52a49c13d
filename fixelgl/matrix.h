// The modelview, projection and texture matrix stacks and the viewport. Every
// transformation multiplies the new matrix on the right of the selected top.
#pragma once

struct GLContext;
union GLParam;
struct FixedMatrix4;

void glopMatrixMode(GLContext* c, GLParam* p);
void glopLoadMatrix(GLContext* c, GLParam* p);
void glopLoadIdentity(GLContext* c, GLParam* p);
void glopMultMatrix(GLContext* c, GLParam* p);
void glopPushMatrix(GLContext* c, GLParam* p);
void glopPopMatrix(GLContext* c, GLParam* p);
void glopRotate(GLContext* c, GLParam* p);
void glopTranslate(GLContext* c, GLParam* p);
void glopScale(GLContext* c, GLParam* p);
void glopViewport(GLContext* c, GLParam* p);
void glopFrustum(GLContext* c, GLParam* p);
void glopOrtho(GLContext* c, GLParam* p);

// Prints m column by column to standard error.
void gl_dump_matrix(const FixedMatrix4* m);
