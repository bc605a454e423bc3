// One host frame to a complete PNG file in memory, through GDI+.
#ifndef CORVANE_ENCODER_ENCODE_FRAME_H
#define CORVANE_ENCODER_ENCODE_FRAME_H

#include "platform/windows_api.h"

// Whether a frame of `out_width` x `height` output pixels can be encoded: the
// 32-bit pixel buffer, its row (a signed 32-bit stride) and the image
// library's sizes all fit in 32 bits. The encoders refuse any other size.
bool EncodableFrameSize(int out_width, int height);

// Opaque mode. `width` is the output width, equal to the host frame's.
// Returns a GMEM_FIXED block holding the PNG, which the caller frees with
// GlobalFree, and its byte count in `*size` (left alone on failure; `size`
// may be null); null on any failure, with everything taken released.
void* EncodeFrame(int width, const void* pixels, int height, int* size);

// Right-half-opacity mode: as EncodeFrame, but `width` is the host frame's
// full width and the PNG is width / 2 pixels wide.
void* EncodeFrameWithOpacity(int width, const void* pixels, int height, int* size);

// Finds the installed encoder for "image/png": returns its index in the
// encoder list and copies its class id to `*clsid`, or returns -1.
int FindPngEncoder(CLSID* clsid);

#endif
