#include "platform/standin/png_filter.h"

#include <cpuid.h>
#include <stdint.h>
#include <string.h>

// The vector helpers are inlined into the row filter of their own set, so how
// a vector would be passed between functions does not matter.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// The adaptive choice looks at the first kSampleBytes of every kSampleStride.
const size_t kSampleBytes = 64, kSampleStride = 256;

namespace avx512 {
#define CORVANE_LANE_BYTES 64
#define CORVANE_LANE_TARGET __attribute__((target("avx512bw")))
#include "platform/standin/png_filter_lanes.inc"
#undef CORVANE_LANE_TARGET
#undef CORVANE_LANE_BYTES
}  // namespace avx512

namespace avx2 {
#define CORVANE_LANE_BYTES 32
#define CORVANE_LANE_TARGET __attribute__((target("avx2")))
#include "platform/standin/png_filter_lanes.inc"
#undef CORVANE_LANE_TARGET
#undef CORVANE_LANE_BYTES
}  // namespace avx2

namespace sse2 {  // every x86-64 processor has it
#define CORVANE_LANE_BYTES 16
#define CORVANE_LANE_TARGET
#include "platform/standin/png_filter_lanes.inc"
#undef CORVANE_LANE_TARGET
#undef CORVANE_LANE_BYTES
}  // namespace sse2

typedef void (*RowFilter)(PngFilterMethod, const unsigned char*, const unsigned char*, size_t, unsigned char*);
const RowFilter kRowFilters[] = {sse2::FilterRow, avx2::FilterRow, avx512::FilterRow};

}  // namespace

PngFilterIsa BestPngFilterIsa() {
  // The system must save the wider registers too.
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE)) return kPngFilterSse2;
  unsigned saved, high;
  __asm__("xgetbv" : "=a"(saved), "=d"(high) : "c"(0));
  const unsigned kVectorState = 0x6, kWideState = 0xE0;  // XMM and YMM; opmask and ZMM
  if ((saved & kVectorState) != kVectorState || !__get_cpuid_count(7, 0, &a, &b, &c, &d)) return kPngFilterSse2;
  if ((b & bit_AVX512F) && (b & bit_AVX512BW) && (saved & kWideState) == kWideState) return kPngFilterAvx512;
  return (b & bit_AVX2) ? kPngFilterAvx2 : kPngFilterSse2;
}

void FilterPngRowWithIsa(PngFilterIsa isa, PngFilterMethod method, const unsigned char* row,
                         const unsigned char* up, size_t width, unsigned char* out) {
  kRowFilters[isa](method, row, up, width, out);
}

void FilterPngRow(PngFilterMethod method, const unsigned char* row, const unsigned char* up, size_t width,
                  unsigned char* out) {
  // Asked once: CPUID is slow, above all under a hypervisor. Every thread
  // finds the same answer, so a race on the first calls is harmless.
  static RowFilter filter = nullptr;
  RowFilter chosen = __atomic_load_n(&filter, __ATOMIC_RELAXED);
  if (!chosen) {
    chosen = kRowFilters[BestPngFilterIsa()];
    __atomic_store_n(&filter, chosen, __ATOMIC_RELAXED);
  }
  chosen(method, row, up, width, out);
}
