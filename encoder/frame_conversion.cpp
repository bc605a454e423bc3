#include "encoder/frame_conversion.h"

size_t HostRowStride(int width) { return ((size_t)width * 3 + 3) / 4 * 4; }

// Both modes walk the source rows bottom-up; `mask_offset` is the byte offset
// from a pixel to its opacity, or 0 for opaque.
static void ConvertRows(const unsigned char* frame, int host_width, int out_width, int height,
                        size_t mask_offset, unsigned char* out) {
  size_t stride = HostRowStride(host_width);
  const unsigned char* row = frame + (size_t)(height - 1) * stride;
  for (int y = 0; y < height; ++y, row -= stride) {
    const unsigned char* src = row;
    for (int x = 0; x < out_width; ++x, src += 3, out += 4) {
      out[0] = src[0];
      out[1] = src[1];
      out[2] = src[2];
      out[3] = mask_offset ? src[mask_offset] : 255;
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
