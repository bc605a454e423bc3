// One frame of any size, mode and pixels through the encoder, decoded back
// by libpng and compared with what the frame holds.
#include <png.h>
#include <string.h>

#include <vector>

#include "encoder/encode_frame.h"
#include "platform/windows_api.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  int width = in.Byte() % 80 + 1;  // small, so that a run stays fast
  int height = in.Byte() % 40 + 1;
  bool opacity = in.Byte() & 1;
  size_t stride = ((size_t)width * 3 + 3) / 4 * 4;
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
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  Require(png_image_begin_read_from_memory(&image, png, (size_t)png_size) != 0, "libpng reads it");
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(image));
  Require(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) != 0, "libpng decodes it");
  GlobalFree(png);
  Require((int)image.width == out_width && (int)image.height == height, "size");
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
