#include "pngenc/literal_counts.h"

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

}  // namespace

void CountBytes(const unsigned char* bytes, size_t n, uint32_t counts[256]) {
  uint32_t partial[4][256] = {};
  AddCounts(bytes, n, partial);
  for (unsigned v = 0; v < 256; ++v) counts[v] = partial[0][v] + partial[1][v] + partial[2][v] + partial[3][v];
}

}  // namespace pngenc
