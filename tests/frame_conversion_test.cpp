// From the host's bottom-up 24-bit rows to top-down 32-bit pixels.
#include <gtest/gtest.h>

#include "encoder/frame_conversion.h"
#include "tests/test_support.h"

namespace {

TEST(FrameConversionTest, OpaqueReadsRowsBottomUpAndSkipsPadding) {
  // W = 3, H = 2: 12-byte rows, 9 data bytes and 3 of padding.
  const Bytes frame = {1,  2,  3,  4,  5,  6,  7,  8,  9,  0xEE, 0xEE, 0xEE,   // bottom row
                       11, 12, 13, 14, 15, 16, 17, 18, 19, 0xEE, 0xEE, 0xEE};  // top row
  Bytes out(3 * 2 * 4, 0xCC);
  ConvertFrame(frame.data(), 3, 2, out.data());
  const Bytes want = {11, 12, 13, 255, 14, 15, 16, 255, 17, 18, 19, 255,
                      1,  2,  3,  255, 4,  5,  6,  255, 7,  8,  9,  255};
  EXPECT_EQ(out, want);
}

TEST(FrameConversionTest, RightHalfGivesTheAlphaAndKeepsColours) {
  const Bytes frame = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x80, 0x00, 0x00, 0xFF, 0x00, 0x00};
  Bytes out(2 * 4);
  ConvertFrameWithOpacity(frame.data(), 4, 1, out.data());
  EXPECT_EQ(out, (Bytes{0x10, 0x20, 0x30, 0x80, 0x40, 0x50, 0x60, 0xFF}));
}

TEST(FrameConversionTest, OddWidthIgnoresTheLastColumn) {
  // W = 5: two output pixels, masks from pixels 2 and 3, pixel 4 never read.
  Bytes frame = {1, 1, 1, 2, 2, 2, 0x33, 9, 9, 0x44, 9, 9, 0x99, 0x99, 0x99, 0};
  Bytes out(2 * 4);
  ConvertFrameWithOpacity(frame.data(), 5, 1, out.data());
  EXPECT_EQ(out, (Bytes{1, 1, 1, 0x33, 2, 2, 2, 0x44}));
}

TEST(FrameConversionTest, LargerFramesMatchThePixelByPixelModel) {
  for (int width : {1, 2, 6, 7, 10, 33, 64}) {
    for (bool opacity : {false, true}) {
      if (opacity && width < 2) continue;
      Bytes frame = MakeHostFrame(width, 5, (uint32_t)width, opacity);
      int out_width = opacity ? width / 2 : width;
      Bytes out((size_t)out_width * 5 * 4, 0xCC);
      if (opacity) ConvertFrameWithOpacity(frame.data(), width, 5, out.data());
      else ConvertFrame(frame.data(), width, 5, out.data());
      Bytes rgba = ExpectedRgba(frame, width, 5, opacity);
      for (size_t i = 0; i < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);  // B G R A in memory
      EXPECT_EQ(out, rgba) << "width " << width << (opacity ? " with opacity" : "");
    }
  }
}

}  // namespace
