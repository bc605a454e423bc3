// A libdeflate stream reopened and followed by another: zlib must inflate
// the two joined to both inputs, whatever blocks libdeflate chose (stored,
// fixed, dynamic, one or many) and wherever its last block ended in a byte.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <string>

#include "pngenc/deflate_reopen.h"
#include "tests/test_support.h"

namespace pngenc {
namespace {

// Raw deflate of `in` by libdeflate at `level`.
Bytes Deflate(const Bytes& in, int level) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
  Bytes out(libdeflate_deflate_compress_bound(compressor, in.size()));
  out.resize(libdeflate_deflate_compress(compressor, in.data(), in.size(), out.data(), out.size()));
  libdeflate_free_compressor(compressor);
  return out;
}

// What zlib inflates the raw stream to; empty unless the stream ends exactly
// at its last byte.
Bytes Inflate(const Bytes& stream, size_t most) {
  z_stream inflater = {};
  if (inflateInit2(&inflater, -15) != Z_OK) return {};
  Bytes out(most + 1);
  inflater.next_in = const_cast<unsigned char*>(stream.data());
  inflater.avail_in = (uInt)stream.size();
  inflater.next_out = out.data();
  inflater.avail_out = (uInt)out.size();
  int result = inflate(&inflater, Z_FINISH);
  bool whole = result == Z_STREAM_END && inflater.avail_in == 0;
  out.resize(inflater.total_out);
  inflateEnd(&inflater);
  return whole ? out : Bytes{};
}

// `n` bytes of the given kind: words (dynamic blocks), noise (stored
// blocks), or runs of noise and of repeats (several blocks).
Bytes Make(size_t n, int kind, uint32_t seed) {
  static const char* const kWords[] = {"frame ", "delay ", "chunk ", "the ", "strip ", "of "};
  Bytes bytes;
  uint32_t state = seed;
  while (bytes.size() < n) {
    state = state * 1664525u + 1013904223u;
    if (kind == 0) {
      for (const char* w = kWords[state >> 29 > 5 ? 5 : state >> 29]; *w && bytes.size() < n; ++w) bytes.push_back(*w);
    } else if (kind == 1 || (bytes.size() / 20000) % 2) {
      bytes.push_back((unsigned char)(state >> 24));
    } else {
      bytes.push_back((unsigned char)(bytes.size() % 97));
    }
  }
  return bytes;
}

TEST(DeflateReopenTest, ReopenedStreamFollowedByAnotherInflatesToBoth) {
  struct Case {
    size_t n;
    int kind;
  };
  const Case cases[] = {{1, 0}, {2, 1}, {100, 0}, {5000, 1}, {70000, 1}, {300000, 2}, {400000, 0}};
  const Bytes tail = Make(3000, 0, 99);
  for (int level : {1, 6, 12}) {
    const Bytes second = Deflate(tail, level);
    for (const Case& c : cases) {
      // Nearby lengths move the last block's end to every bit of a byte.
      for (size_t extra = 0; extra < 8; ++extra) {
        Bytes first = Make(c.n + extra, c.kind, (uint32_t)(c.n + extra));
        Bytes stream = Deflate(first, level);
        size_t size = stream.size();
        stream.resize(size + 5);  // exactly the room it may take, so that the sanitizers see more
        ASSERT_EQ(ReopenDeflateStream(stream.data(), &size), 1) << c.n + extra << " bytes at level " << level;
        ASSERT_LE(size, stream.size());
        stream.resize(size);
        EXPECT_TRUE(Inflate(stream + second, first.size() + tail.size()) == first + tail)
            << c.n + extra << " bytes of kind " << c.kind << " at level " << level;
      }
    }
  }
}

TEST(DeflateReopenTest, LeavesWhatDoesNotInflateAsItWas) {
  Bytes whole = Deflate(Make(5000, 0, 1), 6);
  const Bytes cases[] = {Bytes(whole.begin(), whole.end() - 8), Bytes{0xFF, 0xFF, 0xFF}, Bytes{0x00}};
  for (const Bytes& bad : cases) {
    Bytes stream = bad;
    stream.resize(bad.size() + 5, 0xAB);
    size_t size = bad.size();
    EXPECT_EQ(ReopenDeflateStream(stream.data(), &size), 0);
    EXPECT_EQ(size, bad.size());
    EXPECT_TRUE(Bytes(stream.begin(), stream.begin() + bad.size()) == bad);
  }
}

}  // namespace
}  // namespace pngenc
