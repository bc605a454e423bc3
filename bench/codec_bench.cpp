// The codec on 1920x1080 frames: the PNG encoder (pngenc/) as the module
// uses it, and the filter and compressor choices behind it. Links pngenc
// alone; the chunk CRC, the plug-in's, has its own benchmark (crc_bench.cpp).
// Frames come from $CORVANE_BENCH_FRAMES/{natural,screen,testsrc2}.bgra, one
// raw 1920x1080 BGRA frame each (bench/run.sh makes them).
#include <benchmark/benchmark.h>
#include <isa-l.h>
#include <libdeflate.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "pngenc/literal_block.h"
#include "pngenc/png_filter.h"
#include "pngenc/pngenc.h"

namespace pngenc {
namespace {

const uint32_t kWidth = 1920, kHeight = 1080;
const size_t kFrameBytes = (size_t)kWidth * kHeight * 4;
const char* const kContents[] = {"natural", "screen", "testsrc2"};

// The frame of one content, read once; empty when the file is missing.
const std::vector<unsigned char>& Frame(int content) {
  static std::vector<unsigned char> frames[3];
  std::vector<unsigned char>& frame = frames[content];
  if (frame.empty()) {
    const char* dir = getenv("CORVANE_BENCH_FRAMES");
    std::string path = std::string(dir ? dir : ".") + "/" + kContents[content] + ".bgra";
    FILE* file = fopen(path.c_str(), "rb");
    if (file) {
      frame.resize(kFrameBytes);
      if (fread(frame.data(), 1, kFrameBytes, file) != kFrameBytes) frame.clear();
      fclose(file);
    }
  }
  return frame;
}

void Report(benchmark::State& state, size_t bytes) {
  state.SetItemsProcessed(state.iterations());  // frames
  state.counters["bytes_per_frame"] = (double)bytes;
  state.SetLabel(kContents[state.range(0)]);
}

// PngencEncode as the module calls it (range 1: threads, 0 for one per processor).
void BM_EncodePng(benchmark::State& state) {
  const std::vector<unsigned char>& frame = Frame((int)state.range(0));
  if (frame.empty()) return state.SkipWithError("frame missing: run bench/run.sh or set CORVANE_BENCH_FRAMES");
  size_t size = 0;
  for (auto _ : state) {
    unsigned char* png = PngencEncodeInStrips(frame.data(), kWidth, kHeight, kWidth * 4, 0, (uint32_t)state.range(1), &size);
    if (!png) return state.SkipWithError("PngencEncode failed");
    free(png);
  }
  Report(state, size);
}
BENCHMARK(BM_EncodePng)->ArgsProduct({{0, 1, 2}, {0, 1}})->ArgNames({"content", "threads"})->UseRealTime()->Unit(benchmark::kMillisecond);

// The whole image filtered by one method into `filtered`: 1 + 4 * width
// bytes per row.
void FilterImage(const std::vector<unsigned char>& frame, PngFilterMethod method, std::vector<unsigned char>* out) {
  size_t row_bytes = (size_t)kWidth * 4 + 1;
  std::vector<unsigned char>& filtered = *out;
  filtered.resize(row_bytes * kHeight);
  for (uint32_t y = 0; y < kHeight; ++y) {
    const unsigned char* row = frame.data() + (size_t)y * kWidth * 4;
    FilterPngRow(method, row, y > 0 ? row - kWidth * 4 : nullptr, kWidth, filtered.data() + y * row_bytes);
  }
}

// Filtering alone, one thread (range 1: the PNG filter method).
void BM_Filter(benchmark::State& state) {
  const std::vector<unsigned char>& frame = Frame((int)state.range(0));
  if (frame.empty()) return state.SkipWithError("frame missing");
  std::vector<unsigned char> filtered;
  for (auto _ : state) {
    FilterImage(frame, (PngFilterMethod)state.range(1), &filtered);
    benchmark::DoNotOptimize(filtered.data());
  }
  Report(state, 0);
}
BENCHMARK(BM_Filter)
    ->ArgsProduct({{0}, {kPngFilterSub, kPngFilterUp, kPngFilterAverage, kPngFilterPaeth, kPngFilterAdaptive}})
    ->ArgNames({"content", "filter"})->Unit(benchmark::kMillisecond);

// Literal blocks with codes fitted to each 256 KiB, as the encoder codes
// photographs, written plainly or with AVX-512 (`writer`).
size_t CompressAsLiterals(const std::vector<unsigned char>& in, LiteralWriter writer, std::vector<unsigned char>* out) {
  const size_t kBatch = 256 * 1024;
  out->resize(in.size() * 2 + 65536);
  size_t size = 0;
  LiteralCode code;
  for (size_t at = 0; at < in.size(); at += kBatch) {
    size_t n = in.size() - at < kBatch ? in.size() - at : kBatch;
    FitLiteralCodeToBytes(in.data() + at, n, &code);
    size += WriteLiteralBlockWith(writer, &code, in.data() + at, n, at + n == in.size(), out->data() + size);
  }
  return size;
}

// One stream over the filtered image, one thread: ISA-L igzip (range 2:
// level 0 to 3), libdeflate (range 2: 10 + level) or literal blocks (range 2:
// 20 + LiteralWriter; a raw deflate stream, 6 bytes short of zlib's).
size_t Compress(const std::vector<unsigned char>& in, int codec, std::vector<unsigned char>* out) {
  if (codec >= 20) {
    if (codec - 20 > (int)BestLiteralWriter()) return 0;
    return CompressAsLiterals(in, (LiteralWriter)(codec - 20), out);
  }
  if (codec >= 10) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(codec - 10);
    out->resize(libdeflate_zlib_compress_bound(compressor, in.size()));
    size_t n = libdeflate_zlib_compress(compressor, in.data(), in.size(), out->data(), out->size());
    libdeflate_free_compressor(compressor);
    return n;
  }
  static const uint32_t kLevelBuffer[] = {0, ISAL_DEF_LVL1_DEFAULT, ISAL_DEF_LVL2_DEFAULT, ISAL_DEF_LVL3_DEFAULT};
  std::vector<unsigned char> level_buffer(kLevelBuffer[codec] + 1);
  std::vector<isal_zstream> stream(1);
  isal_deflate_init(&stream[0]);
  stream[0].level = (uint32_t)codec;
  stream[0].level_buf = codec ? level_buffer.data() : nullptr;
  stream[0].level_buf_size = kLevelBuffer[codec];
  stream[0].gzip_flag = IGZIP_ZLIB;
  stream[0].end_of_stream = 1;
  out->resize(in.size() + in.size() / 8 + 65536);
  stream[0].next_in = const_cast<unsigned char*>(in.data());
  stream[0].avail_in = (uint32_t)in.size();
  stream[0].next_out = out->data();
  stream[0].avail_out = (uint32_t)out->size();
  if (isal_deflate(&stream[0]) != COMP_OK || stream[0].internal_state.state != ZSTATE_END) return 0;
  return stream[0].total_out;
}

// Filter then compress, one thread (range 1: filter method, range 2: codec).
void BM_FilterAndCompress(benchmark::State& state) {
  const std::vector<unsigned char>& frame = Frame((int)state.range(0));
  if (frame.empty()) return state.SkipWithError("frame missing");
  std::vector<unsigned char> filtered, out;
  size_t size = 0;
  for (auto _ : state) {
    FilterImage(frame, (PngFilterMethod)state.range(1), &filtered);
    size = Compress(filtered, (int)state.range(2), &out);
  }
  if (size == 0) return state.SkipWithError("compression failed or not run by this processor");
  Report(state, size);
}
BENCHMARK(BM_FilterAndCompress)
    ->ArgsProduct({{0, 1, 2},
                   {kPngFilterSub, kPngFilterUp, kPngFilterAverage, kPngFilterPaeth, kPngFilterAdaptive},
                   {0, 1, 2, 3, 11, 12, 16, 20, 21}})
    ->ArgNames({"content", "filter", "codec"})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pngenc

// The encoder runs in the host, with the host's heap: the same settings as
// KeepFrameBlocksInHeap (host/heap_tuning.cpp).
int main(int argc, char** argv) {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
