// A strip's deflate data depends on the strip alone. ISA-L's levels 1 and 2
// took the hash of a fresh stream's third byte from the stream's address
// (bits 16 and up) instead of the data, so that one strip gave another valid
// stream in some workspaces: where that hash falls on the slot of the
// data's first bytes. Here strips of one grey (a run of one byte, so the
// slot that matters is the run's) go through many workspaces, alive
// together so that each lies in another 64 KiB block; the strips are short,
// so that ISA-L's hash table has few slots, but long enough for matching to
// be chosen over literals, and 256 greys put the run in most slots. Each
// stream is also read back by zlib, after the filtered row before the strip.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <set>
#include <vector>

#include "pngenc/deflate_strip.h"
#include "pngenc/png_filter.h"
#include "tests/test_support.h"

namespace pngenc {
namespace {

const int kWorkspaces = 24;

// What zlib inflates raw deflate data to after `history`; empty unless the
// stream is whole.
Bytes InflateAfter(const Bytes& history, const unsigned char* deflated, size_t size) {
  z_stream z = {};
  if (inflateInit2(&z, -15) != Z_OK) return {};
  if (!history.empty() && inflateSetDictionary(&z, history.data(), (uInt)history.size()) != Z_OK) return {};
  Bytes out(1 << 20);
  z.next_in = const_cast<unsigned char*>(deflated);
  z.avail_in = (uInt)size;
  z.next_out = out.data();
  z.avail_out = (uInt)out.size();
  int status = inflate(&z, Z_SYNC_FLUSH);
  out.resize(out.size() - z.avail_out);
  inflateEnd(&z);
  return (status == Z_OK || status == Z_STREAM_END) && z.avail_in == 0 ? out : Bytes();
}

TEST(DeflateStripTest, TheSameStripGivesTheSameBytesInEveryWorkspace) {
  const uint32_t width = 8, height = 2;
  const size_t stride = width * 4, row_bytes = width * 4 + 1;
  std::vector<DeflateWorkspace*> workspaces;
  std::set<uintptr_t> blocks;
  for (int i = 0; i < kWorkspaces; ++i) {
    workspaces.push_back(NewDeflateWorkspace(width));
    ASSERT_NE(workspaces.back(), nullptr);
    blocks.insert((uintptr_t)workspaces.back() >> 16);
  }
  EXPECT_EQ(blocks.size(), (size_t)kWorkspaces);
  int differ = 0;
  for (unsigned grey = 0; grey < 256; ++grey) {
    Bytes pixels(stride * height, (unsigned char)grey), filtered(row_bytes * height);
    FilterPngRows(kPngFilterNone, pixels.data(), stride, width, 0, height, filtered.data());
    for (uint32_t first_row = 0; first_row < height; ++first_row) {
      Bytes first;
      for (DeflateWorkspace* workspace : workspaces) {
        DeflateStrip strip = {pixels.data(), stride, width, first_row, 1, kPngFilterNone, 1, nullptr, 0, 0};
        CompressDeflateStrip(&strip, workspace);
        ASSERT_NE(strip.deflated, nullptr);
        Bytes bytes(strip.deflated, strip.deflated + strip.size);
        free(strip.deflated);
        if (first.empty()) {
          first = bytes;
          Bytes before(filtered.begin(), filtered.begin() + first_row * row_bytes);
          Bytes row(filtered.begin() + first_row * row_bytes, filtered.begin() + (first_row + 1) * row_bytes);
          EXPECT_EQ(InflateAfter(before, bytes.data(), bytes.size()), row) << "grey " << grey;
        }
        differ += bytes != first;
      }
    }
  }
  EXPECT_EQ(differ, 0) << "strips, of " << 2 * 256 * kWorkspaces;
  for (DeflateWorkspace* workspace : workspaces) FreeDeflateWorkspace(workspace);
}

// A batch that starts with a few rows of noise and goes on with rows that
// repeat the row above (each a ramp through every byte value, so that
// literals gain nothing on them) is matched: the choice between matching
// and literals must judge bytes that the stream will match as it will
// match them, not the noise at the batch's start from an empty window.
TEST(DeflateStripTest, ABatchThatStartsWithNoiseIsMatchedWhereItRepeats) {
  const uint32_t width = 1020, height = 64, noisy = 8;
  const size_t stride = width * 4, row_bytes = width * 4 + 1;
  Bytes pixels(stride * height);
  uint32_t state = 12345;
  for (size_t i = 0; i < stride * noisy; ++i) pixels[i] = (unsigned char)((state = state * 1103515245u + 12345u) >> 24);
  for (size_t i = stride * noisy; i < pixels.size(); ++i) pixels[i] = (unsigned char)(i % stride / 4 * 3);
  Bytes filtered(row_bytes * height);
  FilterPngRows(kPngFilterNone, pixels.data(), stride, width, 0, height, filtered.data());
  DeflateWorkspace* workspace = NewDeflateWorkspace(width);
  ASSERT_NE(workspace, nullptr);
  DeflateStrip strip = {pixels.data(), stride, width, 0, height, kPngFilterNone, 1, nullptr, 0, 0};
  CompressDeflateStrip(&strip, workspace);
  ASSERT_NE(strip.deflated, nullptr);
  EXPECT_EQ(InflateAfter({}, strip.deflated, strip.size), filtered);
  // As literals the batch takes about as many bytes as it holds.
  EXPECT_LT(strip.size, filtered.size() / 2);
  free(strip.deflated);
  FreeDeflateWorkspace(workspace);
}

}  // namespace
}  // namespace pngenc
