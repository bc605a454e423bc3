/*
 * Shares work between this thread and helper pthreads: the work function runs on each, and all
 * take item indexes from one atomic counter until it passes the item count.
 */
#include "pngenc/worker_threads.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include "pngenc/parameters.h"

namespace pngenc {

uint32_t UsableProcessors() {
  cpu_set_t mask;
  long processors = sched_getaffinity(0, sizeof mask, &mask) == 0 ? CPU_COUNT(&mask) : sysconf(_SC_NPROCESSORS_ONLN);
  return processors < 1 ? 1 : processors > (long)kMaxThreads ? kMaxThreads : (uint32_t)processors;
}

void RunOnThreads(void* (*work)(void*), void* shared, uint32_t threads) {
  pthread_t helpers[kMaxThreads];
  bool started[kMaxThreads] = {};
  if (threads > kMaxThreads) threads = kMaxThreads;
  // Helper slots start at 1 because this thread is worker 0; only helpers that started are joined.
  for (uint32_t i = 1; i < threads; ++i) started[i] = pthread_create(&helpers[i], nullptr, work, shared) == 0;
  work(shared);
  for (uint32_t i = 1; i < threads; ++i) {
    if (started[i]) pthread_join(helpers[i], nullptr);
  }
}

uint32_t TakeNext(uint32_t* next) { return __atomic_fetch_add(next, 1, __ATOMIC_RELAXED); }

}  // namespace pngenc
