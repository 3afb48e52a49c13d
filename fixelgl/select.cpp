#include "fixelgl/select.h"

void gl_record_select_hit(GLContext*, unsigned, unsigned) {}

void glopInitNames(GLContext*, GLParam*) {}
void glopPushName(GLContext*, GLParam*) {}
void glopPopName(GLContext*, GLParam*) {}
void glopLoadName(GLContext*, GLParam*) {}
