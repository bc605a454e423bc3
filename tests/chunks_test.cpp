// The CRC and the chunks the output composes, against the exact bytes of the
// format and against zlib's CRC.
#include <gtest/gtest.h>
#include <zlib.h>

#include "apng/chunks.h"
#include "apng/crc.h"
#include "tests/test_support.h"

namespace {

class ChunksTest : public testing::Test {
 protected:
  // Builds crc_table before every test, since the CRC and the chunk composers read it.
  void SetUp() override { BuildCrcTable(); }
};

// Four entries are checked against fixed values, both ends of the table among them.
TEST_F(ChunksTest, CrcTableHoldsThePolynomialsRemainders) {
  EXPECT_EQ(crc_table[0], 0x00000000u);
  EXPECT_EQ(crc_table[1], 0x77073096u);
  EXPECT_EQ(crc_table[128], 0xEDB88320u);
  EXPECT_EQ(crc_table[255], 0x2D02EF8Du);
}

TEST_F(ChunksTest, CrcMatchesZlibOverManyLengths) {
  Bytes data = MakeHostFrame(64, 16, 3);
  // The list holds ints, so the buffer's size is cast; 0 covers empty input, the last value the
  // whole frame.
  for (size_t n : {0, 1, 3, 4, 7, 100, 1000, (int)data.size()}) {
    EXPECT_EQ(ChunkCrc(data.data(), n), crc32(0, data.data(), (uInt)n)) << n << " bytes";
  }
}

TEST_F(ChunksTest, ComposedChunksAreByteExact) {
  const Bytes actl = {0x00, 0x00, 0x00, 0x08, 0x61, 0x63, 0x54, 0x4C, 0x00, 0x00,
                      0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0xCE, 0xED, 0xBA, 0xC0};
  const Bytes fctl = {0x00, 0x00, 0x00, 0x1A, 0x66, 0x63, 0x54, 0x4C, 0x00, 0x00, 0x00, 0x00, 0x00,
                      0x00, 0x01, 0x40, 0x00, 0x00, 0x00, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                      0x00, 0x00, 0x03, 0xE9, 0x75, 0x30, 0x00, 0x00, 0xBF, 0xFF, 0x58, 0x41};
  const Bytes text = {0x00, 0x00, 0x00, 0x10, 0x74, 0x45, 0x58, 0x74, 0x43, 0x6F, 0x6D, 0x6D, 0x65, 0x6E,
                      0x74, 0x00, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0xB4, 0xEE, 0x8A, 0x1E};
  const Bytes iend = {0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  // One 64-byte buffer, larger than any chunk here, is reused, and only the first kActlSize,
  // kFctlSize, kTextSize or kIendSize bytes are compared with the literal expected bytes.
  Bytes out(64);
  ComposeActl(out.data(), 3, 0);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + kActlSize), actl);
  ComposeFctl(out.data(), 0, 320, 240, 1001, 30000);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + kFctlSize), fctl);
  ComposeText(out.data());
  EXPECT_EQ(Bytes(out.begin(), out.begin() + kTextSize), text);
  ComposeIend(out.data());
  EXPECT_EQ(Bytes(out.begin(), out.begin() + kIendSize), iend);
}

TEST_F(ChunksTest, FctlCarriesItsFieldsBigEndian) {
  Bytes out(kFctlSize);
  // Every field gets distinct bytes, so 0x01020304 coming out as 01 02 03 04 shows the most
  // significant byte goes first.
  ComposeFctl(out.data(), 0x01020304, 0x0A0B0C0D, 7, 0xFFFF, 0x1234);
  const Bytes data_start = {0x01, 0x02, 0x03, 0x04, 0x0A, 0x0B, 0x0C, 0x0D, 0, 0, 0, 7};
  EXPECT_EQ(Bytes(out.begin() + 8, out.begin() + 20), data_start);
  EXPECT_EQ(Bytes(out.begin() + 28, out.begin() + 34), (Bytes{0xFF, 0xFF, 0x12, 0x34, 0, 0}));
  // ReadChunks is handed 8 leading bytes before the chunk, as in every test here.
  EXPECT_EQ(ReadChunks(Bytes(8) + out).at(0).stored_crc, ZlibChunkCrc(ReadChunks(Bytes(8) + out).at(0)));
}

// An IDAT inside a buffer whose 4 preceding bytes belong to an earlier chunk.
Bytes BufferWithIdat(const Bytes& data) { return Bytes{0xAA, 0xBB, 0xCC, 0xDD} + MakeChunk("IDAT", data); }

TEST_F(ChunksTest, EmptyIdatBecomesSixteenByteFdat) {
  Bytes buffer = BufferWithIdat({});
  // The empty IDAT is 12 bytes, 16 with the four before it; the fdAT, with its 4-byte sequence
  // number, fills those 16 bytes from the buffer's start, which the call returns. The CRC of no
  // bytes is passed as the data's CRC.
  unsigned char* fdat = RewriteIdatAsFdat(buffer.data() + 4, 0, 7, (uint32_t)crc32(0, nullptr, 0));
  EXPECT_EQ(fdat, buffer.data());
  ASSERT_EQ(buffer.size(), 16u);
  std::vector<Chunk> chunks = ReadChunks(Bytes(8) + buffer);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].type, "fdAT");
  EXPECT_EQ(chunks[0].data, (Bytes{0, 0, 0, 7}));
  EXPECT_EQ(chunks[0].stored_crc, ZlibChunkCrc(chunks[0]));
}

TEST_F(ChunksTest, IdatBecomesFdatInPlaceKeepingItsData) {
  const Bytes data = {1, 2, 3, 4, 5, 250, 251};
  Bytes buffer = BufferWithIdat(data);
  size_t before = buffer.size();
  // The four preceding bytes are overwritten, so the size stays and the data becomes the sequence
  // number, 1 2 3 4, then the IDAT's bytes.
  RewriteIdatAsFdat(buffer.data() + 4, (uint32_t)data.size(), 0x01020304,
                    (uint32_t)crc32(0, data.data(), (uInt)data.size()));
  ASSERT_EQ(buffer.size(), before);
  std::vector<Chunk> chunks = ReadChunks(Bytes(8) + buffer);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].type, "fdAT");
  EXPECT_EQ(chunks[0].data, (Bytes{1, 2, 3, 4} + data));
  EXPECT_EQ(chunks[0].stored_crc, ZlibChunkCrc(chunks[0]));
}

}  // namespace
