// A byte table of 256 entries looked up for 64 bytes at once with AVX-512's
// byte permutes (VBMI).
#ifndef PNGENC_VBMI_LOOKUP_H
#define PNGENC_VBMI_LOOKUP_H

#include <immintrin.h>

#define PNGENC_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

namespace pngenc {

// Loads the 256-entry `table` (64-byte aligned) into four registers.
PNGENC_VBMI inline void LoadLookUpTable(const unsigned char* table, __m512i registers[4]) {
  for (unsigned q = 0; q < 4; ++q) registers[q] = _mm512_load_si512(table + 64 * q);
}

// The entry of each of the 64 `bytes`: byte permutes pick by the low 7 bits,
// and `upper` (the bytes' top bits) chooses between the table's two halves.
PNGENC_VBMI inline __m512i LookUp(const __m512i table[4], __m512i bytes, __mmask64 upper) {
  __m512i low = _mm512_permutex2var_epi8(table[0], bytes, table[1]);
  __m512i high = _mm512_permutex2var_epi8(table[2], bytes, table[3]);
  return _mm512_mask_blend_epi8(upper, low, high);
}

}  // namespace pngenc

#endif
