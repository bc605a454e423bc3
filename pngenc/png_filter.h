// PNG row filtering of 32-bit BGRA pixels into filtered RGBA rows.
#ifndef PNGENC_PNG_FILTER_H
#define PNGENC_PNG_FILTER_H

#include <stddef.h>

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

#endif
