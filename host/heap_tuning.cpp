/*
 * Raises malloc's mmap and trim thresholds, keeping frame blocks in the heap.
 */
#include "host/heap_tuning.h"

#include <malloc.h>

void KeepFrameBlocksInHeap() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
}
