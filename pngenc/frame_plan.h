// How the PNG encoder compresses a frame, chosen by compressing a sample of
// its rows with each filter: the effort a frame earns grows as it gets
// smaller, and where matching finds long runs, which makes it cheap.
#ifndef PNGENC_FRAME_PLAN_H
#define PNGENC_FRAME_PLAN_H

#include <stddef.h>
#include <stdint.h>

#include "pngenc/png_filter.h"

struct FramePlan {
  // The two filters that compressed the sample smallest, the smaller first.
  PngFilterMethod filters[2];
  // libdeflate's level for the frame in one call per part; 0: the frame
  // goes in strips with filters[0], ISA-L or literal blocks.
  int level;
  // With a level: the frame's two halves side by side with filters[0]
  // (where libdeflate is slow: content that compresses little), or else the
  // whole frame with each filter, the smaller kept.
  int halves;
};

// Plans the compression of a top-down image of 32-bit BGRA pixels, rows
// `stride` bytes apart (width and height at least 1, 4 * width + 1 bytes a
// row fitting in 32 bits), on this thread and, when `threads` is more than
// 1, one more, joined on return. Returns 1, or 0 when memory runs out.
int PlanFrame(const unsigned char* pixels, uint32_t width, uint32_t height, size_t stride, uint32_t threads,
              FramePlan* plan);

#endif
