// The plug-in's chunk CRC (apng/crc.cpp) over one frame's worth of
// compressed data.
#include <benchmark/benchmark.h>

#include <vector>

#include "apng/crc.h"

namespace {

// The chunk CRC over `length` bytes (range 0): one frame's worth of
// compressed data, and the short stretches where the folding starts to pay.
// PNGENC_TEST_CPU_OFF=avx512 measures the narrow folding.
void BM_ChunkCrc(benchmark::State& state) {
  std::vector<unsigned char> bytes((size_t)state.range(0));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (unsigned char)(i * 2654435761u >> 24);
  BuildCrcTable();
  for (auto _ : state) benchmark::DoNotOptimize(ChunkCrc(bytes.data(), bytes.size()));
  state.SetBytesProcessed((int64_t)(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ChunkCrc)->ArgName("length")->Arg(256)->Arg(512)->Arg(768)->Arg(1024)->Arg(2048)->Arg(4 << 20);

}  // namespace

BENCHMARK_MAIN();
