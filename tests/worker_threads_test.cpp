// How many threads a frame takes when the caller leaves it open: as many as
// the processors the affinity mask allows (what taskset sets), whatever the
// machine has; the file is the same whatever the mask.
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>

#include <algorithm>

#include "pngenc/parameters.h"
#include "pngenc/pngenc.h"
#include "pngenc/worker_threads.h"
#include "tests/test_support.h"

namespace pngenc {
namespace {

// A frame of ramps, stripes and noise, large enough to be cut among threads.
Bytes MakeFrame(uint32_t width, uint32_t height) {
  Bytes bgra((size_t)width * height * 4);
  uint32_t noise = 7;
  for (size_t i = 0; i < bgra.size(); ++i) {
    noise = noise * 1664525u + 1013904223u;
    size_t x = i / 4 % width, y = i / 4 / width;
    bgra[i] = y % 90 < 30 ? (unsigned char)(x + y) : y % 90 < 60 ? (unsigned char)(x / 8 % 2 * 180) : (unsigned char)(noise >> 24);
  }
  return bgra;
}

Bytes Encode(const Bytes& bgra, uint32_t width, uint32_t height, uint32_t threads) {
  size_t size = 0;
  unsigned char* block = PngencEncodeInStrips(bgra.data(), width, height, (size_t)width * 4, 0, threads, &size);
  if (!block) return {};
  Bytes png(block, block + size);
  free(block);
  return png;
}

// The thread's affinity mask as it was, put back however the test ends.
struct SavedMask {
  cpu_set_t mask;
  SavedMask() { CPU_ZERO(&mask); sched_getaffinity(0, sizeof mask, &mask); }
  ~SavedMask() { sched_setaffinity(0, sizeof mask, &mask); }
};

TEST(WorkerThreadsTest, AFrameTakesAThreadPerAllowedProcessor) {
  SavedMask saved;
  int allowed[CPU_SETSIZE], count = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &saved.mask)) allowed[count++] = cpu;
  }
  ASSERT_GE(count, 1);
  const uint32_t width = 1023, height = 701;
  Bytes bgra = MakeFrame(width, height);
  Bytes first;
  // The first allowed processor, the first two, all of them: the threads
  // taken are the processors in the mask (up to the most a frame uses).
  for (int take : {1, 2, count}) {
    if (take > count) continue;
    SCOPED_TRACE(std::to_string(take) + " of " + std::to_string(count) + " processors allowed");
    cpu_set_t mask;
    CPU_ZERO(&mask);
    for (int i = 0; i < take; ++i) CPU_SET(allowed[i], &mask);
    ASSERT_EQ(sched_setaffinity(0, sizeof mask, &mask), 0);
    uint32_t want = std::min((uint32_t)take, kMaxThreads);
    EXPECT_EQ(UsableProcessors(), want);
    // The file is the one coded on that many threads named.
    Bytes automatic = Encode(bgra, width, height, 0);
    ASSERT_FALSE(automatic.empty());
    EXPECT_TRUE(automatic == Encode(bgra, width, height, want));
    // More processors make it faster, never another file.
    if (first.empty()) first = automatic;
    EXPECT_TRUE(automatic == first);
  }
}

}  // namespace
}  // namespace pngenc
