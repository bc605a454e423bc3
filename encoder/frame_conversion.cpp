#include "encoder/frame_conversion.h"

#include <stdint.h>
#include <string.h>

size_t HostRowStride(int width) { return ((size_t)width * 3 + 3) / 4 * 4; }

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

// Both modes walk the source rows bottom-up; `mask_offset` is the byte offset
// from a pixel to its opacity, or 0 for opaque. Four pixels (12 bytes) at a
// time as three 32-bit words: a quarter of the loads and stores of a byte at
// a time, on the module's busiest path.
static void ConvertRows(const unsigned char* frame, int host_width, int out_width, int height,
                        size_t mask_offset, unsigned char* out) {
  size_t stride = HostRowStride(host_width);
  const unsigned char* row = frame + (size_t)(height - 1) * stride;
  for (int y = 0; y < height; ++y, row -= stride) {
    const unsigned char* src = row;
    int x = 0;
    for (; x + 4 <= out_width; x += 4, src += 12, out += 16) {
      uint32_t w0 = Load32(src), w1 = Load32(src + 4), w2 = Load32(src + 8);
      Store32(out, (w0 & 0xFFFFFF) | AlphaOf(src, mask_offset));
      Store32(out + 4, (w0 >> 24 | (w1 & 0xFFFF) << 8) | AlphaOf(src + 3, mask_offset));
      Store32(out + 8, (w1 >> 16 | (w2 & 0xFF) << 16) | AlphaOf(src + 6, mask_offset));
      Store32(out + 12, (w2 >> 8) | AlphaOf(src + 9, mask_offset));
    }
    for (; x < out_width; ++x, src += 3, out += 4) {
      Store32(out, (uint32_t)src[0] | (uint32_t)src[1] << 8 | (uint32_t)src[2] << 16 | AlphaOf(src, mask_offset));
    }
  }
}

void ConvertFrame(const unsigned char* frame, int width, int height, unsigned char* out) {
  ConvertRows(frame, width, width, height, 0, out);
}

void ConvertFrameWithOpacity(const unsigned char* frame, int host_width, int height, unsigned char* out) {
  int out_width = host_width / 2;
  ConvertRows(frame, host_width, out_width, height, (size_t)out_width * 3, out);
}
