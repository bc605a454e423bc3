/*
 * Copies a decoded picture into the host frame layout. Output rows are written from the bottom up,
 * and each one walks the source from a start offset with a step chosen by the rotation. With
 * alpha, the right half of each row gets the alpha byte repeated as grey.
 */
#include "host/host_frame.h"

#include <string.h>

#include "plugin/interface/output_request.h"

void PlaceInHostFrame(const uint8_t* picture, ptrdiff_t stride, int pixel_bytes, int width, int height, int rotation,
                      bool with_alpha, uint8_t* out) {
  bool turned = rotation == 90 || rotation == 270;
  int out_width = turned ? height : width, out_height = turned ? width : height;
  // With alpha the row holds twice out_width pixels.
  size_t out_stride = HostFrameStride(with_alpha ? 2 * out_width : out_width);
  ptrdiff_t pixel = pixel_bytes;
  for (int y = 0; y < out_height; ++y) {
    uint8_t* dst = out + (size_t)(out_height - 1 - y) * out_stride;
    // Fast path: with no turn, no alpha and 3-byte pixels, each output row is one source row
    // copied whole.
    if (rotation == 0 && !with_alpha && pixel_bytes == 3) {
      memcpy(dst, picture + (ptrdiff_t)y * stride, (size_t)width * 3);
      continue;
    }
    // Where the output row starts in the picture, and the step to the next pixel.
    ptrdiff_t at, step;
    switch (rotation) {
      // Output row y reads source column y from the bottom row upward, so y = 0 starts at the
      // bottom-left pixel.
      case 90: at = (ptrdiff_t)(height - 1) * stride + pixel * y, step = -stride; break;
      case 180: at = (ptrdiff_t)(height - 1 - y) * stride + pixel * (width - 1), step = -pixel; break;
      case 270: at = pixel * (width - 1 - y), step = stride; break;
      default: at = (ptrdiff_t)y * stride, step = pixel; break;
    }
    const uint8_t* src = picture + at;
    for (int x = 0; x < out_width; ++x, src += step) {
      memcpy(dst + 3 * x, src, 3);
      if (with_alpha) memset(dst + 3 * (out_width + x), src[3], 3);
    }
  }
}
