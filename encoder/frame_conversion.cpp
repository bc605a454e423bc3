#include "encoder/frame_conversion.h"

#include <stdint.h>
#include <string.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "cpu/cpu_features.h"
#include "plugin/interface/output_request.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixels are moved as little-endian 32-bit words");

static inline uint32_t Load32(const unsigned char* bytes) {
  uint32_t value;
  memcpy(&value, bytes, 4);
  return value;
}

static inline void Store32(unsigned char* bytes, uint32_t value) { memcpy(bytes, &value, 4); }

// The alpha byte of the pixel at `src`, in place: its opacity, or opaque.
static inline uint32_t AlphaOf(const unsigned char* src, size_t mask_offset) {
  return (uint32_t)(mask_offset ? src[mask_offset] : 255) << 24;
}

// Pixels [x, end) of one row, `src` at pixel x: four at a time as three
// 32-bit words, a quarter of the loads and stores of a byte at a time.
static void ConvertPixels(const unsigned char* src, int x, int end, size_t mask_offset, unsigned char* out) {
  for (; x + 4 <= end; x += 4, src += 12, out += 16) {
    uint32_t w0 = Load32(src), w1 = Load32(src + 4), w2 = Load32(src + 8);
    Store32(out, (w0 & 0xFFFFFF) | AlphaOf(src, mask_offset));
    Store32(out + 4, (w0 >> 24 | (w1 & 0xFFFF) << 8) | AlphaOf(src + 3, mask_offset));
    Store32(out + 8, (w1 >> 16 | (w2 & 0xFF) << 16) | AlphaOf(src + 6, mask_offset));
    Store32(out + 12, (w2 >> 8) | AlphaOf(src + 9, mask_offset));
  }
  for (; x < end; ++x, src += 3, out += 4) {
    Store32(out, (uint32_t)src[0] | (uint32_t)src[1] << 8 | (uint32_t)src[2] << 16 | AlphaOf(src, mask_offset));
  }
}

#if defined(__x86_64__) || defined(__i386__)
// The first pixels of a row with SSSE3's byte shuffle, four per 16-byte load
// (of which 12 bytes are used); returns how many it did. It stops while a
// load still ends inside the row's pixels (and, with opacity, inside the
// mask's), so it never reads past them.
__attribute__((target("ssse3"))) static int ConvertPixelsSsse3(const unsigned char* src, int width,
                                                                size_t mask_offset, unsigned char* out) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i to_alpha = _mm_setr_epi8(-1, -1, -1, 0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9);
  const __m128i opaque = _mm_set1_epi32((int)0xFF000000u);
  int x = 0;
  for (; x + 6 <= width; x += 4, src += 12, out += 16) {
    __m128i pixels = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), spread);
    __m128i alpha = mask_offset ? _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + mask_offset)), to_alpha)
                                : opaque;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(pixels, alpha));
  }
  return x;
}
#endif

// Both modes walk the source rows bottom-up; `mask_offset` is the byte offset
// from a pixel to its opacity, or 0 for opaque.
static void ConvertRows(const unsigned char* frame, int host_width, int out_width, int height,
                        size_t mask_offset, unsigned char* out) {
  size_t stride = HostFrameStride(host_width);
  const unsigned char* row = frame + (size_t)(height - 1) * stride;
#if defined(__x86_64__) || defined(__i386__)
  bool shuffle = (CpuFeatures() & kCpuSsse3) != 0;
#endif
  for (int y = 0; y < height; ++y, row -= stride, out += (size_t)out_width * 4) {
    int done = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (shuffle) done = ConvertPixelsSsse3(row, out_width, mask_offset, out);
#endif
    ConvertPixels(row + (size_t)done * 3, done, out_width, mask_offset, out + (size_t)done * 4);
  }
}

void ConvertFrame(const unsigned char* frame, int width, int height, unsigned char* out) {
  ConvertRows(frame, width, width, height, 0, out);
}

void ConvertFrameWithOpacity(const unsigned char* frame, int host_width, int height, unsigned char* out) {
  int out_width = OutputWidth(host_width, 1);
  ConvertRows(frame, host_width, out_width, height, (size_t)out_width * 3, out);
}
