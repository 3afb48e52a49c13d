// Display lists: chains of fixed-size chunks of operation cells, recorded by
// glNewList/glEndList and replayed by the CallList operation.
#pragma once

#include "fixelgl/context.h"

constexpr int kListChunkCells = 512;
// Cells 510 and 511 of a chunk stay free for the NextBuffer link.
constexpr int kListChunkUsable = 510;
// Deepest nesting of CallList; deeper calls are ignored.
constexpr int kMaxCallListDepth = 64;

struct GLListChunk {
  GLParam cells[kListChunkCells];
  GLListChunk* next;
};

struct GLDisplayList {
  GLListChunk* first;
};

void gl_append_op_to_list(GLContext* c, GLParam* p);

void glopCallList(GLContext* c, GLParam* p);
void glopEndList(GLContext* c, GLParam* p);
void glopNextBuffer(GLContext* c, GLParam* p);
