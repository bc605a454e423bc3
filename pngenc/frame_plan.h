// How the PNG encoder compresses a frame, chosen by compressing a sample of
// its rows with each filter: the effort a frame earns grows as it gets
// smaller, and where matching finds long runs, which makes it cheap.
#ifndef PNGENC_FRAME_PLAN_H
#define PNGENC_FRAME_PLAN_H

#include <stddef.h>
#include <stdint.h>

#include "pngenc/png_filter.h"

namespace pngenc {

struct FramePlan {
  PngFilterMethod filter;
  // libdeflate's level for the frame, in `parts` calls (1, or 2: two parts
  // side by side); 0: the frame goes in strips, ISA-L or literal blocks.
  int level;
  uint32_t parts;
};

// Plans the compression of a top-down image of 32-bit BGRA pixels, rows
// `stride` bytes apart (width and height at least 1, 4 * width + 1 bytes a
// row fitting in 32 bits), on this thread and, when `threads` is more than
// 1, one more, joined on return. Returns 1, or 0 when memory runs out.
int PlanFrame(const unsigned char* pixels, uint32_t width, uint32_t height, size_t stride, uint32_t threads,
              FramePlan* plan);

}  // namespace pngenc

#endif
