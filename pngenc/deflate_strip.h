// One horizontal strip of an image, filtered and deflated on its own, so that
// strips can be compressed side by side and joined into one zlib stream.
#ifndef PNGENC_DEFLATE_STRIP_H
#define PNGENC_DEFLATE_STRIP_H

#include <stddef.h>
#include <stdint.h>

#include "pngenc/png_filter.h"

namespace pngenc {

struct DeflateStrip {
  // What to compress: rows [first_row, first_row + rows) of a top-down image
  // of 32-bit BGRA pixels, rows `stride` bytes apart.
  const unsigned char* pixels;
  size_t stride;
  uint32_t width;
  uint32_t first_row;
  uint32_t rows;
  PngFilterMethod filter;
  int last;  // non-zero: this strip ends the deflate stream
  // What came out: raw deflate data (a malloc'd block of `size` bytes, null
  // on failure) that ends on a byte boundary with a sync flush, or with the
  // final block when `last` is set; and the Adler-32 of the filtered rows.
  unsigned char* deflated;
  size_t size;
  uint32_t adler;
};

// What compressing a strip needs besides its output (the filtered rows of a
// batch, the compressor's state), kept by a thread for every strip it takes.
struct DeflateWorkspace;

// A workspace for strips whose rows are `width` pixels wide (4 * width + 1
// must fit in 32 bits), or null when memory runs out. FreeDeflateWorkspace
// releases it (null is allowed).
DeflateWorkspace* NewDeflateWorkspace(uint32_t width);
void FreeDeflateWorkspace(DeflateWorkspace* workspace);

// Filters the strip's rows (1 + 4 * width bytes each) and deflates them with
// no reference to data outside the strip but its byte before (the last of
// row first_row - 1);
// fills `deflated`, `size` and `adler`. The bytes depend on the strip alone,
// not on the workspace or where anything lies in memory. Needs the strip's
// filtered bytes to fit in size_t; fails (null `deflated`) when `workspace`
// is null or memory runs out.
void CompressDeflateStrip(DeflateStrip* strip, DeflateWorkspace* workspace);

// CompressDeflateStrip in one call of libdeflate at `level` (1 to 12), whose
// matching finds more than ISA-L's at more time; a strip that is not the
// last has its stream reopened (see ReopenDeflateStream). Holds the strip's
// filtered bytes whole while it runs. Fails (null `deflated`) when memory
// runs out.
void DeflateStripInOneCall(DeflateStrip* strip, int level);

}  // namespace pngenc

#endif
