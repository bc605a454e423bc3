// A deflate block of literals only, with Huffman codes fitted to the block's
// own byte counts. For bytes that LZ77 matching barely shrinks (filtered
// photographs) it gives nearly the same size at a fraction of the time.
#ifndef PNGENC_LITERAL_BLOCK_H
#define PNGENC_LITERAL_BLOCK_H

#include <stddef.h>
#include <stdint.h>

namespace pngenc {

const unsigned kLiteralSymbols = 257;  // the 256 byte values and the end of the block

// A code for one block: per symbol, its bit-reversed code (low 16 bits) and
// its length in bits (above), ready to be put into deflate's bit order.
struct LiteralCode {
  uint32_t entries[kLiteralSymbols];
  unsigned char lengths[kLiteralSymbols];
  uint64_t data_bits;  // the block's bytes and its end, coded
};

// Fits `code` to a block whose byte values occur `counts` times.
void FitLiteralCode(const uint32_t counts[256], LiteralCode* code);

// The bytes WriteLiteralBlock writes with `code`, header and ending included.
size_t LiteralBlockSize(const LiteralCode* code, int last);

// The ways of coding a block's bytes, plainest first: one byte at a time, or
// 64 at a time with AVX-512's byte permutes (VBMI).
enum LiteralWriter {
  kLiteralWriterScalar,
  kLiteralWriterAvx512Vbmi,
};

// The fastest way this machine runs.
LiteralWriter BestLiteralWriter();

// Fits `code` to the counts of the `n` bytes at `bytes` (CountBytes).
void FitLiteralCodeToBytes(const unsigned char* bytes, size_t n, LiteralCode* code);

// Writes the `n` bytes at `bytes` (those `code` was fitted to) as one
// dynamic-Huffman block to `out`, starting on a byte boundary; unless `last`,
// ends with a sync flush (an empty stored block), so that the stream goes on
// at a byte boundary. `out` needs LiteralBlockSize(code, last) + 8 bytes of
// room. Returns the bytes written.
size_t WriteLiteralBlock(const LiteralCode* code, const unsigned char* bytes, size_t n, int last,
                         unsigned char* out);

// WriteLiteralBlock the given way, which the machine must run (for tests and
// benchmarks); the bytes written are the same every way.
size_t WriteLiteralBlockWith(LiteralWriter writer, const LiteralCode* code, const unsigned char* bytes, size_t n,
                             int last, unsigned char* out);

}  // namespace pngenc

#endif
