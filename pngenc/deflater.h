// libdeflate's compressor at one level with an output block that holds the
// most it can make of a given input, for the encoder's one-call compressions.
#ifndef PNGENC_DEFLATER_H
#define PNGENC_DEFLATER_H

#include <stddef.h>

struct libdeflate_compressor;

namespace pngenc {

struct Deflater {
  libdeflate_compressor* compressor;
  unsigned char* out;  // malloc'd: `bound` + the extra bytes asked for
  size_t bound;        // libdeflate's bound for the input size asked for
};

// Allocates a compressor at `level` (1 to 12) and an output block of its
// bound for `in_bytes` plus `extra` bytes. Returns 1, or 0 with nothing held
// when memory runs out or the sizes overflow. CloseDeflater releases both.
int OpenDeflater(int level, size_t in_bytes, size_t extra, Deflater* deflater);

// Deflates the `n` bytes at `in` (n at most the input size it was opened for)
// into `out`; returns the bytes written, 0 on failure.
size_t RunDeflater(const Deflater* deflater, const unsigned char* in, size_t n);

// Frees what OpenDeflater allocated (`out` may have been taken and set to
// null by the caller).
void CloseDeflater(Deflater* deflater);

}  // namespace pngenc

#endif
