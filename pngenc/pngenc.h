/* pngenc: a fast PNG encoder for 32-bit BGRA images, on ISA-L's and
 * libdeflate's deflate.
 * The library's one public header; C-shaped, so C and C++ can call it. It
 * depends on nothing of Corvane: the Linux GDI+ stand-in's save
 * (platform/standin/gdiplus.cpp) calls it through this header alone. Design:
 * pngenc/DESIGN.md. */
#ifndef PNGENC_PNGENC_H
#define PNGENC_PNGENC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Encodes a top-down image of 32-bit pixels (blue, green, red, alpha bytes;
 * straight alpha), rows `stride` bytes apart, as a complete PNG: 8-bit
 * truecolour with alpha, rows filtered and the zlib stream compressed as the
 * frame's plan says (pngenc/DESIGN.md), on up to one thread per processor
 * (at most 16), all joined before returning; the stream split over IDAT
 * chunks. `pixels` (height rows of `stride` bytes, read only) and `size`
 * must not be null. Returns a malloc'd block that the caller frees and its
 * size in `*size`, or null (`*size` untouched) when a pointer is null,
 * memory runs out or the dimensions are zero or too large. */
unsigned char* PngencEncode(const unsigned char* pixels, uint32_t width, uint32_t height, size_t stride,
                            size_t* size);

/* Where PngencEncodeTo puts a PNG: `start` learns its size before any byte,
 * then `put` takes the bytes in order. Each returns 0 to give up. Both
 * must be set; `context` is the caller's and is passed through. */
typedef struct PngencSink {
  void* context;
  int (*start)(void* context, size_t size);
  int (*put)(void* context, const void* bytes, size_t n);
} PngencSink;

/* PngencEncode into `sink` (not null, read only) instead of a block: no
 * copy of the whole PNG is made. Returns 1, or 0 as PngencEncode returns
 * null or when the sink gives up or lacks `start` or `put`. */
int PngencEncodeTo(const unsigned char* pixels, uint32_t width, uint32_t height, size_t stride,
                   const PngencSink* sink);

/* PngencEncode with the image cut into `strips` strips (at most the height
 * and PNGENC_MAX_STRIPS) and no plan (the filter chosen per row), or as
 * PngencEncode plans it when `strips` is 0; compressed by `threads` threads
 * (at most the strips and 16), or one per processor when 0. */
#define PNGENC_MAX_STRIPS 256u
unsigned char* PngencEncodeInStrips(const unsigned char* pixels, uint32_t width, uint32_t height, size_t stride,
                                    uint32_t strips, uint32_t threads, size_t* size);

#ifdef __cplusplus
}
#endif

#endif
