#include "fixelgl/list.h"

#include <gtest/gtest.h>

#include "fixelgl/gl.h"
#include "fixelgl/op_table.h"
#include "memory/upper_memory.h"
#include "fixelgl/support/renderer_fixture.h"

namespace {

using ListTest = RendererTest;

sll translation_x() { return theGLContext->matrix_stack_ptr[kMatrixModelview]->m[0][3]; }

TEST_F(ListTest, GenListsHandsOutRunsOfFreeSlotsButNeverSlotZero) {
  EXPECT_EQ(glGenLists(1), 1);
  EXPECT_EQ(glGenLists(1), 2);
  EXPECT_EQ(glGenLists(0), 0);
  EXPECT_EQ(glGenLists(-3), 0);
  EXPECT_EQ(glIsList(0), 0);
  EXPECT_EQ(glIsList(3), 0);
  glDeleteLists(1, 1);  // slots 2 used, 1 free
  EXPECT_EQ(glGenLists(2), 3);
  EXPECT_EQ(glGenLists(1), 1);
  EXPECT_EQ(glIsList(4), 1);
  EXPECT_EQ(glGenLists(1024), 0);  // no run that long
  EXPECT_EQ(glGenLists(1019), 5);  // exactly the rest
  EXPECT_EQ(glGenLists(1), 0);
  // A fresh list holds only the end operation.
  EXPECT_EQ(context()->list_slots[5]->first->cells[0].i, kOpEndList);
}

TEST_F(ListTest, CompileRecordsWithoutExecutingAndCallReplays) {
  glNewList(7, GL_COMPILE);
  EXPECT_EQ(context()->compile_flag, 1);
  EXPECT_EQ(context()->execute_while_compiling, 0);
  glTranslatef(1, 0, 0);
  glClearColor(1, 0, 0, 0);
  glEndList();
  EXPECT_EQ(context()->compile_flag, 0);
  EXPECT_EQ(context()->execute_while_compiling, 1);
  EXPECT_EQ(translation_x(), 0);
  EXPECT_EQ(context()->clear_color.x, 0);

  glCallList(7);
  EXPECT_EQ(translation_x(), sll_from_int(1));
  EXPECT_EQ(context()->clear_color.x, kSllOne);
  glCallList(7);
  EXPECT_EQ(translation_x(), sll_from_int(2));

  const GLParam* cells = context()->list_slots[7]->first->cells;
  EXPECT_EQ(cells[0].i, kOpTranslate);
  EXPECT_EQ(cells[4].i, kOpClearColor);
  EXPECT_EQ(cells[9].i, kOpEndList);
}

TEST_F(ListTest, CompileAndExecuteTakesEffectAtOnceAndAgainAtEachCall) {
  glNewList(3, GL_COMPILE_AND_EXECUTE);
  glTranslatef(1, 0, 0);
  glEndList();
  EXPECT_EQ(translation_x(), sll_from_int(1));
  glCallList(3);
  EXPECT_EQ(translation_x(), sll_from_int(2));
}

TEST_F(ListTest, ListsCallOtherListsAndTheReplayIgnoresCompileState) {
  glNewList(1, GL_COMPILE);
  glTranslatef(1, 0, 0);
  glEndList();
  glNewList(2, GL_COMPILE);
  glCallList(1);
  glCallList(1);
  glEndList();
  // Calling 2 while compiling 4 with GL_COMPILE: the call is recorded only.
  glNewList(4, GL_COMPILE);
  glCallList(2);
  glEndList();
  EXPECT_EQ(translation_x(), 0);
  glCallList(4);
  EXPECT_EQ(translation_x(), sll_from_int(2));
}

TEST_F(ListTest, ALongListContinuesInLinkedChunks) {
  glNewList(9, GL_COMPILE);
  for (int i = 0; i < 102; ++i) glTexCoord4f(static_cast<float>(i), 0, 0, 1);  // 5 cells each: 0 to 509
  EXPECT_EQ(context()->list_index, 510);
  const GLListChunk* first = context()->list_chunk;
  EXPECT_EQ(first->next, nullptr);
  glTexCoord4f(102, 0, 0, 1);  // the 103rd
  const GLListChunk* second = context()->list_chunk;
  ASSERT_NE(second, first);
  EXPECT_EQ(first->next, second);
  EXPECT_EQ(first->cells[510].i, kOpNextBuffer);
  EXPECT_EQ(first->cells[511].p, second);
  EXPECT_EQ(context()->list_index, 5);
  for (int i = 0; i < 300; ++i) glTranslatef(1, 0, 0);  // 4 cells each: into a fourth chunk
  glEndList();
  EXPECT_NE(second->next, nullptr);
  EXPECT_NE(second->next->next, nullptr);
  glCallList(9);
  EXPECT_EQ(translation_x(), sll_from_int(300));
  EXPECT_EQ(context()->current_texture_coord.x, sll_from_int(102));
  EXPECT_EQ(GetUpperSize(const_cast<GLListChunk*>(second)), 5 * 1024);  // one block run per chunk
}

TEST_F(ListTest, TheEndOperationStartsANewChunkWhenTheFirstIsFull) {
  glNewList(5, GL_COMPILE);
  for (int i = 0; i < 102; ++i) glClearColor(1, 0, 0, 0);
  ASSERT_EQ(context()->list_index, 510);
  glEndList();
  const GLListChunk* first = context()->list_slots[5]->first;
  ASSERT_NE(first->next, nullptr);
  EXPECT_EQ(first->cells[510].i, kOpNextBuffer);
  EXPECT_EQ(first->next->cells[0].i, kOpEndList);
  glCallList(5);
  EXPECT_EQ(context()->clear_color.x, kSllOne);
}

TEST_F(ListTest, NewListOnAFilledSlotReplacesTheOldList) {
  glNewList(6, GL_COMPILE);
  for (int i = 0; i < 400; ++i) glTranslatef(1, 0, 0);  // 127 a chunk: four chunks
  glEndList();
  const uint32_t used = blocks_in_use();
  glNewList(6, GL_COMPILE);
  glScalef(2, 2, 2);
  glEndList();
  // Four chunks of 5 blocks given back, one taken.
  EXPECT_EQ(blocks_in_use(), used - 3 * 5);
  EXPECT_EQ(glIsList(6), 1);
  glTranslatef(1, 0, 0);
  glCallList(6);
  EXPECT_EQ(translation_x(), sll_from_int(1));
  EXPECT_EQ(context()->matrix_stack_ptr[0]->m[0][0], sll_from_int(2));
}

TEST_F(ListTest, DeleteListsEmptiesFilledSlotsAndSkipsEmptyOnes) {
  EXPECT_EQ(glGenLists(3), 1);
  const uint32_t used = blocks_in_use();
  glDeleteLists(0, 10);
  for (unsigned i = 0; i < 10; ++i) EXPECT_EQ(glIsList(i), 0) << i;
  EXPECT_LT(blocks_in_use(), used);
  glDeleteLists(0, 10);  // all empty now: nothing happens
  glCallList(2);         // an empty slot: nothing happens
}

// A list number outside the 1024 slots is refused: nothing is recorded or
// allocated, GL_COMPILE's operations do not run (GL_COMPILE_AND_EXECUTE's
// do), and the glEndList that follows only ends the refused list.
TEST_F(ListTest, NewListOutsideTheSlotsIsRefusedAndItsEndListDoesNothing) {
  const uint32_t used = blocks_in_use();
  for (unsigned list : {1024u, 5000u, 0xFFFFFFFFu}) {
    glNewList(list, GL_COMPILE);
    EXPECT_EQ(context()->compile_flag, 0) << list;
    glTranslatef(1, 0, 0);
    glEndList();
    EXPECT_EQ(translation_x(), 0) << list;
    EXPECT_EQ(context()->compile_flag, 0) << list;
    EXPECT_EQ(context()->execute_while_compiling, 1) << list;
    EXPECT_EQ(glIsList(list), 0) << list;
  }
  glNewList(1024, GL_COMPILE_AND_EXECUTE);
  glTranslatef(1, 0, 0);
  glEndList();
  EXPECT_EQ(translation_x(), sll_from_int(1));
  EXPECT_EQ(blocks_in_use(), used);
  glTranslatef(1, 0, 0);  // back to plain execution
  EXPECT_EQ(translation_x(), sll_from_int(2));
  // Lists work as before afterwards, and a stray glEndList still stops.
  glNewList(3, GL_COMPILE);
  glTranslatef(1, 0, 0);
  glEndList();
  glCallList(3);
  EXPECT_EQ(translation_x(), sll_from_int(3));
  EXPECT_DEATH(glEndList(), "void glEndList\\(\\): Assertion `c->compile_flag == 1' failed");
}

TEST_F(ListTest, ListNumbersOutsideTheSlotsAreIgnored) {
  const uint32_t used = blocks_in_use();
  EXPECT_EQ(glIsList(1024), 0);
  EXPECT_EQ(glIsList(0xFFFFFFFFu), 0);
  glCallList(5000);
  glDeleteLists(1020, 100);
  glDeleteLists(-5, 3);
  EXPECT_EQ(blocks_in_use(), used);
  // A recorded call with a bad number is skipped at replay as well.
  GLParam p[2] = {};
  p[0].i = kOpCallList;
  p[1].u = 70000;
  glopCallList(context(), p);
}

TEST_F(ListTest, SelfCallingListStopsAtTheNestingBound) {
  glNewList(1, GL_COMPILE);
  glTranslatef(1, 0, 0);
  glCallList(1);
  glEndList();
  glCallList(1);
  EXPECT_EQ(translation_x(), sll_from_int(kMaxCallListDepth));
  glCallList(1);  // the depth count is back to 0 after the first call
  EXPECT_EQ(translation_x(), sll_from_int(2 * kMaxCallListDepth));
}

// The list being compiled is unfinished: its chunk holds zero cells after the
// last operation. Calling it (directly or through another list) while it is
// compiled with GL_COMPILE_AND_EXECUTE is ignored, and deleting it is refused,
// so its chunks are never walked past their end nor freed while written.
TEST_F(ListTest, TheListBeingCompiledIsNeitherReplayedNorDeleted) {
  glNewList(2, GL_COMPILE);
  glCallList(1);
  glEndList();
  glNewList(1, GL_COMPILE_AND_EXECUTE);
  glTranslatef(1, 0, 0);
  glCallList(1);
  glCallList(2);
  glDeleteLists(0, 5);
  glTranslatef(1, 0, 0);
  glEndList();
  EXPECT_EQ(translation_x(), sll_from_int(2));
  EXPECT_EQ(context()->current_color.x, kSllOne);  // no zero cell ran as a colour
  EXPECT_EQ(glIsList(1), 1);
  EXPECT_EQ(glIsList(2), 0);  // deleted: it was not being compiled
  const GLParam* cells = context()->list_slots[1]->first->cells;
  EXPECT_EQ(cells[0].i, kOpTranslate);
  EXPECT_EQ(cells[4].i, kOpCallList);
  EXPECT_EQ(cells[6].i, kOpCallList);
  EXPECT_EQ(cells[8].i, kOpTranslate);
  EXPECT_EQ(cells[12].i, kOpEndList);
  glDeleteLists(1, 1);  // ended: now it can be deleted
  EXPECT_EQ(glIsList(1), 0);
}

TEST_F(ListTest, PrintingAppliesToSubmissionNotToReplay) {
  glNewList(1, GL_COMPILE);
  glTranslatef(1, 0, 0);
  glEndList();
  gl_set_op_printing(1);
  const std::string err = stderr_of([] { glCallList(1); });
  gl_set_op_printing(0);
  EXPECT_EQ(err, "glCallList \"1\"\n");
}

TEST_F(ListTest, CompileStateAssertions) {
  EXPECT_DEATH(glNewList(1, GL_RENDER),
               "void glNewList\\(unsigned int, int\\): Assertion `mode == GL_COMPILE \\|\\| mode == "
               "GL_COMPILE_AND_EXECUTE' failed");
  EXPECT_DEATH(glEndList(), "void glEndList\\(\\): Assertion `c->compile_flag == 1' failed");
  glNewList(1, GL_COMPILE);
  EXPECT_DEATH(glNewList(2, GL_COMPILE), "Assertion `c->compile_flag == 0' failed");
  glEndList();
}

}  // namespace
