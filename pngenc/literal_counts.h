// The byte statistics a literal block's code is fitted to: counts, exact or
// estimated from a sample, and the bits a code spends on given bytes.
#ifndef PNGENC_LITERAL_COUNTS_H
#define PNGENC_LITERAL_COUNTS_H

#include <stddef.h>
#include <stdint.h>

#include "pngenc/literal_block.h"

namespace pngenc {

// Counts each byte value among the `n` bytes at `bytes` into `counts`.
void CountBytes(const unsigned char* bytes, size_t n, uint32_t counts[256]);

// Estimates CountBytes from one 1 KiB block in four, scaled up by four. A
// value that occurs only outside the sample counts 1, so that a code fitted
// to the estimate still has a code for every byte. The scalar way counts
// every byte (there a scan for the values outside the sample would cost as
// much as counting them), as does every way below 16 KiB. Returns 1 when the
// counts are exact, else 0.
int EstimateByteCounts(LiteralWriter way, const unsigned char* bytes, size_t n, uint32_t counts[256]);

// The sum of lengths[b] over the `n` bytes b at `bytes`.
uint64_t SumLengths(LiteralWriter way, const unsigned char* bytes, size_t n, const unsigned char lengths[256]);

}  // namespace pngenc

#endif
