/*
 * Pairs libdeflate's compressor at one level with an output block sized to its bound, so one call
 * never runs out of room. OpenDeflater comes first, RunDeflater fills `out`, and CloseDeflater
 * frees both; OpenDeflater's failure path calls it on a half-opened Deflater.
 */
#include "pngenc/deflater.h"

#include <libdeflate.h>
#include <stdint.h>
#include <stdlib.h>

namespace pngenc {

int OpenDeflater(int level, size_t in_bytes, size_t extra, Deflater* deflater) {
  deflater->compressor = libdeflate_alloc_compressor(level);
  deflater->bound = deflater->compressor ? libdeflate_deflate_compress_bound(deflater->compressor, in_bytes) : 0;
  // The check keeps `bound + extra` from overflowing; a zero bound (no compressor) leaves `out`
  // null.
  deflater->out = deflater->bound > 0 && deflater->bound < SIZE_MAX - extra
                      ? static_cast<unsigned char*>(malloc(deflater->bound + extra))
                      : nullptr;
  if (deflater->out) return 1;
  CloseDeflater(deflater);
  return 0;
}

size_t RunDeflater(const Deflater* deflater, const unsigned char* in, size_t n) {
  // Only `bound` is offered, so the extra bytes after the output stay free for a reopened stream's
  // ending.
  return libdeflate_deflate_compress(deflater->compressor, in, n, deflater->out, deflater->bound);
}

void CloseDeflater(Deflater* deflater) {
  free(deflater->out);
  libdeflate_free_compressor(deflater->compressor);
  deflater->out = nullptr;
  deflater->compressor = nullptr;
}

}  // namespace pngenc
