#include "host/host_frame.h"

#include <string.h>

size_t HostFrameStride(int width) { return ((size_t)width * 3 + 3) / 4 * 4; }

void PlaceInHostFrame(const uint8_t* bgra, int width, int height, int rotation, bool with_alpha, uint8_t* out) {
  bool turned = rotation == 90 || rotation == 270;
  int out_width = turned ? height : width, out_height = turned ? width : height;
  size_t stride = HostFrameStride(with_alpha ? 2 * out_width : out_width);
  ptrdiff_t row = (ptrdiff_t)width * 4;
  for (int y = 0; y < out_height; ++y) {
    // Where the output row starts in the picture, and the step to the next pixel.
    ptrdiff_t at, step;
    switch (rotation) {
      case 90: at = (ptrdiff_t)(height - 1) * row + 4 * y, step = -row; break;
      case 180: at = (ptrdiff_t)(height - 1 - y) * row + 4 * (width - 1), step = -4; break;
      case 270: at = 4 * (ptrdiff_t)(width - 1 - y), step = row; break;
      default: at = (ptrdiff_t)y * row, step = 4; break;
    }
    const uint8_t* src = bgra + at;
    uint8_t* dst = out + (size_t)(out_height - 1 - y) * stride;
    for (int x = 0; x < out_width; ++x, src += step) {
      memcpy(dst + 3 * x, src, 3);
      if (with_alpha) memset(dst + 3 * (out_width + x), src[3], 3);
    }
  }
}
