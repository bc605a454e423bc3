#include "platform/standin/global_memory.h"

#include <stdlib.h>
#include <string.h>

#include "platform/standin/test_seams.h"

// Every live block is on one list, so a handle can be checked before use and
// tests can count what is outstanding. A fixed block's handle is the address
// of its bytes; a movable block's handle is its header.
namespace {
struct Block {
  Block* next;
  Block* prev;
  void* bytes;
  SIZE_T size;
  bool movable;
};
Block* live_blocks;
}  // namespace

static Block* FindBlock(HGLOBAL handle) {
  if (!handle) return nullptr;
  for (Block* b = live_blocks; b; b = b->next)
    if (b->movable ? handle == b : handle == b->bytes) return b;
  return nullptr;
}

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  if (StandinShouldFail(kStandinGlobalAlloc)) return nullptr;
  bool movable = (flags & GMEM_MOVEABLE) != 0;
  Block* block = static_cast<Block*>(malloc(sizeof(Block)));
  if (!block) return nullptr;
  // A zero-byte movable block has no bytes yet; everything else gets at least
  // one byte so that its address is unique.
  void* data = nullptr;
  if (bytes > 0 || !movable) {
    data = (flags & GMEM_ZEROINIT) ? calloc(bytes ? bytes : 1, 1) : malloc(bytes ? bytes : 1);
    if (!data) {
      free(block);
      return nullptr;
    }
  }
  *block = Block{live_blocks, nullptr, data, bytes, movable};
  if (live_blocks) live_blocks->prev = block;
  live_blocks = block;
  StandinCount(&StandinCounts::blocks, +1);
  return movable ? static_cast<HGLOBAL>(block) : data;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
  Block* block = FindBlock(handle);
  if (!block) return handle;
  if (block->prev) block->prev->next = block->next;
  else live_blocks = block->next;
  if (block->next) block->next->prev = block->prev;
  free(block->bytes);
  free(block);
  StandinCount(&StandinCounts::blocks, -1);
  return nullptr;
}

void* GlobalLock(HGLOBAL handle) {
  Block* block = FindBlock(handle);
  return block ? block->bytes : nullptr;
}

SIZE_T GlobalSize(HGLOBAL handle) {
  Block* block = FindBlock(handle);
  return block ? block->size : 0;
}

HGLOBAL GlobalReAlloc(HGLOBAL handle, SIZE_T bytes, UINT flags) {
  Block* block = FindBlock(handle);
  if (!block || !block->movable || StandinShouldFail(kStandinGlobalAlloc)) return nullptr;
  void* data = realloc(block->bytes, bytes ? bytes : 1);
  if (!data) return nullptr;
  if ((flags & GMEM_ZEROINIT) && bytes > block->size)
    memset(static_cast<char*>(data) + block->size, 0, bytes - block->size);
  block->bytes = data;
  block->size = bytes;
  return handle;
}
