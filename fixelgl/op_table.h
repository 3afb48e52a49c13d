// The operation table: every state-changing call becomes an operation, a
// short run of GLParam cells whose first cell holds the operation's number.
// gl_submit_op executes it, appends it to the list being compiled, or both.
#pragma once

#include <cstdio>

#include "fixelgl/context.h"

using GLOpHandler = void (*)(GLContext*, GLParam*);

enum GLOpCode {
  kOpColor = 0,
  kOpTexCoord = 1,
  kOpEdgeFlag = 2,
  kOpNormal = 3,
  kOpBegin = 4,
  kOpVertex = 5,
  kOpEnd = 6,
  kOpEnableDisable = 7,
  kOpMatrixMode = 8,
  kOpLoadMatrix = 9,
  kOpLoadIdentity = 10,
  kOpMultMatrix = 11,
  kOpPushMatrix = 12,
  kOpPopMatrix = 13,
  kOpRotate = 14,
  kOpTranslate = 15,
  kOpScale = 16,
  kOpViewport = 17,
  kOpFrustum = 18,
  kOpOrtho = 19,
  kOpMaterial = 20,
  kOpColorMaterial = 21,
  kOpLight = 22,
  kOpLightModel = 23,
  kOpClear = 24,
  kOpClearColor = 25,
  kOpClearDepth = 26,
  kOpInitNames = 27,
  kOpPushName = 28,
  kOpPopName = 29,
  kOpLoadName = 30,
  kOpTexImage2D = 31,
  kOpBindTexture = 32,
  kOpTexEnv = 33,
  kOpTexParameter = 34,
  kOpPixelStore = 35,
  kOpShadeModel = 36,
  kOpCullFace = 37,
  kOpFrontFace = 38,
  kOpPolygonMode = 39,
  kOpCallList = 40,
  kOpHint = 41,
  kOpEndList = 42,
  kOpNextBuffer = 43,
  kOpArrayElement = 44,
  kOpEnableClientState = 45,
  kOpDisableClientState = 46,
  kOpVertexPointer = 47,
  kOpColorPointer = 48,
  kOpNormalPointer = 49,
  kOpTexCoordPointer = 50,
  kOpPolygonOffset = 51,
  kOpCount = 52,
};

// Cells per operation, the operation cell included.
extern const int theOpCellCounts[kOpCount];
// Handlers (none is null).
extern const GLOpHandler theOpHandlers[kOpCount];
// Name, a blank, and the print format in double quotes.
extern const char* const theOpNames[kOpCount];

// Runs the handler of operation p[0], when it has one.
inline void gl_run_op(GLContext* c, GLParam* p) {
  const GLOpHandler h = theOpHandlers[p[0].i];
  if (h != nullptr) h(c, p);
}

void gl_submit_op(GLParam* p);
void gl_dump_op(FILE* f, GLParam* p);
void gl_set_op_printing(int flag);
