// A strip's deflate data depends on the strip alone. ISA-L's levels 1 and 2
// take the hash of a fresh stream's third byte from the stream's address
// (bits 16 and up), so the same strip gave another valid stream in a few
// workspaces in a thousand: here one strip goes through many workspaces,
// alive together so that each lies in another 64 KiB block, on inputs short
// enough that ISA-L's hash table has few slots and the workspaces cover
// nearly all of them. Each stream is also read back by zlib, after the
// filtered row before the strip where there is one.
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

const int kWorkspaces = 96;

// What zlib inflates raw deflate data to after `history`; empty unless the
// stream is whole.
Bytes InflateAfter(const Bytes& history, const unsigned char* deflated, size_t size) {
  z_stream z = {};
  if (inflateInit2(&z, -15) != Z_OK) return {};
  if (!history.empty() && inflateSetDictionary(&z, history.data(), (uInt)history.size()) != Z_OK) return {};
  Bytes out(1 << 16);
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
  // Rows of bytes 0 and 1: short repeats that ISA-L's matching weighs
  // differently depending on which slot the third byte's hash takes.
  const uint32_t width = 7, height = 4;
  const size_t stride = width * 4, row_bytes = width * 4 + 1;
  uint32_t seed = 7;
  Bytes pixels(stride * height);
  for (unsigned char& b : pixels) b = (unsigned char)((seed = seed * 1664525u + 1013904223u) >> 31);
  Bytes filtered(row_bytes * height);
  FilterPngRows(kPngFilterNone, pixels.data(), stride, width, 0, height, filtered.data());

  std::vector<DeflateWorkspace*> workspaces;
  std::set<uintptr_t> blocks;
  for (int i = 0; i < kWorkspaces; ++i) {
    workspaces.push_back(NewDeflateWorkspace(width));
    ASSERT_NE(workspaces.back(), nullptr);
    blocks.insert((uintptr_t)workspaces.back() >> 16);
  }
  EXPECT_GE(blocks.size(), (size_t)kWorkspaces * 3 / 4);

  struct Case {
    uint32_t first_row, rows;
    int last;
  };
  for (Case c : {Case{0, 1, 1}, Case{1, 1, 1}, Case{2, 2, 1}, Case{0, 2, 0}, Case{3, 1, 1}}) {
    SCOPED_TRACE(testing::Message() << "rows " << c.first_row << " to " << c.first_row + c.rows);
    Bytes first;
    int differ = 0;
    for (DeflateWorkspace* workspace : workspaces) {
      DeflateStrip strip = {pixels.data(), stride, width, c.first_row, c.rows, kPngFilterNone, nullptr, c.last,
                            nullptr, 0, 0};
      CompressDeflateStrip(&strip, workspace);
      ASSERT_NE(strip.deflated, nullptr);
      Bytes bytes(strip.deflated, strip.deflated + strip.size);
      free(strip.deflated);
      if (first.empty()) {
        first = bytes;
        Bytes before(filtered.begin(), filtered.begin() + c.first_row * row_bytes);
        Bytes rows(filtered.begin() + c.first_row * row_bytes, filtered.begin() + (c.first_row + c.rows) * row_bytes);
        EXPECT_EQ(InflateAfter(before, bytes.data(), bytes.size()), rows);
      }
      differ += bytes != first;
    }
    EXPECT_EQ(differ, 0) << "of " << kWorkspaces << " workspaces";
  }
  for (DeflateWorkspace* workspace : workspaces) FreeDeflateWorkspace(workspace);
}

}  // namespace
}  // namespace pngenc
