// One frame of any size, mode and pixels through the encoder, decoded back
// by libpng and compared with what the frame holds; and the PNG writer alone
// on larger images cut into any number of strips, so that the joins of the
// strips' streams are reached too. (The split into 1 MiB IDAT chunks needs
// larger images than fuzzing runs quickly; the unit tests cover it.)
#include <png.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "encoder/encode_frame.h"
#include "pngenc/pngenc.h"
#include "platform/windows_api.h"
#include "plugin/interface/output_request.h"
#include "tests/fuzz/fuzz_support.h"

// Decodes `png` with libpng into RGBA; aborts unless it is width x height.
static std::vector<unsigned char> Decode(const void* png, size_t size, int width, int height) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  Require(png_image_begin_read_from_memory(&image, png, size) != 0, "libpng reads it");
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(image));
  Require(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) != 0, "libpng decodes it");
  Require((int)image.width == width && (int)image.height == height, "size");
  return rgba;
}

static void FuzzStrips(FuzzInput in) {
  uint32_t width = (uint32_t)in.Byte() + 1 + (in.Byte() & 1) * 256;  // up to 512
  uint32_t height = (uint32_t)in.Byte() + 1;
  uint32_t strips = in.Byte() % 17;  // 0: the writer's own choice
  std::vector<unsigned char> bgra((size_t)width * height * 4);
  for (size_t i = 0; i < bgra.size(); ++i) bgra[i] = in.size ? in.data[(i * 7) % in.size] ^ (unsigned char)(i >> 9) : 0;
  size_t png_size = 0;
  unsigned char* png = PngencEncodeInStrips(bgra.data(), width, height, (size_t)width * 4, strips, 0, &png_size);
  Require(png != nullptr, "encodes in strips");
  std::vector<unsigned char> rgba = Decode(png, png_size, (int)width, (int)height);
  free(png);
  for (size_t i = 0; i < bgra.size(); i += 4)
    Require(rgba[i] == bgra[i + 2] && rgba[i + 1] == bgra[i + 1] && rgba[i + 2] == bgra[i] && rgba[i + 3] == bgra[i + 3],
            "pixels in strips");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  if (size > 0 && data[0] == 0xFF) {
    in.Byte();
    FuzzStrips(in);
    return 0;
  }
  int width = in.Byte() % 80 + 1;  // small, so that a run stays fast
  int height = in.Byte() % 40 + 1;
  bool opacity = in.Byte() & 1;
  size_t stride = HostFrameStride(width);
  std::vector<unsigned char> frame(stride * height);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = in.size ? in.data[i % in.size] : (unsigned char)i;

  int out_width = opacity ? width / 2 : width;
  int png_size = -1;
  void* png = opacity ? EncodeFrameWithOpacity(width, frame.data(), height, &png_size)
                      : EncodeFrame(width, frame.data(), height, &png_size);
  if (out_width == 0) {
    Require(png == nullptr && png_size == -1, "an empty frame is refused");
    return 0;
  }
  Require(png != nullptr && png_size > 0, "encodes");
  std::vector<unsigned char> rgba = Decode(png, (size_t)png_size, out_width, height);
  GlobalFree(png);
  for (int y = 0; y < height; ++y) {
    const unsigned char* row = frame.data() + (size_t)(height - 1 - y) * stride;
    for (int x = 0; x < out_width; ++x) {
      const unsigned char* px = &rgba[((size_t)y * out_width + x) * 4];
      unsigned char alpha = opacity ? row[3 * (x + out_width)] : 255;
      Require(px[0] == row[3 * x + 2] && px[1] == row[3 * x + 1] && px[2] == row[3 * x] && px[3] == alpha,
              "pixels");
    }
  }
  return 0;
}
