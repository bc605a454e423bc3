// One host frame to a complete PNG in memory, read back by libpng; every
// failure of the platform releases what was taken.
#include <gtest/gtest.h>

#include "encoder/encode_frame.h"
#include "tests/controls/standin_controls.h"
#include "platform/windows_api.h"
#include "tests/test_support.h"

namespace {

class EncodeFrameTest : public testing::Test {
 protected:
  // Planned failures from an earlier test must not carry into this one; call counts and the
  // outstanding tally are not cleared by StandinReset.
  void SetUp() override { StandinReset(); }
  // Every test must have freed whatever it got back, so any block, stream, bitmap, session or
  // object still counted here makes the test fail.
  void TearDown() override {
    StandinReset();
    StandinCounts left = StandinOutstanding();
    EXPECT_EQ(left.blocks, 0);
    EXPECT_EQ(left.streams, 0);
    EXPECT_EQ(left.bitmaps, 0);
    EXPECT_EQ(left.gdiplus_sessions, 0);
    EXPECT_EQ(left.gdip_objects, 0);
  }
};

TEST_F(EncodeFrameTest, DecodesToTheFramesPixelsInBothModes) {
  struct Case {
    int host_width, height;
    bool opacity;
  };
  // Opacity cases use both even and odd host widths, so halving drops a column in some (5 gives 2,
  // 641 gives 320).
  const Case cases[] = {{1, 1, false}, {3, 2, false}, {320, 240, false}, {97, 13, false},
                        {2, 1, true},  {5, 3, true},  {641, 240, true},  {200, 120, true}};
  for (const Case& c : cases) {
    Bytes frame = MakeHostFrame(c.host_width, c.height, 11, c.opacity);
    int size = -1;
    // Each encoder returns a block that is freed with GlobalFree, so TearDown finds no block left.
    void* png = c.opacity ? EncodeFrameWithOpacity(c.host_width, frame.data(), c.height, &size)
                          : EncodeFrame(c.host_width, frame.data(), c.height, &size);
    ASSERT_NE(png, nullptr) << c.host_width << "x" << c.height;
    uint32_t width = 0, height = 0;
    Bytes rgba = DecodeWithLibpng(png, (size_t)size, &width, &height);
    GlobalFree(png);
    EXPECT_EQ((int)width, c.opacity ? c.host_width / 2 : c.host_width);
    EXPECT_EQ((int)height, c.height);
    EXPECT_TRUE(rgba == ExpectedRgba(frame, c.host_width, c.height, c.opacity))
        << c.host_width << "x" << c.height << (c.opacity ? " with opacity" : "");
  }
}

TEST_F(EncodeFrameTest, BlockStartsWithSignatureAndIhdrOfTheOutputSize) {
  Bytes frame = MakeHostFrame(641, 9, 2, true);
  int size = 0;
  unsigned char* png = static_cast<unsigned char*>(EncodeFrameWithOpacity(641, frame.data(), 9, &size));
  ASSERT_NE(png, nullptr);
  Bytes bytes(png, png + size);
  GlobalFree(png);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 8), (Bytes{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}));
  std::vector<Chunk> chunks = ReadChunks(bytes);
  ASSERT_FALSE(chunks.empty());
  EXPECT_EQ(chunks[0].type, "IHDR");
  // The host width 641 halves to an output width of 320 with opacity.
  EXPECT_EQ(Be32(&chunks[0].data[0]), 320u);
  EXPECT_EQ(Be32(&chunks[0].data[4]), 9u);
  EXPECT_EQ(chunks[0].data[8], 8);  // bit depth
  EXPECT_EQ(chunks[0].data[9], 6);  // truecolour with alpha
  EXPECT_EQ(chunks.back().type, "IEND");
  // The stored CRC of every chunk, IEND included, must equal zlib's.
  for (const Chunk& c : chunks) EXPECT_EQ(c.stored_crc, ZlibChunkCrc(c)) << c.type;
}

TEST_F(EncodeFrameTest, RefusesWithoutTakingAnything) {
  Bytes frame = MakeHostFrame(4, 4, 1);
  // Call counts only grow, so snapshots taken before the refusals prove that none of them
  // allocated or started the library.
  long allocs = StandinCallCount(kStandinGlobalAlloc);
  long startups = StandinCallCount(kStandinStartup);
  int size = -7;
  EXPECT_EQ(EncodeFrame(4, nullptr, 4, &size), nullptr);
  EXPECT_EQ(EncodeFrameWithOpacity(4, nullptr, 4, &size), nullptr);
  // 1 / 2 gives an output width of 0.
  EXPECT_EQ(EncodeFrameWithOpacity(1, frame.data(), 4, &size), nullptr);  // zero output width
  EXPECT_EQ(EncodeFrame(4, frame.data(), 0, &size), nullptr);
  // 65536 x 16384 x 4 = 2^32 bytes, one more than a 32-bit count can hold.
  EXPECT_EQ(EncodeFrame(65536, frame.data(), 16384, &size), nullptr);  // 2^32 bytes of pixels
  // No refusal writes the size.
  EXPECT_EQ(size, -7);
  EXPECT_EQ(StandinCallCount(kStandinGlobalAlloc), allocs);
  EXPECT_EQ(StandinCallCount(kStandinStartup), startups);
}

TEST_F(EncodeFrameTest, SizePointerMayBeNull) {
  Bytes frame = MakeHostFrame(8, 8, 1);
  void* png = EncodeFrame(8, frame.data(), 8, nullptr);
  EXPECT_NE(png, nullptr);
  GlobalFree(png);
}

TEST_F(EncodeFrameTest, FindsThePngEncoderAmongOthers) {
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartupInput input;
  // The encoder list only exists while a library session runs, so the session is opened before the
  // search and closed after it.
  ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
  CLSID clsid = {};
  int index = FindPngEncoder(&clsid);
  Gdiplus::GdiplusShutdown(token);
  EXPECT_GT(index, 0);  // not the first in the list
  const CLSID png = {0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
  EXPECT_EQ(memcmp(&clsid, &png, sizeof png), 0);
  // Without a running library there is no list.
  EXPECT_EQ(FindPngEncoder(&clsid), -1);
}

// Fails each platform operation at each of its calls in turn: every failure
// gives null, leaves the size alone and releases everything (checked after
// every attempt, and again by TearDown).
TEST_F(EncodeFrameTest, EveryFailureReleasesWhatItTook) {
  const StandinOp ops[] = {kStandinGlobalAlloc,  kStandinCreateStream, kStandinStartup,
                           kStandinBitmapAlloc,  kStandinCreateBitmap, kStandinSave};
  Bytes frame = MakeHostFrame(300, 200, 5, true);  // several stream writes
  for (StandinOp op : ops) {
    int failures = 0;
    for (int nth = 0; nth < 100; ++nth) {
      // Each plan replaces the one before; nth counts calls from this attempt's start.
      StandinFailCall(op, nth);
      int size = -7;
      // Both modes give the same 150-pixel output width, so either one makes the same platform
      // calls on alternate attempts.
      void* png = (nth % 2) ? EncodeFrameWithOpacity(300, frame.data(), 200, &size)
                            : EncodeFrame(150, frame.data(), 200, &size);
      StandinCounts left = StandinOutstanding();
      EXPECT_EQ(left.blocks, png ? 1 : 0) << "op " << op << " call " << nth;
      EXPECT_EQ(left.streams + left.bitmaps + left.gdiplus_sessions + left.gdip_objects, 0)
          << "op " << op << " call " << nth;
      if (png) {
        GlobalFree(png);
        // The plan is still armed after a success; the reset below disarms it before the next
        // operation.
        break;  // the planned failure lay beyond the calls one frame makes
      }
      EXPECT_EQ(size, -7);
      ++failures;
    }
    StandinReset();
    // At least one failing attempt shows that the encoder calls this operation at all.
    EXPECT_GE(failures, 1) << "op " << op << " is never used";
  }
}

}  // namespace
