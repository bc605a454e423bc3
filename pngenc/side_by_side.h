// Two pieces of work at once, for the encoder's parts that split in two.
#ifndef PNGENC_SIDE_BY_SIDE_H
#define PNGENC_SIDE_BY_SIDE_H

#include <stdint.h>

namespace pngenc {

// Runs run(first) on this thread and run(second) on another when `threads`
// is more than 1 and one can be started, else after the first; both have
// finished on return.
void RunSideBySide(void* (*run)(void*), void* first, void* second, uint32_t threads);

}  // namespace pngenc

#endif
