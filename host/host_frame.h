// Placing a decoded picture in the host's frame layout: bottom-up rows of
// blue, green, red, each padded to a multiple of 4 bytes.
#ifndef CORVANE_HOST_HOST_FRAME_H
#define CORVANE_HOST_HOST_FRAME_H

#include <stddef.h>
#include <stdint.h>

// Copies the `width` x `height` picture `picture` (top-down rows `stride`
// bytes apart, pixels of `pixel_bytes` bytes: 3 for blue, green, red, 4 with
// alpha after them) into `out`, turned `rotation` degrees clockwise (0, 90,
// 180 or 270). With `with_alpha` (4-byte pixels only) the frame is twice as
// wide: the colour on the left, the alpha as grey on the right. `out` holds
// the whole frame, padding included, which is left as it is.
void PlaceInHostFrame(const uint8_t* picture, ptrdiff_t stride, int pixel_bytes, int width, int height, int rotation,
                      bool with_alpha, uint8_t* out);

#endif
