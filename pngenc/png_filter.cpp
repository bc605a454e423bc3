/*
 * Builds one row filter three times from the same included lanes file, for 64-, 32- and 16-byte
 * vectors, and picks among them by the processor's features. kRowFilters is indexed directly by
 * PngFilterIsa, so its entries must keep the enum's order. FilterPngRows chooses once per call and
 * hands each row's filter the row above, or null for row 0.
 */
#include "pngenc/png_filter.h"

#include <stdint.h>
#include <string.h>

#include "cpu/cpu_features.h"
#include "pngenc/parameters.h"

// The vector helpers are inlined into the row filter of their own set, so how
// a vector would be passed between functions does not matter.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace pngenc {

namespace {

namespace avx512 {
// The included file reads these two macros; undefining them after each include lets the next
// namespace include it again with its own values.
#define PNGENC_LANE_BYTES 64
#define PNGENC_LANE_TARGET __attribute__((target("avx512bw")))
#include "pngenc/png_filter_lanes.inc"
#undef PNGENC_LANE_TARGET
#undef PNGENC_LANE_BYTES
}  // namespace avx512

namespace avx2 {
#define PNGENC_LANE_BYTES 32
#define PNGENC_LANE_TARGET __attribute__((target("avx2")))
#include "pngenc/png_filter_lanes.inc"
#undef PNGENC_LANE_TARGET
#undef PNGENC_LANE_BYTES
}  // namespace avx2

namespace sse2 {  // every x86-64 processor has it
// No target attribute: SSE2 is the x86-64 baseline.
#define PNGENC_LANE_BYTES 16
#define PNGENC_LANE_TARGET
#include "pngenc/png_filter_lanes.inc"
#undef PNGENC_LANE_TARGET
#undef PNGENC_LANE_BYTES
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

void FilterPngRows(PngFilterMethod method, const unsigned char* pixels, size_t stride, uint32_t width,
                   size_t first_row, uint32_t rows, unsigned char* out) {
  RowFilter filter = kRowFilters[BestPngFilterIsa()];
  // The filter-type byte plus four per pixel: width 100 gives 401 bytes, the step of out per row.
  size_t row_bytes = (size_t)width * 4 + 1;
  for (size_t y = first_row; y < first_row + rows; ++y, out += row_bytes) {
    const unsigned char* row = pixels + y * stride;
    // For y = first_row above 0 the row above is read at row - stride, so pixels must hold that
    // row too.
    filter(method, row, y > 0 ? row - stride : nullptr, width, out);
  }
}

}  // namespace pngenc
