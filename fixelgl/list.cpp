/*
 * Records operations as cells in chained chunks and plays them back. glNewList points the
 * context's list_chunk and list_index at an empty list, gl_append_op_to_list writes there and
 * moves on, and glEndList closes the list with an end operation. glopCallList walks the cells by
 * the same size table that the append used, following link operations from chunk to chunk. The
 * compile flag and theCompilingList change together, so a list under construction can be told from
 * a finished one.
 */
#include "fixelgl/list.h"

#include <algorithm>

#include "fixelgl/memory.h"
#include "fixelgl/op_table.h"
#include "platform/engine_assert.h"

namespace {

// Shared by nested glopCallList runs, so a list that calls itself stops at the limit instead of
// exhausting the stack.
int theCallListDepth = 0;
// The slot being compiled while compile_flag is set. Its chunks are still
// being written, so it is neither replayed nor deleted until glEndList.
int theCompilingList = -1;

// The context whose glNewList was refused for a number outside the slots:
// until its glEndList nothing is recorded, and with GL_COMPILE nothing runs.
const GLContext* theRefusedListContext = nullptr;

bool is_compiling(const GLContext* c, int64_t list) { return c->compile_flag != 0 && list == theCompilingList; }

// The 64-bit parameter keeps an unsigned 0xFFFFFFFF as a large number, not -1, and lets negative
// ints be refused by the same test.
bool valid_list_number(int64_t list) { return list >= 0 && list < kListSlots; }

GLListChunk* new_chunk() {
  return static_cast<GLListChunk*>(gl_alloc_zeroed_required(sizeof(GLListChunk), "a display-list chunk"));
}

// A list holding only the end operation.
GLDisplayList* new_list() {
  auto* l = static_cast<GLDisplayList*>(gl_alloc_zeroed_required(sizeof(GLDisplayList), "a display list"));
  GLListChunk* chunk = new_chunk();
  // Makes a fresh list playable at once. The first recorded operation overwrites it, as recording
  // starts at cell 0.
  chunk->cells[0].i = kOpEndList;
  l->first = chunk;
  return l;
}

void free_list(GLDisplayList* l) {
  GLListChunk* chunk = l->first;
  while (chunk != nullptr) {
    GLListChunk* next = chunk->next;
    gl_free_block(chunk);
    chunk = next;
  }
  gl_free_block(l);
}

void free_slot(GLContext* c, int list) {
  if (c->list_slots[list] == nullptr) return;
  free_list(c->list_slots[list]);
  c->list_slots[list] = nullptr;
}

}  // namespace

// An operation is never split. At index 508 one of 5 cells would pass 510, so the link takes cells
// 508 and 509 and the operation starts the new chunk.
void gl_append_op_to_list(GLContext* c, GLParam* p) {
  const int n = theOpCellCounts[p[0].i];
  if (c->list_index + n > kListChunkUsable) {
    GLListChunk* chunk = new_chunk();
    GLParam* link = &c->list_chunk->cells[c->list_index];
    // The chunk is linked twice: next serves free_list, the link operation serves playback.
    c->list_chunk->next = chunk;
    link[0].i = kOpNextBuffer;
    link[1].p = chunk;
    c->list_chunk = chunk;
    c->list_index = 0;
  }
  GLParam* dst = &c->list_chunk->cells[c->list_index];
  for (int i = 0; i < n; ++i) dst[i] = p[i];
  c->list_index += n;
}

void glNewList(unsigned int list, int mode) {
  GLContext* c = theGLContext;
  ENGINE_ASSERT(mode == GL_COMPILE || mode == GL_COMPILE_AND_EXECUTE);
  ENGINE_ASSERT(c->compile_flag == 0);
  theRefusedListContext = nullptr;
  if (!valid_list_number(list)) {
    // Refused: the operations up to glEndList go into no list, and run only
    // when the caller asked for them to run.
    c->execute_while_compiling = mode == GL_COMPILE_AND_EXECUTE ? 1 : 0;
    theRefusedListContext = c;
    return;
  }
  free_slot(c, static_cast<int>(list));
  GLDisplayList* l = new_list();
  c->list_slots[list] = l;
  c->execute_while_compiling = mode == GL_COMPILE_AND_EXECUTE ? 1 : 0;
  c->list_chunk = l->first;
  c->list_index = 0;
  c->compile_flag = 1;
  theCompilingList = static_cast<int>(list);
}

void glEndList() {
  GLContext* c = theGLContext;
  // Tested first, because a refused list leaves compile_flag at 0 and would fail the assertion
  // below.
  if (theRefusedListContext == c && c->compile_flag == 0) {
    c->execute_while_compiling = 1;
    theRefusedListContext = nullptr;
    return;
  }
  ENGINE_ASSERT(c->compile_flag == 1);
  GLParam end[1] = {};
  end[0].i = kOpEndList;
  // Goes through the normal append, so the end operation may itself open a new chunk.
  gl_append_op_to_list(c, end);
  c->execute_while_compiling = 1;
  c->compile_flag = 0;
  theCompilingList = -1;
}

int glGenLists(int range) {
  GLContext* c = theGLContext;
  if (range <= 0) return 0;
  // Slot 0 is never handed out: 0 is the failure result.
  int free_run = 0;
  for (int i = 1; i < kListSlots; ++i) {
    if (c->list_slots[i] != nullptr) {
      free_run = 0;
      continue;
    }
    if (++free_run == range) {
      // First fit: for a range of 3 with slot 3 taken and 4 to 6 free, the run completes at i = 6
      // and first is 4. Empty lists then mark the slots as taken.
      const int first = i - range + 1;
      for (int j = first; j <= i; ++j) c->list_slots[j] = new_list();
      return first;
    }
  }
  return 0;
}

void glDeleteLists(int list, int range) {
  GLContext* c = theGLContext;
  const int64_t first = list < 0 ? 0 : list;
  // Added in 64 bits so list + range cannot overflow. A negative start still counts towards the
  // range: -2 with range 5 deletes slots 0 to 2.
  const int64_t end = std::min<int64_t>(static_cast<int64_t>(list) + range, kListSlots);
  for (int64_t i = first; i < end; ++i)
    if (!is_compiling(c, i)) free_slot(c, static_cast<int>(i));
}

int glIsList(unsigned int list) {
  return valid_list_number(list) && theGLContext->list_slots[list] != nullptr ? 1 : 0;
}

void glCallList(unsigned int list) {
  if (!valid_list_number(list)) return;
  GLParam p[2] = {};
  p[0].i = kOpCallList;
  p[1].u = list;
  gl_submit_op(p);
}

// The slot is checked at playback, since a list may be deleted after a call to it was recorded. A
// missing one is ignored.
void glopCallList(GLContext* c, GLParam* p) {
  const uint32_t list = p[1].u;
  if (!valid_list_number(list) || c->list_slots[list] == nullptr || is_compiling(c, list)) return;
  if (theCallListDepth >= kMaxCallListDepth) return;
  ++theCallListDepth;
  GLParam* cell = c->list_slots[list]->first->cells;
  for (;;) {
    const int op = cell[0].i;
    if (op == kOpEndList) break;
    if (op == kOpNextBuffer) {
      cell = static_cast<GLListChunk*>(cell[1].p)->cells;
      continue;
    }
    gl_run_op(c, cell);
    cell += theOpCellCounts[op];
  }
  --theCallListDepth;
}

// The playback loop handles both markers itself and never runs them as operations.
void glopEndList(GLContext*, GLParam*) { ENGINE_ASSERT(0); }

void glopNextBuffer(GLContext*, GLParam*) { ENGINE_ASSERT(0); }
