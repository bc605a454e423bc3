// The PNG encoder (pngenc/) on its own: images cut into one or more strips,
// read back pixel for pixel by libpng, ffmpeg and Pillow, the stream's
// Adler-32 (joined from the strips') checked by zlib.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "pngenc/parameters.h"
#include "pngenc/png_filter.h"
#include "pngenc/pngenc.h"
#include "tests/test_support.h"

namespace pngenc {
namespace {

// BGRA pixels, rows `stride` bytes apart, mixing what favours each filter:
// a smooth ramp (Sub), vertical stripes (Up), each byte the mean of its left
// and upper neighbours (Average), a diagonal blend (Paeth) and noise, with
// varying alpha.
Bytes MakeBgra(uint32_t width, uint32_t height, size_t stride, uint32_t seed) {
  Bytes pixels(stride * height, 0xEE);
  uint32_t noise = seed;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      unsigned char* p = &pixels[y * stride + x * 4];
      noise = noise * 1664525u + 1013904223u;
      uint32_t band = (y / 7 + seed) % 5;
      int left = x > 0 ? p[-4] : 0, up = y > 0 ? p[-(ptrdiff_t)stride] : 0;
      unsigned char v = band == 0   ? (unsigned char)(x * 3 + y)
                        : band == 1 ? (unsigned char)((x / 3) % 2 ? 200 : 17)
                        : band == 2 ? (unsigned char)((left + up) / 2)
                        : band == 3 ? (unsigned char)((x * 5 + y * 3) / 2)
                                    : (unsigned char)(noise >> 24);
      p[0] = v;
      p[1] = (unsigned char)(v + y);
      p[2] = (unsigned char)(255 - v);
      p[3] = (unsigned char)(x + y * 2);
    }
  }
  return pixels;
}

Bytes ExpectedRgbaOf(const Bytes& bgra, uint32_t width, uint32_t height, size_t stride) {
  Bytes rgba;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const unsigned char* p = &bgra[y * stride + x * 4];
      rgba.insert(rgba.end(), {p[2], p[1], p[0], p[3]});
    }
  }
  return rgba;
}

// The filter type of every row, from the inflated IDAT data; empty if the
// zlib stream does not inflate to exactly one filter byte per row plus the rows.
Bytes RowFilters(const Bytes& png, uint32_t width, uint32_t height) {
  Bytes zlib;
  for (const Chunk& chunk : ReadChunks(png)) {
    if (chunk.type == "IDAT") zlib = zlib + chunk.data;
  }
  size_t row_bytes = (size_t)width * 4 + 1;
  Bytes raw(row_bytes * height + 1);
  uLongf raw_size = raw.size();
  if (uncompress(raw.data(), &raw_size, zlib.data(), zlib.size()) != Z_OK || raw_size != row_bytes * height) return {};
  Bytes filters;
  for (uint32_t y = 0; y < height; ++y) filters.push_back(raw[y * row_bytes]);
  return filters;
}

TEST(PngWriterTest, EveryStripCutDecodesToThePixels) {
  struct Case {
    uint32_t width, height;
    size_t padding;
  };
  const Case cases[] = {{1, 1, 0}, {3, 5, 4}, {5, 9, 0}, {64, 64, 12}, {97, 31, 0}, {333, 200, 8}};
  for (const Case& c : cases) {
    size_t stride = (size_t)c.width * 4 + c.padding;
    Bytes bgra = MakeBgra(c.width, c.height, stride, c.width);
    Bytes want = ExpectedRgbaOf(bgra, c.width, c.height, stride);
    for (uint32_t strips : {0u, 1u, 2u, 3u, 7u}) {
      size_t size = 0;
      unsigned char* block = PngencEncodeInStrips(bgra.data(), c.width, c.height, stride, strips, 0, &size);
      ASSERT_NE(block, nullptr);
      Bytes png(block, block + size);
      free(block);
      uint32_t width = 0, height = 0;
      Bytes rgba = DecodeWithLibpng(png.data(), png.size(), &width, &height);
      EXPECT_EQ(width, c.width);
      EXPECT_EQ(height, c.height);
      EXPECT_TRUE(rgba == want) << c.width << "x" << c.height << " in " << strips << " strips";
      // libpng passes a stream whose checksum is wrong; zlib does not.
      EXPECT_EQ(RowFilters(png, c.width, c.height).size(), c.height) << c.width << "x" << c.height;
    }
  }
}

TEST(PngWriterTest, IndependentDecodersReadAStripedImageAndEachFilterIsUsed) {
  const uint32_t width = 1023, height = 701;  // several strips, a partial last lane
  Bytes bgra = MakeBgra(width, height, (size_t)width * 4, 5);
  size_t size = 0;
  unsigned char* block = PngencEncodeInStrips(bgra.data(), width, height, (size_t)width * 4, 4, 0, &size);
  ASSERT_NE(block, nullptr);
  Bytes png(block, block + size);
  free(block);
  std::string path = TempPath("striped.png");
  WriteFile(path, png);
  Bytes want = ExpectedRgbaOf(bgra, width, height, (size_t)width * 4);
  EXPECT_TRUE(Capture("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt rgba -") == want);
  EXPECT_TRUE(Capture("/usr/bin/python3 -c 'import sys; from PIL import Image; "
                            "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert(\"RGBA\").tobytes())' '" +
                            path + "'") == want);
  Bytes filters = RowFilters(png, width, height);
  ASSERT_EQ(filters.size(), height);
  for (unsigned char type : {1, 2, 3, 4}) {
    EXPECT_NE(std::find(filters.begin(), filters.end(), type), filters.end()) << "filter " << (int)type;
  }
}

TEST(PngWriterTest, BandsOfNoiseAndFlatColourSpanningManyBatchesDecodeAndFlatCostsLittle) {
  // Rows of 16 KiB, so that a band of many rows spans several of the
  // compressor's batches and batches of noise, of flat colour and of both
  // follow one another; the bands do not line up with the strip cut.
  const uint32_t width = 4096, noise_rows = 50, flat_rows = 170, bands = 7;
  const uint32_t height = (bands / 2 + 1) * noise_rows + bands / 2 * flat_rows;
  const size_t stride = (size_t)width * 4;
  Bytes bgra(stride * height);
  uint32_t noise = 3;
  for (uint32_t y = 0, band = 0, band_end = noise_rows; y < height; ++y) {
    if (y == band_end) band_end += ++band % 2 ? flat_rows : noise_rows;
    for (size_t i = 0; i < stride; ++i) {
      noise = noise * 1664525u + 1013904223u;
      bgra[y * stride + i] = band % 2 ? (unsigned char)(40 + i % 4 * 60) : (unsigned char)(noise >> 24);
    }
  }
  Bytes want = ExpectedRgbaOf(bgra, width, height, stride);
  const double noise_bytes = (double)(bands / 2 + 1) * noise_rows * stride;
  const double flat_bytes = (double)(bands / 2) * flat_rows * stride;
  for (uint32_t strips : {1u, 2u}) {
    size_t size = 0;
    unsigned char* block = PngencEncodeInStrips(bgra.data(), width, height, stride, strips, 0, &size);
    ASSERT_NE(block, nullptr);
    Bytes png(block, block + size);
    free(block);
    uint32_t decoded_width = 0, decoded_height = 0;
    EXPECT_TRUE(DecodeWithLibpng(png.data(), png.size(), &decoded_width, &decoded_height) == want) << strips << " strips";
    EXPECT_EQ(RowFilters(png, width, height).size(), height) << strips << " strips";
    // Noise cannot shrink; flat colour as literals would still cost a bit a byte.
    EXPECT_LT((double)size, noise_bytes * 1.05 + flat_bytes / 20) << strips << " strips";
    // Megabytes of noise: the stream spans several IDAT chunks.
    size_t idats = 0;
    for (const Chunk& chunk : ReadChunks(png)) idats += chunk.type == "IDAT";
    EXPECT_GT(idats, 1u) << strips << " strips";
  }
}

// Flat colour: bands of a few colours, shifted from row to row, as in a
// sticker or a slide; noise, which no filter or matching shrinks; or
// repeats at many distances: rows that each repeat the row three above,
// moved by one byte, started from a generator's middle bits (which repeat
// every 65536 draws), where libdeflate's matching finds far more than
// ISA-L's; or deep repeats: a flat top half over rows that repeat the row
// two above moved by a pixel, drawn from two values, where every short
// match hides the long one from all but libdeflate's deepest searches; or
// glyphs: 8x8 tiles of random bytes, four kinds strewn at random, as in a
// page of text; or what one filter turns into runs of one value a row:
// ramps of a random slope a row (Sub), one random row over and over (Up),
// each byte the mean of its left and upper neighbours (Average); or
// ffmpeg's HD colour bars under a caption in a box, where bands a few rows
// high rank the filters unlike the whole frame.
enum Content { kFlat, kNoise, kManyDistances, kDeepRepeats, kGlyphs, kRamps, kRepeatedRow, kMeans, kTestCard };
const char* const kContentNames[] = {"flat", "noise", "repeats at many distances", "deep repeats", "glyphs",
                                     "ramps", "a repeated row", "means", "a test card"};

Bytes MakeTestCard(uint32_t width, uint32_t height) {
  return Capture("ffmpeg -v error -f lavfi -i smptehdbars=s=" + std::to_string(width) + "x" + std::to_string(height) +
                 " -vf \"drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:text='frame 40':"
                 "x=100:y=100:fontsize=28:fontcolor=white:box=1:boxcolor=black\" -frames:v 1 -f rawvideo "
                 "-pix_fmt bgra -");
}

Bytes MakeContent(uint32_t width, uint32_t height, Content content) {
  if (content == kTestCard) return MakeTestCard(width, height);
  Bytes pixels((size_t)width * height * 4);
  const size_t stride = (size_t)width * 4;
  const size_t three_rows_back = stride * 3 - 1, two_rows_back = stride * 2 - 4;
  uint32_t noise = width ^ height;
  Bytes glyphs(4 * 8 * 8 * 4), picks(4096);
  uint32_t draw = 99;
  for (unsigned char& byte : glyphs) byte = (unsigned char)((draw = draw * 1664525u + 1013904223u) >> 24);
  for (unsigned char& pick : picks) pick = (unsigned char)((draw = draw * 1664525u + 1013904223u) >> 24);
  for (size_t i = 0; i < pixels.size(); ++i) {
    noise = noise * 1664525u + 1013904223u;
    size_t x = i / 4 % width, y = i / 4 / width, column = i % stride;
    unsigned char random = (unsigned char)(noise >> 24);
    int left = column >= 4 ? pixels[i - 4] : 0, up = y > 0 ? pixels[i - stride] : 0;
    switch (content) {
      case kFlat:
        pixels[i] = (unsigned char)(((x + y / 3) / 40 % 3) * 90 + i % 4 * 20);
        break;
      case kNoise:
        pixels[i] = random;
        break;
      case kManyDistances:
        pixels[i] = y >= 3 ? pixels[i - three_rows_back] : (unsigned char)(noise >> 8);
        break;
      case kDeepRepeats:
        pixels[i] = y < height / 2 ? 0 : y >= height / 2 + 2 ? pixels[i - two_rows_back] : (unsigned char)(noise >> 31);
        break;
      case kGlyphs:
        pixels[i] = glyphs[((picks[(y / 8 * (width / 8) + x / 8) % picks.size()] % 4 * 8 + y % 8) * 8 + x % 8) * 4 +
                           i % 4];
        break;
      case kRamps:
        pixels[i] = column >= 4 ? (unsigned char)(left + y * 151 % 251) : random;
        break;
      case kRepeatedRow:
        pixels[i] = y > 0 ? (unsigned char)up : random;
        break;
      case kMeans:
        pixels[i] = y > 0 ? (unsigned char)((left + up) / 2) : random;
        break;
      case kTestCard:
        break;
    }
  }
  return pixels;
}

// The bytes libdeflate makes of the whole frame filtered with `filter`, in
// one call at `level`.
size_t WholeFrameSize(const Bytes& bgra, uint32_t width, uint32_t height, PngFilterMethod filter, int level) {
  const size_t row_bytes = (size_t)width * 4 + 1;
  Bytes filtered(row_bytes * height);
  FilterPngRows(filter, bgra.data(), (size_t)width * 4, width, 0, height, filtered.data());
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
  Bytes out(libdeflate_deflate_compress_bound(compressor, filtered.size()));
  size_t size = libdeflate_deflate_compress(compressor, filtered.data(), filtered.size(), out.data(), out.size());
  libdeflate_free_compressor(compressor);
  return size;
}

// The deflate data of a PNG: its IDAT chunks' bytes less the zlib header
// and the Adler-32.
size_t DeflateBytes(const Bytes& png) {
  size_t idat = 0;
  for (const Chunk& chunk : ReadChunks(png)) idat += chunk.type == "IDAT" ? chunk.data.size() : 0;
  return idat - 6;
}

TEST(PngWriterTest, EveryFixtureComesWithinItsBoundOfLibdeflatesBestFilterAndDecodes) {
  // The encoder's goals: frames of more than a quarter of a megapixel in at
  // most 1.05 times the bytes of libdeflate's level 1 with the best filter
  // on the whole frame, smaller ones in at most 1.05 times its level 9's,
  // on one thread or several; every file decodes to the pixels.
  struct Case {
    uint32_t width, height;
    Content content;
  };
  const Case cases[] = {
      {1, 1, kFlat},          {7, 3, kNoise},           {320, 320, kFlat},        {320, 320, kDeepRepeats},
      {320, 320, kGlyphs},    {320, 320, kNoise},       {320, 320, kRamps},       {320, 320, kRepeatedRow},
      {320, 320, kMeans},     {400, 240, kTestCard},    {480, 270, kNoise},       {1920, 600, kFlat},
      {1920, 600, kNoise},    {1920, 600, kManyDistances}, {1920, 600, kGlyphs},  {40000, 9, kFlat},
      {10000, 1, kGlyphs},    {1000, 3, kFlat},         {9000, 20, kGlyphs},      {300000, 1, kFlat},
  };
  const PngFilterMethod kFilters[] = {kPngFilterNone,    kPngFilterSub,   kPngFilterUp,
                                      kPngFilterAverage, kPngFilterPaeth, kPngFilterAdaptive};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + kContentNames[c.content]);
    Bytes bgra = MakeContent(c.width, c.height, c.content);
    ASSERT_EQ(bgra.size(), (size_t)c.width * c.height * 4);
    bool small = (uint64_t)c.width * c.height <= kBytesFirstPixels;
    size_t reference = SIZE_MAX;
    for (PngFilterMethod filter : kFilters) {
      reference = std::min(reference, WholeFrameSize(bgra, c.width, c.height, filter, small ? 9 : 1));
    }
    Bytes want = ExpectedRgbaOf(bgra, c.width, c.height, (size_t)c.width * 4);
    for (uint32_t threads : {1u, 2u, 5u}) {
      size_t size = 0;
      unsigned char* block = PngencEncodeInStrips(bgra.data(), c.width, c.height, (size_t)c.width * 4, 0, threads, &size);
      ASSERT_NE(block, nullptr);
      Bytes png(block, block + size);
      free(block);
      uint32_t width = 0, height = 0;
      EXPECT_TRUE(DecodeWithLibpng(png.data(), png.size(), &width, &height) == want) << threads << " threads";
      EXPECT_EQ(RowFilters(png, c.width, c.height).size(), c.height) << threads << " threads";
      size_t deflated = DeflateBytes(png);
      EXPECT_LE(deflated * 100, reference * 105)
          << threads << " threads: " << deflated << " bytes against " << reference << " at level " << (small ? 9 : 1);
    }
  }
}

TEST(PngWriterTest, AFixedPlanFromTheEnvironmentCodesEveryRowAsItSays) {
  // The test build takes PNGENC_TEST_PLAN instead of planning: every row
  // with the filter named (the first row of all but None is Sub-filtered, as
  // it has no row above), by the coder named.
  const uint32_t width = 500, height = 300;
  Bytes bgra = MakeContent(width, height, kGlyphs);
  Bytes want = ExpectedRgbaOf(bgra, width, height, (size_t)width * 4);
  struct Case {
    const char* setting;
    unsigned char filter;  // the type of every row after the first
  };
  const Case cases[] = {{"strips:none", 0}, {"strips:up", 2}, {"1:sub", 1}, {"9:average", 3}, {"12:paeth", 4}};
  for (const Case& c : cases) {
    setenv("PNGENC_TEST_PLAN", c.setting, 1);
    for (uint32_t threads : {1u, 3u}) {
      size_t size = 0;
      unsigned char* block = PngencEncodeInStrips(bgra.data(), width, height, (size_t)width * 4, 0, threads, &size);
      ASSERT_NE(block, nullptr) << c.setting;
      Bytes png(block, block + size);
      free(block);
      uint32_t decoded_width = 0, decoded_height = 0;
      EXPECT_TRUE(DecodeWithLibpng(png.data(), png.size(), &decoded_width, &decoded_height) == want) << c.setting;
      Bytes filters = RowFilters(png, width, height);
      ASSERT_EQ(filters.size(), height) << c.setting;
      EXPECT_EQ(filters[0], c.filter == 0 ? 0 : 1) << c.setting;
      for (uint32_t y = 1; y < height; ++y) ASSERT_EQ(filters[y], c.filter) << c.setting << " row " << y;
    }
  }
  // minsum: the per-row choice, which takes more than one type here.
  setenv("PNGENC_TEST_PLAN", "2:minsum", 1);
  size_t size = 0;
  unsigned char* block = PngencEncodeInStrips(bgra.data(), width, height, (size_t)width * 4, 0, 2, &size);
  unsetenv("PNGENC_TEST_PLAN");
  ASSERT_NE(block, nullptr);
  Bytes png(block, block + size);
  free(block);
  Bytes filters = RowFilters(png, width, height);
  ASSERT_EQ(filters.size(), height);
  EXPECT_GT(std::set<unsigned char>(filters.begin(), filters.end()).size(), 1u);
}

// What every case of the table below encodes to, as a line of its name,
// size and CRC-32 each; every case is encoded on one, two and three threads,
// which must give the same bytes.
std::string SameBytesDigests() {
  struct Case {
    uint32_t width, height;
    size_t pad;  // bytes past each row
    Content content;
    const char* setting;  // PNGENC_TEST_PLAN, or null: the plan
    uint32_t strips;      // the caller's cut, or 0
  };
  std::vector<Case> cases;
  // Widths at the edges of the filters' and counters' 16-, 32- and 64-byte
  // vectors, some rows padded.
  const uint32_t widths[] = {1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 129};
  for (size_t i = 0; i < sizeof widths / sizeof widths[0]; ++i) {
    cases.push_back({widths[i], 5 + (uint32_t)i % 3, i % 2 ? 12u : 0u, (Content)(i % 8), nullptr, 0});
  }
  // Every fixed setting on a frame of one part, some on one of several.
  const char* const filters[] = {"none", "sub", "up", "average", "paeth", "minsum"};
  static std::vector<std::string> settings;
  settings.clear();
  for (int level = 0; level <= 12; ++level) {
    for (const char* filter : filters) settings.push_back((level ? std::to_string(level) : "strips") + ":" + filter);
  }
  for (const std::string& setting : settings) cases.push_back({160, 90, 0, kGlyphs, setting.c_str(), 0});
  for (const char* setting : {"strips:minsum", "1:paeth", "2:minsum", "6:up"}) {
    cases.push_back({700, 500, 4, kMeans, setting, 0});
  }
  // The plan, from small frames to 1080p; strips the caller cut.
  cases.push_back({480, 270, 0, kNoise, nullptr, 0});
  cases.push_back({320, 320, 0, kRamps, nullptr, 0});
  cases.push_back({700, 500, 0, kDeepRepeats, nullptr, 0});
  cases.push_back({1000, 700, 8, kGlyphs, nullptr, 0});
  cases.push_back({1920, 1080, 0, kTestCard, nullptr, 0});
  cases.push_back({1920, 1080, 0, kManyDistances, "1:paeth", 0});
  cases.push_back({129, 40, 0, kFlat, nullptr, 8});
  cases.push_back({400, 240, 0, kRamps, nullptr, 5});

  std::string digests;
  for (const Case& c : cases) {
    Bytes packed = MakeContent(c.width, c.height, c.content);
    const size_t stride = (size_t)c.width * 4 + c.pad;
    Bytes bgra(stride * c.height, 0xA5);
    for (uint32_t y = 0; y < c.height; ++y) {
      std::copy_n(packed.begin() + (size_t)y * c.width * 4, (size_t)c.width * 4, bgra.begin() + y * stride);
    }
    std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + "+" + std::to_string(c.pad) + " " +
                       kContentNames[c.content] + " " + (c.setting ? c.setting : "planned") + " in " +
                       std::to_string(c.strips) + " strips";
    if (c.setting) setenv("PNGENC_TEST_PLAN", c.setting, 1);
    Bytes first;
    for (uint32_t threads = 1; threads <= 3; ++threads) {
      size_t size = 0;
      unsigned char* block = PngencEncodeInStrips(bgra.data(), c.width, c.height, stride, c.strips, threads, &size);
      EXPECT_NE(block, nullptr) << name;
      Bytes png(block, block + (block ? size : 0));
      free(block);
      if (threads == 1) first = png;
      EXPECT_TRUE(png == first) << name << ": " << png.size() << " bytes on " << threads << " threads, "
                                << first.size() << " on one";
    }
    unsetenv("PNGENC_TEST_PLAN");
    digests += name + " " + std::to_string(first.size()) + " " +
               std::to_string(crc32(0, first.data(), (uInt)first.size())) + "\n";
  }
  return digests;
}

TEST(SameBytesTest, EveryThreadCountAndProcessorPathWritesTheSameBytes) {
  // Processor features are read once a run, so the unmasked path's bytes
  // come from this program run again unmasked, writing them to a file.
  std::string mine = SameBytesDigests();
  if (const char* out = getenv("PNGENC_TEST_DIGESTS_OUT")) {
    WriteFile(out, Bytes(mine.begin(), mine.end()));
    return;
  }
  const char* off = getenv("PNGENC_TEST_CPU_OFF");
  if (!off || !*off) return;  // the masked runs compare
  std::string out = "PNGENC_TEST_DIGESTS_OUT=" + TempPath("digests");
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) {
    if (strncmp(*e, "PNGENC_TEST_CPU_OFF=", 20) != 0) env.push_back(*e);
  }
  env.push_back(&out[0]);
  env.push_back(nullptr);
  char program[] = "pngenc_tests", filter[] = "--gtest_filter=SameBytesTest.*";
  char* argv[] = {program, filter, nullptr};
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execve("/proc/self/exe", argv, env.data());
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the unmasked run failed";
  Bytes unmasked = ReadFile(out.substr(out.find('=') + 1));
  EXPECT_EQ(mine, std::string(unmasked.begin(), unmasked.end())) << "with " << off << " masked, against unmasked";
}

TEST(PngWriterDeathTest, AMisspeltFixedPlanStopsTheTestBuild) {
  const uint32_t width = 16, height = 16;
  Bytes bgra = MakeContent(width, height, kFlat);
  for (const char* setting : {"13:sub", "0:sub", "9", "9:left", "strip:none", "9:sub:up"}) {
    EXPECT_DEATH(
        {
          setenv("PNGENC_TEST_PLAN", setting, 1);
          size_t size = 0;
          free(PngencEncode(bgra.data(), width, height, (size_t)width * 4, &size));
        },
        "")
        << setting;
  }
}

TEST(PngWriterTest, RefusesWhatCannotBeEncoded) {
  unsigned char pixel[4] = {};
  size_t size = 7;
  EXPECT_EQ(PngencEncode(pixel, 0, 1, 4, &size), nullptr);
  EXPECT_EQ(PngencEncode(pixel, 1, 0, 4, &size), nullptr);
  EXPECT_EQ(PngencEncode(pixel, 2, 1, 4, &size), nullptr);  // stride shorter than a row
  EXPECT_EQ(PngencEncode(pixel, 0x80000000u, 1, SIZE_MAX, &size), nullptr);
  EXPECT_EQ(PngencEncode(nullptr, 1, 1, 4, &size), nullptr);
  EXPECT_EQ(size, 7u);
  EXPECT_EQ(PngencEncode(pixel, 1, 1, 4, nullptr), nullptr);
  EXPECT_EQ(PngencEncodeInStrips(pixel, 1, 1, 4, 1, 1, nullptr), nullptr);
  // A sink that is missing, or lacks either routine, is refused before any call.
  struct Calls {
    int made;
  } calls = {0};
  auto start = [](void* context, size_t) { return ++static_cast<Calls*>(context)->made, 1; };
  auto put = [](void* context, const void*, size_t) { return ++static_cast<Calls*>(context)->made, 1; };
  const PngencSink whole = {&calls, start, put};
  const PngencSink without_start = {&calls, nullptr, put}, without_put = {&calls, start, nullptr};
  EXPECT_EQ(PngencEncodeTo(pixel, 1, 1, 4, nullptr), 0);
  EXPECT_EQ(PngencEncodeTo(pixel, 1, 1, 4, &without_start), 0);
  EXPECT_EQ(PngencEncodeTo(pixel, 1, 1, 4, &without_put), 0);
  EXPECT_EQ(PngencEncodeTo(nullptr, 1, 1, 4, &whole), 0);
  EXPECT_EQ(calls.made, 0);
  EXPECT_EQ(PngencEncodeTo(pixel, 1, 1, 4, &whole), 1);
  EXPECT_GT(calls.made, 1);
}

}  // namespace
}  // namespace pngenc
