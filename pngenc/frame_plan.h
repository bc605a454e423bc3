// How the PNG encoder compresses a frame: a filter, a coder and the parts
// it is cut into, chosen from a table of candidates scored on one sample of
// the frame against the cost model in pngenc/parameters.h
// (pngenc/DESIGN.md says why).
#ifndef PNGENC_FRAME_PLAN_H
#define PNGENC_FRAME_PLAN_H

#include <stddef.h>
#include <stdint.h>

#include "pngenc/png_filter.h"

namespace pngenc {

struct FramePlan {
  PngFilterMethod filter;
  // libdeflate's level for the frame, in `parts` calls side by side (each
  // part but the last reopened); 0: the frame goes in `parts` strips (ISA-L
  // or literal blocks), which every thread takes in turn.
  int level;
  uint32_t parts;
  // Each part but the last takes this many 1024ths of the rows the last
  // takes, so that all finish together: those parts are also reopened.
  uint32_t lead_share;
};

// The strips a frame of `frame_bytes` filtered bytes and `height` rows goes
// in: about kStripBytes each, at least 1, at most the height and
// PNGENC_MAX_STRIPS.
uint32_t StripsFor(uint64_t frame_bytes, uint32_t height);

// The parts libdeflate's levels code a frame of `frame_bytes` filtered bytes
// and `height` rows in where the cuts cost little: one per kPartBytes, at
// least 1, at most kMostParts and the height.
uint32_t PartsFor(uint64_t frame_bytes, uint32_t height);

// The lead_share for libdeflate's `level` on bytes that deflate to
// `ratio_1024` 1024ths of their size.
uint32_t LeadShare(int level, uint64_t ratio_1024);

// Plans the compression of a top-down image of 32-bit BGRA pixels, rows
// `stride` bytes apart (width and height at least 1, 4 * width + 1 bytes a
// row fitting in 32 bits). The plan depends on the image alone; `threads`
// (at least 1, joined on return) only take its measurements. Returns 1, or
// 0 when memory runs out.
int PlanFrame(const unsigned char* pixels, uint32_t width, uint32_t height, size_t stride, uint32_t threads,
              FramePlan* plan);

}  // namespace pngenc

#endif
