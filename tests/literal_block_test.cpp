// The literal-only deflate block read back by zlib's inflater: alone, final or
// followed by more of the stream, and several blocks in a row; for byte
// counts from a single value to a distribution too skewed for 12-bit codes.
// Also the counts a block's code is fitted to, every byte counted.
#include <gtest/gtest.h>
#include <math.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <queue>
#include <string>
#include <utility>
#include <vector>

#include "pngenc/literal_block.h"
#include "pngenc/literal_counts.h"
#include "tests/test_support.h"

namespace pngenc {
namespace {

uint32_t NextRandom(uint32_t* state) {
  *state = *state * 1664525u + 1013904223u;
  return *state >> 8;
}

// Value v occurs Fibonacci(v + 1) times among 25 values: plain Huffman codes
// for these counts run to over 20 bits. In runs, rarest first, so that the
// longest codes come several in a row, as many as the bit writer takes at once.
Bytes FibonacciPattern() {
  Bytes pattern;
  uint32_t previous = 0, count = 1;
  for (unsigned v = 0; v < 25; ++v) {
    pattern.insert(pattern.end(), count, (unsigned char)(v * 10 + 3));
    uint32_t next = previous + count;
    previous = count;
    count = next;
  }
  return pattern;
}

enum Kind { kOneValue, kTwoValues, kUniform, kSkewed, kSpread };

Bytes MakeBytes(Kind kind, size_t n) {
  static const Bytes skewed = FibonacciPattern();
  Bytes bytes(n);
  uint32_t state = (uint32_t)n;
  for (size_t i = 0; i < n; ++i) {
    uint32_t r = NextRandom(&state);
    bytes[i] = kind == kOneValue    ? (unsigned char)0xA7
               : kind == kTwoValues ? (unsigned char)(r & 1 ? 0x00 : 0xFF)
               : kind == kUniform   ? (unsigned char)r
               : kind == kSkewed    ? skewed[i % skewed.size()]
                                    : (unsigned char)(r % (1 + (r >> 8) % 64));
  }
  return bytes;
}

const char* KindName(Kind kind) {
  static const char* const kNames[] = {"one value", "two values", "uniform", "skewed", "spread"};
  return kNames[kind];
}

// The longest code of an unlimited Huffman code for `counts` (how deep its tree is).
unsigned HuffmanDepth(const uint32_t counts[256]) {
  typedef std::pair<uint64_t, unsigned> Node;  // weight, depth below it
  std::priority_queue<Node, std::vector<Node>, std::greater<Node>> queue;
  for (unsigned v = 0; v < 256; ++v) {
    if (counts[v] > 0) queue.push({counts[v], 0});
  }
  queue.push({1, 0});  // the end of the block
  while (queue.size() > 1) {
    Node x = queue.top();
    queue.pop();
    Node y = queue.top();
    queue.pop();
    queue.push({x.first + y.first, std::max(x.second, y.second) + 1});
  }
  return queue.top().second;
}

// The entropy of bytes with these counts, in bits a byte: no code does better.
double Entropy(const uint32_t counts[256], size_t n) {
  double bits = 0;
  for (unsigned v = 0; v < 256; ++v) {
    if (counts[v] > 0) bits += counts[v] * log2((double)n / counts[v]);
  }
  return bits / (double)n;
}

// Raw deflate data inflated by zlib; false unless the stream ends exactly at
// the end of `deflated`.
bool InflateRaw(const Bytes& deflated, Bytes* out) {
  z_stream z = {};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = const_cast<unsigned char*>(deflated.data());
  z.avail_in = (uInt)deflated.size();
  out->clear();
  int status = Z_OK;
  unsigned char buffer[65536];
  while (status == Z_OK) {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    out->insert(out->end(), buffer, buffer + (sizeof buffer - z.avail_out));
  }
  inflateEnd(&z);
  return status == Z_STREAM_END && z.avail_in == 0;
}

// The ways of writing a block that this machine runs.
std::vector<LiteralWriter> WritersThisMachineRuns() {
  std::vector<LiteralWriter> writers = {kLiteralWriterScalar};
  if (BestLiteralWriter() == kLiteralWriterAvx512Vbmi) writers.push_back(kLiteralWriterAvx512Vbmi);
  return writers;
}

// One block for `bytes`, in a buffer with exactly the slack the writer is
// allowed, so that the sanitizers catch a store past it.
Bytes WriteBlock(const Bytes& bytes, int last, LiteralWriter writer) {
  uint32_t counts[256];
  CountBytes(bytes.data(), bytes.size(), counts);
  LiteralCode code;
  FitLiteralCode(counts, &code);
  size_t size = LiteralBlockSize(&code, last);
  Bytes out(size + 8);
  size_t written = WriteLiteralBlockWith(writer, &code, bytes.data(), bytes.size(), last, out.data());
  EXPECT_EQ(written, size) << "last " << last;
  out.resize(written);
  return out;
}

// "spread" falls off like filtered photographs do: codes of 3 to 12 bits in
// every mix, so the bit buffer is filled to every level.
const Kind kKinds[] = {kOneValue, kTwoValues, kUniform, kSkewed, kSpread};
const size_t kLengths[] = {0, 1, 3, 4, 5, 63, 64, 65, 127, 128, 129, 300000};

TEST(LiteralBlockTest, CountsEveryByte) {
  for (Kind kind : kKinds) {
    for (size_t n : kLengths) {
      Bytes bytes = MakeBytes(kind, n);
      uint32_t counts[256], want[256] = {};
      for (unsigned char b : bytes) ++want[b];
      CountBytes(bytes.data(), n, counts);
      for (unsigned v = 0; v < 256; ++v) ASSERT_EQ(counts[v], want[v]) << KindName(kind) << " " << n << " value " << v;
    }
  }
}

// "spread" bytes with a few rare values planted at scattered places: in the
// middle of a 4 KiB stretch, and the last byte and one 40 before it (short
// of a 64-byte group).
Bytes RareValuesPlanted(size_t n) {
  Bytes bytes = MakeBytes(kSpread, n);
  const size_t spots[] = {1024, 2047 + 4096, 3 * 4096 + 3000, n - 41, n - 1};
  unsigned char rare = 200;
  for (size_t at : spots) bytes[at] = rare++;
  return bytes;
}

TEST(LiteralBlockTest, TheCodeIsFittedToEveryByte) {
  // Below and above 16 KiB, where codes were once fitted to a sample.
  const size_t sizes[] = {0, 5, 16383, 16384, 72013, 302013};
  for (size_t n : sizes) {
    for (int planted : {0, 1}) {
      if (planted && n < 16383) continue;  // too short to plant in
      SCOPED_TRACE("n " + std::to_string(n) + " planted " + std::to_string(planted));
      Bytes bytes = planted ? RareValuesPlanted(n) : MakeBytes(kSpread, n);
      uint32_t counts[256] = {};
      for (unsigned char b : bytes) ++counts[b];
      LiteralCode want, code;
      FitLiteralCode(counts, &want);
      FitLiteralCodeToBytes(bytes.data(), n, &code);
      EXPECT_EQ(code.data_bits, want.data_bits);
      for (unsigned s = 0; s < kLiteralSymbols; ++s) ASSERT_EQ(code.lengths[s], want.lengths[s]) << "symbol " << s;
    }
  }
}

TEST(LiteralBlockTest, CodeFittedToTheBytesCodesEveryByteInTheSizeItStates) {
  const Bytes cases[] = {RareValuesPlanted(302013), MakeBytes(kSkewed, 300000), MakeBytes(kUniform, 72013),
                         MakeBytes(kOneValue, 20000), MakeBytes(kSpread, 100)};
  for (LiteralWriter way : WritersThisMachineRuns()) {
    for (const Bytes& bytes : cases) {
      SCOPED_TRACE("way " + std::to_string(way) + " n " + std::to_string(bytes.size()));
      LiteralCode code;
      FitLiteralCodeToBytes(bytes.data(), bytes.size(), &code);
      size_t size = LiteralBlockSize(&code, 1);
      Bytes block(size + 8);
      EXPECT_EQ(WriteLiteralBlockWith(way, &code, bytes.data(), bytes.size(), 1, block.data()), size);
      block.resize(size);
      Bytes inflated;
      EXPECT_TRUE(InflateRaw(block, &inflated));
      EXPECT_TRUE(inflated == bytes);
    }
  }
}

TEST(LiteralBlockTest, SkewedCountsNeedLongerCodesThanTheLimit) {
  // Otherwise the skewed cases would not exercise the length limit.
  Bytes bytes = MakeBytes(kSkewed, 300000);
  uint32_t counts[256];
  CountBytes(bytes.data(), bytes.size(), counts);
  EXPECT_GT(HuffmanDepth(counts), 15u);
}

TEST(LiteralBlockTest, EachBlockInflatesToItsBytes) {
  for (Kind kind : kKinds) {
    for (size_t n : kLengths) {
      Bytes bytes = MakeBytes(kind, n);
      for (int last : {1, 0}) {
        for (LiteralWriter writer : WritersThisMachineRuns()) {
          SCOPED_TRACE(std::string(KindName(kind)) + " " + std::to_string(n) + " last " + std::to_string(last) +
                       " writer " + std::to_string(writer));
          Bytes block = WriteBlock(bytes, last, writer);
          EXPECT_TRUE(block == WriteBlock(bytes, last, kLiteralWriterScalar)) << "differs from the plain writer";
          if (!last) {
            // Ends with an empty stored block, so the next one starts on a byte.
            ASSERT_GE(block.size(), 4u);
            EXPECT_TRUE(Bytes(block.end() - 4, block.end()) == (Bytes{0x00, 0x00, 0xFF, 0xFF}));
            block = block + Bytes{0x03, 0x00};  // an empty final block, fixed codes
          }
          Bytes inflated;
          EXPECT_TRUE(InflateRaw(block, &inflated));
          EXPECT_TRUE(inflated == bytes);
        }
      }
    }
  }
}

TEST(LiteralBlockTest, CodesNearlyAsTightlyAsTheEntropy) {
  // A Huffman code costs less than a bit a byte over the entropy, and these
  // counts leave room for the length limit; a code with lengths in the wrong
  // order would not. The header sends at most 259 code lengths of 7 bits and
  // 19 of 3, plus 17 bits; the end of the block takes at most 12.
  for (Kind kind : kKinds) {
    Bytes bytes = MakeBytes(kind, 300000);
    uint32_t counts[256];
    CountBytes(bytes.data(), bytes.size(), counts);
    LiteralCode code;
    FitLiteralCode(counts, &code);
    double most_bits = (Entropy(counts, bytes.size()) + 1) * (double)bytes.size() + 12 + 17 + 19 * 3 + 259 * 7;
    EXPECT_LE((double)LiteralBlockSize(&code, 1) * 8, most_bits + 7) << KindName(kind);
  }
}

TEST(LiteralBlockTest, BlocksInARowInflateToTheirBytesJoined) {
  struct Part {
    Kind kind;
    size_t n;
  };
  const Part parts[] = {{kSkewed, 300000}, {kOneValue, 5},    {kUniform, 3},     {kTwoValues, 300000},
                        {kUniform, 1},     {kOneValue, 4000}, {kUniform, 70000}, {kSkewed, 4}};
  const size_t count = sizeof parts / sizeof parts[0];
  for (LiteralWriter writer : WritersThisMachineRuns()) {
    Bytes stream, want;
    for (size_t k = 0; k < count; ++k) {
      Bytes bytes = MakeBytes(parts[k].kind, parts[k].n);
      stream = stream + WriteBlock(bytes, k + 1 == count, writer);
      want = want + bytes;
    }
    Bytes inflated;
    EXPECT_TRUE(InflateRaw(stream, &inflated)) << "writer " << writer;
    EXPECT_TRUE(inflated == want) << "writer " << writer;
  }
}

}  // namespace
}  // namespace pngenc
