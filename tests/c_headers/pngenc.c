/* pngenc/pngenc.h alone, compiled as C99 with every warning an error. */
#include "pngenc/pngenc.h"

#include <stdlib.h>

int PngencCompilesAsC(const unsigned char* pixels, const PngencSink* sink);
int PngencCompilesAsC(const unsigned char* pixels, const PngencSink* sink) {
  size_t size = 0;
  unsigned char* png = PngencEncodeInStrips(pixels, 1, 1, 4, PNGENC_MAX_STRIPS, 0, &size);
  free(png);
  return PngencEncodeTo(pixels, 1, 1, 4, sink) + (PngencEncode(pixels, 1, 1, 4, &size) != NULL);
}
