// How the host sets up malloc for an export.
#ifndef CORVANE_HOST_HEAP_TUNING_H
#define CORVANE_HOST_HEAP_TUNING_H

// Every frame takes and frees blocks of the same few sizes, megabytes each.
// Keeps them in the heap (up to malloc's 32 MiB limit for this) instead of
// having them mapped afresh and trimmed away again: no page faults, in the
// same flat memory. Call before anything large is allocated.
void KeepFrameBlocksInHeap();

#endif
