#include "fixelgl/light.h"

#include "fixelgl/vertex.h"

void glopMaterial(GLContext*, GLParam*) {}
void glopColorMaterial(GLContext*, GLParam*) {}
void glopLight(GLContext*, GLParam*) {}
void glopLightModel(GLContext*, GLParam*) {}
void gl_set_light_enabled(GLContext*, int, int) {}
void gl_light_vertex(GLContext* c, GLVertexRecord* v) { v->colour = c->current_color; }
GLSpecularTable* gl_get_specular_table(GLContext*, int, sll) { return nullptr; }
void gl_fill_specular_table(GLSpecularTable*, sll) {}
