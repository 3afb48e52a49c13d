/*
 * Carries each operation from the API call to its effect. Three tables indexed by operation number
 * give its length in cells, its handler and its print format, so their rows must stay in the order
 * of GLOpCode. gl_submit_op works on the current context, whose flags decide whether an operation
 * is run, recorded in a list or printed.
 */
#include "fixelgl/op_table.h"

#include "fixelgl/arrays.h"
#include "fixelgl/clear.h"
#include "fixelgl/light.h"
#include "fixelgl/list.h"
#include "fixelgl/matrix.h"
#include "fixelgl/misc.h"
#include "fixelgl/select.h"
#include "fixelgl/texture.h"
#include "fixelgl/vertex.h"

// An entry is one more than the operation's arguments: glRotate has four, so entry 14 is 5, and a
// matrix load is 1 + 16 = 17.
const int theOpCellCounts[kOpCount] = {
    8, 5, 2, 4, 2, 5, 1, 3, 2, 17, 1, 17, 1, 1, 5, 4, 4, 5, 7, 7, 7, 3, 7, 6, 2, 5,
    2, 1, 2, 1, 2, 10, 3, 8, 8, 3, 2, 2, 2, 3, 2, 3, 1, 2, 2, 2, 2, 5, 5, 4, 5, 3,
};

// A row left out would shift the later handlers onto wrong numbers and leave a null at the end,
// which gl_run_op would silently skip.
const GLOpHandler theOpHandlers[kOpCount] = {
    glopColor,
    glopTexCoord,
    glopEdgeFlag,
    glopNormal,
    glopBegin,
    glopVertex,
    glopEnd,
    glopEnableDisable,
    glopMatrixMode,
    glopLoadMatrix,
    glopLoadIdentity,
    glopMultMatrix,
    glopPushMatrix,
    glopPopMatrix,
    glopRotate,
    glopTranslate,
    glopScale,
    glopViewport,
    glopFrustum,
    glopOrtho,
    glopMaterial,
    glopColorMaterial,
    glopLight,
    glopLightModel,
    glopClear,
    glopClearColor,
    glopClearDepth,
    glopInitNames,
    glopPushName,
    glopPopName,
    glopLoadName,
    glopTexImage2D,
    glopBindTexture,
    glopTexEnv,
    glopTexParameter,
    glopPixelStore,
    glopShadeModel,
    glopCullFace,
    glopFrontFace,
    glopPolygonMode,
    glopCallList,
    glopHint,
    glopEndList,
    glopNextBuffer,
    glopArrayElement,
    glopEnableClientState,
    glopDisableClientState,
    glopVertexPointer,
    glopColorPointer,
    glopNormalPointer,
    glopTexCoordPointer,
    glopPolygonOffset,
};

// Each conversion stands for one argument cell in order; the matrix operations have none, so their
// 16 values are not printed.
const char* const theOpNames[kOpCount] = {
    "glColor \"%f %f %f %f %d %d %d\"",
    "glTexCoord \"%f %f %f %f\"",
    "glEdgeFlag \"%d\"",
    "glNormal \"%f %f %f\"",
    "glBegin \"%C\"",
    "glVertex \"%f %f %f %f\"",
    "glEnd \"\"",
    "glEnableDisable \"%C %d\"",
    "glMatrixMode \"%C\"",
    "glLoadMatrix \"\"",
    "glLoadIdentity \"\"",
    "glMultMatrix \"\"",
    "glPushMatrix \"\"",
    "glPopMatrix \"\"",
    "glRotate \"%f %f %f %f\"",
    "glTranslate \"%f %f %f\"",
    "glScale \"%f %f %f\"",
    "glViewport \"%d %d %d %d\"",
    "glFrustum \"%f %f %f %f %f %f\"",
    "glOrtho \"%f %f %f %f %f %f\"",
    "glMaterial \"%C %C %f %f %f %f\"",
    "glColorMaterial \"%C %C\"",
    "glLight \"%C %C %f %f %f %f\"",
    "glLightModel \"%C %f %f %f %f\"",
    "glClear \"%d\"",
    "glClearColor \"%f %f %f %f\"",
    "glClearDepth \"%f\"",
    "glInitNames \"\"",
    "glPushName \"%d\"",
    "glPopName \"\"",
    "glLoadName \"%d\"",
    "glTexImage2D \"%d %d %d %d %d %d %d %d %d\"",
    "glBindTexture \"%C %d\"",
    "glTexEnv \"%C %C %C %f %f %f %f\"",
    "glTexParameter \"%C %C %C %f %f %f %f\"",
    "glPixelStore \"%C %C\"",
    "glShadeModel \"%C\"",
    "glCullFace \"%C\"",
    "glFrontFace \"%C\"",
    "glPolygonMode \"%C %C\"",
    "glCallList \"%d\"",
    "glHint \"%C %C\"",
    "glEndList \"\"",
    "glNextBuffer \"%p\"",
    "glArrayElement \"%d\"",
    "glEnableClientState \"%C\"",
    "glDisableClientState \"%C\"",
    "glVertexPointer \"%d %C %d %p\"",
    "glColorPointer \"%d %C %d %p\"",
    "glNormalPointer \"%C %d %p\"",
    "glTexCoordPointer \"%d %C %d %p\"",
    "glPolygonOffset \"%f %f\"",
};

// Needs a current context. The handler runs first, so a change it makes to compile_flag or
// op_printing_on already counts for this same operation.
void gl_submit_op(GLParam* p) {
  GLContext* c = theGLContext;
  if (c->execute_while_compiling) gl_run_op(c, p);
  if (c->compile_flag) gl_append_op_to_list(c, p);
  if (c->op_printing_on) gl_dump_op(stderr, p);
}

// Walks the format and the cells side by side, starting after the operation number. Cells 7, 2929,
// 1 print as glEnableDisable "2929 1".
void gl_dump_op(FILE* f, GLParam* p) {
  const char* s = theOpNames[p[0].i];
  GLParam* cell = p + 1;
  while (*s != '\0') {
    if (s[0] == '%' && s[1] != '\0') {
      // Only %f reads the fixed-point member, converted to double for printf; other letters, %C
      // included, print the integer member in decimal.
      if (s[1] == 'f')
        std::fprintf(f, "%g", sll_to_double(cell->f));
      else
        std::fprintf(f, "%d", cell->i);
      // Any conversion uses up a cell, so a format with more conversions than arguments would read
      // past the operation.
      ++cell;
      s += 2;
    } else {
      // The name, blanks and quotes pass through unchanged, as would a lone percent sign at the
      // end.
      std::fputc(*s, f);
      ++s;
    }
  }
  std::fputc('\n', f);
}

void gl_set_op_printing(int flag) { theGLContext->op_printing_on = flag; }
