// A plan fixed from outside, for comparing the encoder's own plan with what
// a fixed setting gives: the test build of the library (pngenc_maskable)
// takes it from the environment variable PNGENC_TEST_PLAN=LEVEL:FILTER
// (LEVEL a libdeflate level 1 to 12, or "strips"; FILTER one of none, sub,
// up, average, paeth, minsum); the shipped build has none.
#ifndef PNGENC_FIXED_PLAN_H
#define PNGENC_FIXED_PLAN_H

#include <stdint.h>

#include "pngenc/frame_plan.h"

namespace pngenc {

// Fills `plan` with the fixed setting for a frame of `frame_bytes`
// filtered bytes and `height` rows (libdeflate's levels in PartsFor parts)
// and returns 1; returns 0 where none
// is set (always, in the shipped build). A setting that does not parse
// aborts the test build, so that a misspelt one never passes for a test.
int FixedPlan(uint64_t frame_bytes, uint32_t height, FramePlan* plan);

}  // namespace pngenc

#endif
