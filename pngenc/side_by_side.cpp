/*
 * Runs one function on two arguments, the second on a helper pthread when one starts, else here
 * after the first.
 */
#include "pngenc/side_by_side.h"

#include <pthread.h>

namespace pngenc {

void RunSideBySide(void* (*run)(void*), void* first, void* second, uint32_t threads) {
  pthread_t helper;
  int started = threads > 1 && pthread_create(&helper, nullptr, run, second) == 0;
  run(first);
  if (started) {
    pthread_join(helper, nullptr);
  } else {
    run(second);
  }
}

}  // namespace pngenc
