/*
 * Turns PNGENC_TEST_PLAN into a FramePlan in the test build; the shipped build's FixedPlan returns
 * 0 at once.
 */
#include "pngenc/fixed_plan.h"

#ifdef PNGENC_FIXED_PLAN_FROM_ENVIRONMENT
#include <stdlib.h>
#include <string.h>
#endif

namespace pngenc {

#ifdef PNGENC_FIXED_PLAN_FROM_ENVIRONMENT

namespace {

// The matching index is cast to PngFilterMethod, so this order must follow that enum's values.
const char* const kFilterNames[] = {"none", "sub", "up", "average", "paeth", "minsum"};
// With no trial, each part but the last is weighed as if the frame
// deflated to a quarter of its bytes.
const uint64_t kAssumedRatio1024 = 256;

}  // namespace

int FixedPlan(uint64_t frame_bytes, uint32_t height, FramePlan* plan) {
  const char* setting = getenv("PNGENC_TEST_PLAN");
  if (!setting || !*setting) return 0;
  const char* colon = strchr(setting, ':');
  if (!colon) abort();
  int level = 0;
  // "strips:" keeps level 0, which plans strips; otherwise the text before the colon must be a
  // decimal 1 to 12, so "6:paeth" gives level 6 and filter 4.
  if (strncmp(setting, "strips:", 7) != 0) {
    char* end = nullptr;
    long parsed = strtol(setting, &end, 10);
    if (end != colon || parsed < 1 || parsed > 12) abort();
    level = (int)parsed;
  }
  int filter = -1;
  for (int f = 0; f < 6; ++f) {
    // The whole rest must match, so "Up" or a trailing space aborts.
    if (strcmp(colon + 1, kFilterNames[f]) == 0) filter = f;
  }
  if (filter < 0) abort();
  plan->filter = (PngFilterMethod)filter;
  plan->level = level;
  plan->parts = level > 0 ? PartsFor(frame_bytes, height) : StripsFor(frame_bytes, height);
  // Parts are weighed assuming 256/1024; strips keep 1024.
  plan->lead_share = level > 0 ? LeadShare(level, kAssumedRatio1024) : 1024;
  return 1;
}

#else

int FixedPlan(uint64_t, uint32_t, FramePlan*) { return 0; }

#endif

}  // namespace pngenc
