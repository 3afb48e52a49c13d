// Lighting: the material, light and light-model operations, the enabled-light
// list and the per-vertex lighting of the vertex pipeline. Specular powers
// come from tables of 1,025 precomputed values, at most eight per context,
// the least recently used one refilled for a new shininess.
#pragma once

#include <cstdint>

#include "fixelgl/context.h"

constexpr int kSpecularTableSize = 1025;
constexpr int kMaxSpecularTables = 8;

struct GLSpecularTable {
  int32_t key;       // the material's specular-table key the values are for
  int32_t last_use;  // specular_use_counter when last returned
  sll values[kSpecularTableSize];  // values[i] = (i * step) ^ shininess, step just below 1/1024
  GLSpecularTable* next;
};

void glopMaterial(GLContext* c, GLParam* p);
void glopColorMaterial(GLContext* c, GLParam* p);
void glopLight(GLContext* c, GLParam* p);
void glopLightModel(GLContext* c, GLParam* p);

// Enables or disables light i (0..15) in the enabled-light list.
void gl_set_light_enabled(GLContext* c, int i, int enable);

// Writes v's colour from its eye-space normal and eye coordinates.
void gl_light_vertex(GLContext* c, GLVertexRecord* v);

// Finds the table for key, or builds it (reusing the least recently used one
// when eight exist).
GLSpecularTable* gl_get_specular_table(GLContext* c, int key, sll shininess);
void gl_fill_specular_table(GLSpecularTable* t, sll shininess);
