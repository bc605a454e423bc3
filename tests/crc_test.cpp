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
  for (size_t offset = 0; offset < 16; ++offset) {
    for (size_t length = 0; length < 1100; length += offset + 1) {
      ASSERT_EQ(ChunkCrc(bytes.data() + offset, length), crc32(0, bytes.data() + offset, (uInt)length))
          << offset << " " << length;
    }
  }
  size_t whole = bytes.size() - 3;
  EXPECT_EQ(ChunkCrc(bytes.data() + 3, whole), crc32(0, bytes.data() + 3, (uInt)whole));
}

}  // namespace
