// Windows global memory blocks: fixed ones, whose handle is their address,
// and movable ones, reached through GlobalLock.
#ifndef CORVANE_PLATFORM_STANDIN_GLOBAL_MEMORY_H
#define CORVANE_PLATFORM_STANDIN_GLOBAL_MEMORY_H

#include "platform/standin/win_types.h"

#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u

// Returns a block of `bytes` (zero-filled with GMEM_ZEROINIT), or null.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// Releases a block from GlobalAlloc; returns null, or the handle if it was
// not a live block.
HGLOBAL GlobalFree(HGLOBAL block);
// Returns the address of a block's bytes (null for an empty movable block).
void* GlobalLock(HGLOBAL block);
// Returns the byte count of a live block, else 0.
SIZE_T GlobalSize(HGLOBAL block);
// Resizes a movable block, keeping its bytes; returns the handle or null.
HGLOBAL GlobalReAlloc(HGLOBAL block, SIZE_T bytes, UINT flags);

#endif
