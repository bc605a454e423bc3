// Work shared out between this thread and others started for it: a frame's
// strips, its parts, the plan's trials; and how many processors there are
// to share it among.
#ifndef PNGENC_WORKER_THREADS_H
#define PNGENC_WORKER_THREADS_H

#include <stdint.h>

namespace pngenc {

// The processors the calling thread may run on (its affinity mask, which
// taskset sets for the whole process), at least 1 and at most kMaxThreads:
// the threads a frame uses unless told. Where the mask cannot be read, the
// processors online.
uint32_t UsableProcessors();

// Runs work(shared) on this thread and on up to `threads` - 1 more (fewer
// when they cannot be started, at most kMaxThreads in all); all have
// finished on return. `work` takes its items from `shared` with TakeNext,
// so that all of them get done however many threads run.
void RunOnThreads(void* (*work)(void*), void* shared, uint32_t threads);

// The index of the next item for the calling thread, counted up in `*next`
// by every thread alike; an index past the last item means none is left.
uint32_t TakeNext(uint32_t* next);

}  // namespace pngenc

#endif
