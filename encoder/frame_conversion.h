// From a host frame (bottom-up rows of blue, green, red, each row padded to 4
// bytes) to top-down 32-bit pixels (blue, green, red, alpha bytes; straight
// alpha) with no row padding.
#ifndef CORVANE_ENCODER_FRAME_CONVERSION_H
#define CORVANE_ENCODER_FRAME_CONVERSION_H

#include <stddef.h>

// Opaque: the whole `width` x `height` frame with alpha 255 into `out`
// (width * height * 4 bytes). Needs width > 0, height > 0.
void ConvertFrame(const unsigned char* frame, int width, int height, unsigned char* out);

// Right half as opacity: the left OutputWidth(host_width, 1) columns are the picture,
// and the first byte of the pixel as far to the right is each one's alpha.
// Writes OutputWidth(host_width, 1) * height * 4 bytes. Needs host_width > 1, height > 0.
void ConvertFrameWithOpacity(const unsigned char* frame, int host_width, int height, unsigned char* out);

#endif
