#include "apng/crc.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "cpu/cpu_features.h"
#define CORVANE_CRC_FOLDING 1
#endif

uint32_t crc_table[256];

void BuildCrcTable(void) {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crc_table[n] = c;
  }
}

#ifdef CORVANE_CRC_FOLDING
namespace {

// Below this many bytes the table is as quick as asking the processor. From
// there on the first rounds go four times as wide where the processor can:
// that is quicker at every length (bench/crc_bench.cpp); the narrow folding
// is tested with AVX-512 masked.
const size_t kFoldingMinimum = 256;

#define CORVANE_FOLD(x, k, next) \
  _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next)

// The constants of a fold by n bits are x^(n - 32) and x^(n + 32) modulo
// the polynomial P (0x104C11DB7), bit-reflected and shifted by one, in the
// order _mm_set_epi64x takes them: by 64 bytes (four 128-bit lanes apart),
// by 256 bytes (four 512-bit registers apart) and by 16 bytes (one lane).
// The reduction to 32 bits takes x^64 modulo P, and P itself and
// floor(x^64 / P) bit-reflected (33 bits). scripts/crc_fold_constants.py
// computes every one of them.
#define CORVANE_FOLD_64 0x01c6e41596, 0x0154442bd4
#define CORVANE_FOLD_256 0x01322d1430, 0x011542778a
#define CORVANE_FOLD_16 0x00ccaa009e, 0x01751997d0
#define CORVANE_X64_MOD_P 0x0163cd6124
#define CORVANE_MU_AND_P 0x01f7011641, 0x01db710641

// GCC 12 takes the AVX-512 intrinsics' deliberately undefined inputs for
// uninitialized variables.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Folds the 512-bit `z` by `k` onto `next`.
#define CORVANE_FOLD_WIDE(z, k, next) \
  _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(z, k, 0x00), _mm512_clmulepi64_epi128(z, k, 0x11), next, 0x96)

// The first 256-byte rounds of FoldCrc (`length` >= 256) in four 512-bit
// registers: the same folding, sixteen lanes at a time, by 256 bytes. Leaves
// the four 128-bit lanes of the last 64 bytes folded in `x` and returns the
// bytes consumed, a multiple of 256.
__attribute__((target("avx512f,vpclmulqdq"))) size_t FoldCrcWide(uint32_t crc, const unsigned char* bytes,
                                                                    size_t length, __m128i x[4]) {
  const __m512i by256 = _mm512_broadcast_i32x4(_mm_set_epi64x(CORVANE_FOLD_256));
  const __m512i by64 = _mm512_broadcast_i32x4(_mm_set_epi64x(CORVANE_FOLD_64));
  const __m512i* p = reinterpret_cast<const __m512i*>(bytes);
  __m512i z0 = _mm512_xor_si512(_mm512_loadu_si512(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128((int)crc)));
  __m512i z1 = _mm512_loadu_si512(p + 1), z2 = _mm512_loadu_si512(p + 2), z3 = _mm512_loadu_si512(p + 3);
  size_t done = 256;
  for (p += 4; length - done >= 256; p += 4, done += 256) {
    z0 = CORVANE_FOLD_WIDE(z0, by256, _mm512_loadu_si512(p));
    z1 = CORVANE_FOLD_WIDE(z1, by256, _mm512_loadu_si512(p + 1));
    z2 = CORVANE_FOLD_WIDE(z2, by256, _mm512_loadu_si512(p + 2));
    z3 = CORVANE_FOLD_WIDE(z3, by256, _mm512_loadu_si512(p + 3));
  }
  z0 = CORVANE_FOLD_WIDE(z0, by64, z1);
  z0 = CORVANE_FOLD_WIDE(z0, by64, z2);
  z0 = CORVANE_FOLD_WIDE(z0, by64, z3);
  x[0] = _mm512_extracti32x4_epi32(z0, 0);
  x[1] = _mm512_extracti32x4_epi32(z0, 1);
  x[2] = _mm512_extracti32x4_epi32(z0, 2);
  x[3] = _mm512_extracti32x4_epi32(z0, 3);
  return done;
}
#pragma GCC diagnostic pop

// Advances the CRC register `crc` over `length` bytes (a multiple of 16, at
// least kFoldingMinimum) by folding 128-bit lanes with carry-less
// multiplication, the constants being powers of x modulo the polynomial,
// then a Barrett reduction to 32 bits. Same result as the table; the first
// rounds go wider where the processor has VPCLMULQDQ.
__attribute__((target("pclmul,sse4.1"))) uint32_t FoldCrc(uint32_t crc, const unsigned char* bytes,
                                                             size_t length) {
  const __m128i k1k2 = _mm_set_epi64x(CORVANE_FOLD_64);
  const __m128i k3k4 = _mm_set_epi64x(CORVANE_FOLD_16);
  const __m128i k5 = _mm_set_epi64x(0, CORVANE_X64_MOD_P);
  const __m128i polynomial = _mm_set_epi64x(CORVANE_MU_AND_P);
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  const __m128i* p = reinterpret_cast<const __m128i*>(bytes);
  __m128i x1, x2, x3, x4;
  if (CpuFeatures() & kCpuAvx512Clmul) {
    __m128i x[4];
    size_t done = FoldCrcWide(crc, bytes, length, x);
    x1 = x[0], x2 = x[1], x3 = x[2], x4 = x[3];
    p += done / 16;
    length -= done;
  } else {
    x1 = _mm_xor_si128(_mm_loadu_si128(p), _mm_cvtsi32_si128((int)crc));
    x2 = _mm_loadu_si128(p + 1), x3 = _mm_loadu_si128(p + 2), x4 = _mm_loadu_si128(p + 3);
    p += 4;
    length -= 64;
  }
  for (; length >= 64; p += 4, length -= 64) {
    x1 = CORVANE_FOLD(x1, k1k2, _mm_loadu_si128(p));
    x2 = CORVANE_FOLD(x2, k1k2, _mm_loadu_si128(p + 1));
    x3 = CORVANE_FOLD(x3, k1k2, _mm_loadu_si128(p + 2));
    x4 = CORVANE_FOLD(x4, k1k2, _mm_loadu_si128(p + 3));
  }
  x1 = CORVANE_FOLD(x1, k3k4, x2);
  x1 = CORVANE_FOLD(x1, k3k4, x3);
  x1 = CORVANE_FOLD(x1, k3k4, x4);
  for (; length >= 16; ++p, length -= 16) x1 = CORVANE_FOLD(x1, k3k4, _mm_loadu_si128(p));
  // 128 bits to 64.
  __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
  x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), k5, 0x00), _mm_srli_si128(x, 4));
  // 64 bits to 32.
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), polynomial, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), polynomial, 0x00);
  return (uint32_t)_mm_extract_epi32(_mm_xor_si128(x, t), 1);
}

}  // namespace
#endif

uint32_t ChunkCrc(const unsigned char* bytes, size_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  size_t i = 0;
#ifdef CORVANE_CRC_FOLDING
  if (length >= kFoldingMinimum && (CpuFeatures() & kCpuClmul)) {
    i = length & ~(size_t)15;
    crc = FoldCrc(crc, bytes, i);
  }
#endif
  for (; i < length; ++i) crc = crc_table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// a * b modulo the CRC polynomial, both in the CRC's reflected order (bit 31
// stands for x^0).
static uint32_t MultiplyModulo(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
    if (a & bit) product ^= b;
    b = (b & 1) ? (b >> 1) ^ 0xEDB88320u : b >> 1;
  }
  return product;
}

uint32_t CombineChunkCrc(uint32_t first, uint32_t second, uint64_t second_length) {
  // Appending n bytes multiplies the first CRC by x^(8n); the register's
  // start and end conditioning cancel out.
  uint32_t shift = 1u << 31;  // x^0
  for (uint32_t square = 1u << 23; second_length != 0; second_length >>= 1) {  // x^8, x^16, x^32, ...
    if (second_length & 1) shift = MultiplyModulo(shift, square);
    square = MultiplyModulo(square, square);
  }
  return MultiplyModulo(shift, first) ^ second;
}
