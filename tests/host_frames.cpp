/*
 * Builds bottom-up BGR host frames whose padding bytes are 0xEE. It also computes the RGBA, top
 * row first, that decoding should give: rows reversed, channels swapped, and alpha taken from the
 * right half or set to 255.
 */
#include "tests/host_frames.h"

#include <stddef.h>

#include "plugin/interface/output_request.h"

Bytes MakeHostFrame(int width, int height, uint32_t seed, bool mask_right) {
  size_t stride = HostFrameStride(width);
  Bytes frame(stride * height, 0xEE);  // padding bytes are never part of a picture
  // The + 1 keeps seed 0 from starting the noise at state 0.
  uint32_t state = seed * 2654435761u + 1;
  for (int row = 0; row < height; ++row) {
    for (int x = 0; x < width; ++x) {
      unsigned char* px = frame.data() + row * stride + 3 * x;
      if (mask_right && x >= width / 2) {
        // The ramp runs from 0 to 255 across the half. For width 8, columns 4 to 7 get 0, 85, 170
        // and 255. The guard avoids dividing by zero when the half is 0 or 1 columns wide. Odd
        // seeds XOR 0x0F so that frames differ.
        unsigned char a = (unsigned char)((x - width / 2) * 255 / (width / 2 > 1 ? width / 2 - 1 : 1));
        px[0] = px[1] = px[2] = (unsigned char)(a ^ (seed & 1 ? 0x0F : 0));
      } else if (x < width / 3) {
        px[0] = (unsigned char)(x + seed);
        px[1] = (unsigned char)(row * 2);
        px[2] = (unsigned char)(x + row + seed * 7);
      } else {
        for (int c = 0; c < 3; ++c) {
          state = state * 1664525u + 1013904223u;
          px[c] = (unsigned char)(state >> 24);
        }
      }
    }
  }
  return frame;
}

Bytes ExpectedRgba(const Bytes& frame, int host_width, int height, bool right_half_opacity) {
  int out_width = OutputWidth(host_width, right_half_opacity);
  size_t stride = HostFrameStride(host_width);
  Bytes rgba;
  rgba.reserve((size_t)out_width * height * 4);
  for (int y = 0; y < height; ++y) {
    // Row y from the top is stored at height - 1 - y.
    const unsigned char* row = frame.data() + (size_t)(height - 1 - y) * stride;
    for (int x = 0; x < out_width; ++x) {
      rgba.push_back(row[3 * x + 2]);
      rgba.push_back(row[3 * x + 1]);
      rgba.push_back(row[3 * x]);
      // Alpha comes from the blue byte out_width columns to the right.
      rgba.push_back(right_half_opacity ? row[3 * (x + out_width)] : 255);
    }
  }
  return rgba;
}
