// The chunk CRC against zlib's CRC-32 at every length and alignment that its
// fast path and the table share between them.
#include <gtest/gtest.h>
#include <zlib.h>

#include "apng/crc.h"
#include "tests/test_support.h"

namespace {

TEST(ChunkCrcTest, MatchesZlibAtEveryLengthAndAlignment) {
  BuildCrcTable();
  Bytes bytes(1 << 20);
  uint32_t state = 1;
  for (unsigned char& b : bytes) {
    state = state * 1103515245u + 12345u;
    b = (unsigned char)(state >> 23);
  }
  // Offsets 0 to 15 start the data at every alignment within 16 bytes; the length step grows with
  // the offset, so offset 0 checks every length below 1100 and offset 15 every 16th (0, 16, 32,
  // ...).
  for (size_t offset = 0; offset < 16; ++offset) {
    for (size_t length = 0; length < 1100; length += offset + 1) {
      ASSERT_EQ(ChunkCrc(bytes.data() + offset, length), crc32(0, bytes.data() + offset, (uInt)length))
          << offset << " " << length;
    }
  }
  // A run of almost 1 MiB from a misaligned start, far longer than any length checked above.
  size_t whole = bytes.size() - 3;
  EXPECT_EQ(ChunkCrc(bytes.data() + 3, whole), crc32(0, bytes.data() + 3, (uInt)whole));
}

TEST(ChunkCrcTest, CombinedCrcsMatchZlibOverTheJoinedBytes) {
  BuildCrcTable();
  Bytes bytes(300000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (unsigned char)(i * 2654435761u >> 11);
  for (size_t cut : {(size_t)0, (size_t)1, (size_t)4, (size_t)8, (size_t)1000, (size_t)65537, bytes.size()}) {
    for (size_t end : {cut, cut + 1, cut + 255, bytes.size()}) {
      // Drops ends past the buffer, such as cut + 1 when the cut is the whole buffer.
      if (end > bytes.size()) continue;
      uint32_t first = ChunkCrc(bytes.data(), cut), second = ChunkCrc(bytes.data() + cut, end - cut);
      EXPECT_EQ(CombineChunkCrc(first, second, end - cut), (uint32_t)crc32(0, bytes.data(), (uInt)end))
          << cut << " " << end;
    }
  }
}

}  // namespace
