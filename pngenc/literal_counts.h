// The byte counts a literal block's code is fitted to: every byte counted,
// on every processor, so that every processor writes the same block.
#ifndef PNGENC_LITERAL_COUNTS_H
#define PNGENC_LITERAL_COUNTS_H

#include <stddef.h>
#include <stdint.h>

namespace pngenc {

// Counts each byte value among the `n` bytes at `bytes` into `counts`.
void CountBytes(const unsigned char* bytes, size_t n, uint32_t counts[256]);

}  // namespace pngenc

#endif
