// PNG row filtering of 32-bit BGRA pixels into filtered RGBA rows.
#ifndef PNGENC_PNG_FILTER_H
#define PNGENC_PNG_FILTER_H

#include <stddef.h>
#include <stdint.h>

namespace pngenc {

// The filter types of PNG, and the per-row choice among Sub, Up, Average and
// Paeth by the smallest sum of the filtered bytes taken as signed
// values (judged on the first 64 bytes of every 256).
enum PngFilterMethod {
  kPngFilterNone = 0,
  kPngFilterSub = 1,
  kPngFilterUp = 2,
  kPngFilterAverage = 3,
  kPngFilterPaeth = 4,
  kPngFilterAdaptive = 5,
};

// The instruction sets the filter is built for, narrowest first.
enum PngFilterIsa {
  kPngFilterSse2,
  kPngFilterAvx2,
  kPngFilterAvx512,
};

// The widest set that this processor and system run.
PngFilterIsa BestPngFilterIsa();

// FilterPngRow with the given set, which the machine must run (for tests
// and benchmarks).
void FilterPngRowWithIsa(PngFilterIsa isa, PngFilterMethod method, const unsigned char* row,
                         const unsigned char* up, size_t width, unsigned char* out);

// Writes one filtered PNG row of `width` pixels to `out` (1 + 4 * width
// bytes: the filter type, then the filtered red, green, blue, alpha bytes)
// from `row`, blue, green, red, alpha bytes per pixel. `up` is the row above,
// or null for the first row, which is Sub-filtered unless the method is None.
// Uses the widest
// instruction set the machine runs.
void FilterPngRow(PngFilterMethod method, const unsigned char* row, const unsigned char* up, size_t width,
                  unsigned char* out);

// FilterPngRow for rows [first_row, first_row + rows) of a top-down image of
// `width` pixels a row, rows `stride` bytes apart, into `out` one after
// another (rows * (1 + 4 * width) bytes); the row above first_row is read
// unless first_row is 0.
void FilterPngRows(PngFilterMethod method, const unsigned char* pixels, size_t stride, uint32_t width,
                   size_t first_row, uint32_t rows, unsigned char* out);

}  // namespace pngenc

#endif
