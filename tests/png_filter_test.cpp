// The row filter of every instruction set the machine runs against PNG's
// filter formulas computed byte by byte, at widths that end anywhere in a
// vector; the sets against each other; and the adaptive choice on rows where
// one filter plainly wins.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pngenc/png_filter.h"
#include "tests/test_support.h"

namespace pngenc {
namespace {

uint32_t NextRandom(uint32_t* state) {
  *state = *state * 1664525u + 1013904223u;
  return *state >> 8;
}

std::vector<PngFilterIsa> IsasThisMachineRuns() {
  std::vector<PngFilterIsa> isas;
  for (int isa = kPngFilterSse2; isa <= BestPngFilterIsa(); ++isa) isas.push_back((PngFilterIsa)isa);
  return isas;
}

int Paeth(int a, int b, int c) {
  int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// The row filtered with PNG filter `type`, byte by byte: a, b and c are the
// left, upper and upper-left bytes of the same channel, zero outside the
// image; `up` is null for the first row.
Bytes ReferenceRow(int type, const Bytes& row, const Bytes* up, size_t width) {
  static const size_t kRgbaInBgra[4] = {2, 1, 0, 3};
  Bytes out{(unsigned char)type};
  for (size_t x = 0; x < width; ++x) {
    for (size_t channel : kRgbaInBgra) {
      size_t i = x * 4 + channel;
      int a = x > 0 ? row[i - 4] : 0, b = up ? (*up)[i] : 0, c = up && x > 0 ? (*up)[i - 4] : 0;
      int predicted = type == kPngFilterNone  ? 0
                      : type == kPngFilterSub ? a
                      : type == kPngFilterUp  ? b
                      : type == kPngFilterAverage ? (a + b) / 2
                                              : Paeth(a, b, c);
      out.push_back((unsigned char)(row[i] - predicted));
    }
  }
  return out;
}

// The filtered bytes of `filtered` (after its type byte) taken as signed
// values, their magnitudes summed.
uint64_t SignedSum(const Bytes& filtered) {
  uint64_t sum = 0;
  for (size_t i = 1; i < filtered.size(); ++i) sum += filtered[i] < 128 ? filtered[i] : 256 - filtered[i];
  return sum;
}

Bytes Filter(PngFilterIsa isa, PngFilterMethod method, const Bytes& row, const Bytes* up, size_t width) {
  Bytes out(1 + 4 * width);  // exactly the row, so that the sanitizers see a store past it
  FilterPngRowWithIsa(isa, method, row.data(), up ? up->data() : nullptr, width, out.data());
  return out;
}

// Rows of BGRA pixels in runs of three where noise, a ramp, bytes near 0 and
// 255 (which push the Paeth distances to their extremes) and copies of the
// row above alternate, so that every predictor is picked somewhere.
std::vector<Bytes> MakeRows(size_t width, size_t height) {
  static const unsigned char kExtremes[] = {0, 1, 2, 253, 254, 255};
  std::vector<Bytes> rows(height, Bytes(width * 4));
  uint32_t state = (uint32_t)width;
  for (size_t y = 0; y < height; ++y) {
    for (size_t i = 0; i < width * 4; ++i) {
      uint32_t r = NextRandom(&state);
      size_t kind = (i / 12 + y) % 4;
      rows[y][i] = kind == 0   ? (unsigned char)r
                   : kind == 1 ? (unsigned char)(i * 5 + y * 9)
                   : kind == 2 || y == 0 ? kExtremes[r % 6]
                                         : rows[y - 1][i];
    }
  }
  return rows;
}

TEST(PngFilterTest, EverySetMatchesTheFilterFormulas) {
  const size_t kWidths[] = {1, 2, 3, 4, 5, 15, 16, 17, 31, 33, 63, 64, 65, 100, 257};
  const PngFilterMethod kMethods[] = {kPngFilterNone, kPngFilterSub, kPngFilterUp, kPngFilterAverage,
                                      kPngFilterPaeth, kPngFilterAdaptive};
  const size_t kHeight = 5;
  for (size_t width : kWidths) {
    std::vector<Bytes> rows = MakeRows(width, kHeight);
    for (PngFilterMethod method : kMethods) {
      for (size_t y = 0; y < kHeight; ++y) {
        const Bytes* up = y > 0 ? &rows[y - 1] : nullptr;
        for (PngFilterIsa isa : IsasThisMachineRuns()) {
          SCOPED_TRACE("set " + std::to_string(isa) + " filter " + std::to_string(method) + " width " +
                       std::to_string(width) + " row " + std::to_string(y));
          Bytes out = Filter(isa, method, rows[y], up, width);
          int type = out[0];
          if (method == kPngFilterNone) {
            EXPECT_EQ(type, kPngFilterNone);
          } else if (!up) {
            EXPECT_EQ(type, kPngFilterSub);
          } else if (method == kPngFilterAdaptive) {
            EXPECT_TRUE(type == kPngFilterSub || type == kPngFilterUp || type == kPngFilterAverage ||
                        type == kPngFilterPaeth)
                << type;
          } else {
            EXPECT_EQ(type, method);
          }
          EXPECT_TRUE(out == ReferenceRow(type, rows[y], up, width));
        }
      }
    }
  }
}

TEST(PngFilterTest, EverySetWritesTheSameAdaptiveRows) {
  // The encoded file should not depend on the processor it was made on.
  if (BestPngFilterIsa() == kPngFilterSse2) GTEST_SKIP() << "this machine runs only SSE2";
  const size_t kWidths[] = {5, 17, 33, 65, 100, 257, 1000};
  for (size_t width : kWidths) {
    std::vector<Bytes> rows = MakeRows(width, 5);
    for (size_t y = 1; y < rows.size(); ++y) {
      Bytes narrowest = Filter(kPngFilterSse2, kPngFilterAdaptive, rows[y], &rows[y - 1], width);
      for (PngFilterIsa isa : IsasThisMachineRuns()) {
        if (isa == kPngFilterSse2) continue;
        Bytes out = Filter(isa, kPngFilterAdaptive, rows[y], &rows[y - 1], width);
        EXPECT_TRUE(out == narrowest) << "set " << isa << " width " << width << " row " << y << ": filter "
                                      << (int)out[0] << ", SSE2 chose " << (int)narrowest[0];
      }
    }
  }
}

TEST(PngFilterTest, AdaptiveChoosesAFilterWithTheSmallestSum) {
  // 1000 pixels: whichever lanes the choice looks at, they see both halves.
  const size_t width = 1000, n = width * 4;
  Bytes noise(n), flat(n, 1), split(n), split_up(n), below(n), jumpy(n), mean(n);
  uint32_t state = 7;
  for (unsigned char& b : noise) b = (unsigned char)NextRandom(&state);
  // Each byte one below the one above, which jumps by 2 or more from pixel to
  // pixel: Up and Paeth leave -1 everywhere, which counts as 1 only when the
  // bytes are taken as signed.
  for (size_t i = 0; i < n; ++i) {
    jumpy[i] = (unsigned char)(1 + NextRandom(&state) % 255);
    if (i >= 4 && abs(jumpy[i] - jumpy[i - 4]) < 2) jumpy[i] = (unsigned char)(jumpy[i - 4] > 128 ? 10 : 240);
    below[i] = (unsigned char)(jumpy[i] - 1);
  }
  // Left half the noise repeated from the row above (Up and Paeth exact);
  // right half flat but 100 off the flat row above (Sub and Paeth exact).
  for (size_t i = 0; i < n; ++i) {
    split[i] = i < n / 2 ? noise[i] : 150;
    split_up[i] = i < n / 2 ? noise[i] : 50;
  }
  // Each byte the mean of its left neighbour and the noise above it: Average
  // leaves zeros, the others do not.
  for (size_t i = 0; i < n; ++i) mean[i] = (unsigned char)(((i >= 4 ? mean[i - 4] : 0) + noise[i]) / 2);
  struct Case {
    const char* name;
    const Bytes& row;
    const Bytes& up;
  };
  const Case cases[] = {{"the row above repeated", noise, noise},
                        {"flat under noise", flat, noise},
                        {"split", split, split_up},
                        {"one below the row above", below, jumpy},
                        {"the mean of left and above", mean, noise}};
  for (const Case& c : cases) {
    uint64_t least = UINT64_MAX;
    for (int type : {kPngFilterSub, kPngFilterUp, kPngFilterAverage, kPngFilterPaeth}) {
      least = std::min(least, SignedSum(ReferenceRow(type, c.row, &c.up, width)));
    }
    for (PngFilterIsa isa : IsasThisMachineRuns()) {
      int type = Filter(isa, kPngFilterAdaptive, c.row, &c.up, width)[0];
      EXPECT_EQ(SignedSum(ReferenceRow(type, c.row, &c.up, width)), least)
          << c.name << ": set " << isa << " chose " << type;
    }
  }
}

TEST(PngFilterTest, TheWidestSetIsTheOneTheProcessorRuns) {
  // GCC's own check, which also asks whether the system saves the registers.
  PngFilterIsa want = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") ? kPngFilterAvx512
                      : __builtin_cpu_supports("avx2")                                          ? kPngFilterAvx2
                                                                                               : kPngFilterSse2;
  // Less what the masked runs take away (PNGENC_TEST_CPU_OFF).
  const char* off = getenv("PNGENC_TEST_CPU_OFF");
  std::string masked = off ? off : "";
  if (masked == "avx512" && want == kPngFilterAvx512) want = kPngFilterAvx2;
  if (masked == "avx2" || masked == "all") want = kPngFilterSse2;
  EXPECT_EQ(BestPngFilterIsa(), want);
}

}  // namespace
}  // namespace pngenc
