// The plug-in's chunk CRC (apng/crc.cpp) over one frame's worth of
// compressed data.
#include <benchmark/benchmark.h>

#include <vector>

#include "apng/crc.h"

namespace {

// The chunk CRC over one frame's worth of compressed data.
void BM_ChunkCrc(benchmark::State& state) {
  std::vector<unsigned char> bytes(4 << 20);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (unsigned char)(i * 2654435761u >> 24);
  BuildCrcTable();
  for (auto _ : state) benchmark::DoNotOptimize(ChunkCrc(bytes.data(), bytes.size()));
  state.SetBytesProcessed((int64_t)(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ChunkCrc)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
