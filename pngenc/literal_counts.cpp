#include "pngenc/literal_counts.h"

#include <string.h>

#include "pngenc/parameters.h"
#include "pngenc/vbmi_lookup.h"

namespace pngenc {

namespace {


// Adds the counts of the `n` bytes at `bytes` to four tables, so that runs of
// one value do not wait on the same counter.
void AddCounts(const unsigned char* bytes, size_t n, uint32_t partial[4][256]) {
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    ++partial[0][bytes[i]];
    ++partial[1][bytes[i + 1]];
    ++partial[2][bytes[i + 2]];
    ++partial[3][bytes[i + 3]];
  }
  for (; i < n; ++i) ++partial[0][bytes[i]];
}

void JoinCounts(const uint32_t partial[4][256], uint32_t scale, uint32_t counts[256]) {
  for (unsigned v = 0; v < 256; ++v) counts[v] = (partial[0][v] + partial[1][v] + partial[2][v] + partial[3][v]) * scale;
}

#pragma GCC diagnostic push
// GCC 12 takes the AVX-512 intrinsics' deliberately undefined inputs for
// uninitialized variables.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

// Gives each value among the `n` bytes at `bytes` that `counts` lacks a
// count of 1, and clears its flag in `missing`.
void CountMissing(const unsigned char* bytes, size_t n, uint32_t counts[256], unsigned char* missing) {
  for (size_t i = 0; i < n; ++i) {
    if (counts[bytes[i]] == 0) counts[bytes[i]] = 1, missing[bytes[i]] = 0;
  }
}

// CountMissing 64 bytes at a time: a lookup of the flags of `missing`, held
// in `table` and kept up to date, passes over the groups that lack nothing.
PNGENC_VBMI void AddMissing(const unsigned char* bytes, size_t n, uint32_t counts[256], unsigned char* missing,
                             __m512i table[4]) {
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    __m512i in = _mm512_loadu_si512(bytes + i);
    __m512i flags = LookUp(table, in, _mm512_movepi8_mask(in));
    if (!_mm512_test_epi8_mask(flags, flags)) continue;
    CountMissing(bytes + i, 64, counts, missing);
    LoadLookUpTable(missing, table);
  }
  CountMissing(bytes + i, n - i, counts, missing);
  LoadLookUpTable(missing, table);
}

PNGENC_VBMI void EstimateVbmi(const unsigned char* bytes, size_t n, uint32_t counts[256]) {
  uint32_t partial[4][256] = {};
  for (size_t at = 0; at < n; at += kCountBlock * kCountStride)
    AddCounts(bytes + at, n - at < kCountBlock ? n - at : kCountBlock, partial);
  JoinCounts(partial, kCountStride, counts);
  alignas(64) unsigned char missing[256];
  for (unsigned v = 0; v < 256; ++v) missing[v] = counts[v] == 0 ? 0xFF : 0;
  __m512i table[4];
  LoadLookUpTable(missing, table);
  for (size_t at = kCountBlock; at < n; at += kCountBlock * kCountStride) {
    size_t end = n - at < kCountBlock * (kCountStride - 1) ? n : at + kCountBlock * (kCountStride - 1);
    AddMissing(bytes + at, end - at, counts, missing, table);
  }
}

PNGENC_VBMI uint64_t SumLengthsVbmi(const unsigned char* bytes, size_t n, const unsigned char lengths[256]) {
  alignas(64) unsigned char copy[256];
  memcpy(copy, lengths, 256);
  __m512i table[4];
  LoadLookUpTable(copy, table);
  __m512i sums = _mm512_setzero_si512();
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    __m512i in = _mm512_loadu_si512(bytes + i);
    sums = _mm512_add_epi64(sums, _mm512_sad_epu8(LookUp(table, in, _mm512_movepi8_mask(in)), _mm512_setzero_si512()));
  }
  uint64_t sum = (uint64_t)_mm512_reduce_add_epi64(sums);
  for (; i < n; ++i) sum += lengths[bytes[i]];
  return sum;
}
#pragma GCC diagnostic pop

}  // namespace

void CountBytes(const unsigned char* bytes, size_t n, uint32_t counts[256]) {
  uint32_t partial[4][256] = {};
  AddCounts(bytes, n, partial);
  JoinCounts(partial, 1, counts);
}

int EstimateByteCounts(LiteralWriter way, const unsigned char* bytes, size_t n, uint32_t counts[256]) {
  if (way == kLiteralWriterAvx512Vbmi && n >= kLeastCounted) {
    EstimateVbmi(bytes, n, counts);
    return 0;
  }
  CountBytes(bytes, n, counts);
  return 1;
}

uint64_t SumLengths(LiteralWriter way, const unsigned char* bytes, size_t n, const unsigned char lengths[256]) {
  if (way == kLiteralWriterAvx512Vbmi) return SumLengthsVbmi(bytes, n, lengths);
  uint64_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += lengths[bytes[i]];
  return sum;
}

}  // namespace pngenc
