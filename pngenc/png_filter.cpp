#include "pngenc/png_filter.h"

#include <stdint.h>
#include <string.h>

#include "pngenc/cpu_features.h"

// The vector helpers are inlined into the row filter of their own set, so how
// a vector would be passed between functions does not matter.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// The adaptive choice looks at the first kSampleBytes of every kSampleStride.
const size_t kSampleBytes = 64, kSampleStride = 256;

namespace avx512 {
#define CORVANE_LANE_BYTES 64
#define CORVANE_LANE_TARGET __attribute__((target("avx512bw")))
#include "pngenc/png_filter_lanes.inc"
#undef CORVANE_LANE_TARGET
#undef CORVANE_LANE_BYTES
}  // namespace avx512

namespace avx2 {
#define CORVANE_LANE_BYTES 32
#define CORVANE_LANE_TARGET __attribute__((target("avx2")))
#include "pngenc/png_filter_lanes.inc"
#undef CORVANE_LANE_TARGET
#undef CORVANE_LANE_BYTES
}  // namespace avx2

namespace sse2 {  // every x86-64 processor has it
#define CORVANE_LANE_BYTES 16
#define CORVANE_LANE_TARGET
#include "pngenc/png_filter_lanes.inc"
#undef CORVANE_LANE_TARGET
#undef CORVANE_LANE_BYTES
}  // namespace sse2

typedef void (*RowFilter)(PngFilterMethod, const unsigned char*, const unsigned char*, size_t, unsigned char*);
const RowFilter kRowFilters[] = {sse2::FilterRow, avx2::FilterRow, avx512::FilterRow};

}  // namespace

PngFilterIsa BestPngFilterIsa() {
  unsigned features = CpuFeatures();
  return (features & kCpuAvx512Bw) ? kPngFilterAvx512 : (features & kCpuAvx2) ? kPngFilterAvx2 : kPngFilterSse2;
}

void FilterPngRowWithIsa(PngFilterIsa isa, PngFilterMethod method, const unsigned char* row,
                         const unsigned char* up, size_t width, unsigned char* out) {
  kRowFilters[isa](method, row, up, width, out);
}

void FilterPngRow(PngFilterMethod method, const unsigned char* row, const unsigned char* up, size_t width,
                  unsigned char* out) {
  kRowFilters[BestPngFilterIsa()](method, row, up, width, out);
}
