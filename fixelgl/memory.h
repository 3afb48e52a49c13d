// The renderer's memory: the upper-memory allocator under the renderer's
// names (same table, rules and messages).
#pragma once

#include <cstdint>

void* gl_alloc_block(uint32_t n);
// gl_alloc_block, then the n bytes set to 0.
void* gl_alloc_zeroed_block(uint32_t n);
void gl_free_block(void* p);

// For blocks the renderer cannot do without: as gl_alloc_block or
// gl_alloc_zeroed_block, but when there is no room the program stops with a
// message naming `what`.
void* gl_alloc_required(uint32_t n, const char* what);
void* gl_alloc_zeroed_required(uint32_t n, const char* what);
