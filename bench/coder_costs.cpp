// The processor time of each of the encoder's coders, for the cost model in
// pngenc/parameters.h: raw BGRA frames filtered each way and coded whole on
// one thread by the strips' coder and by libdeflate at each level the plan
// weighs, and libdeflate's output reopened (inflated by zlib) as a part
// that is not the last would be. Processor time of this thread, the least
// of three runs.
//
//   corvane_coder_costs WIDTH HEIGHT FRAME.bgra...
//
// Prints one line per frame, filter and coder:
//   FRAME FILTER CODER IN_BYTES OUT_BYTES NANOSECONDS
// (CODER: strips, 1 to 12, or reopen for zlib's pass over level 1's output);
// bench/fit_costs.py fits the model's constants to them.
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <vector>

#include "pngenc/deflate_reopen.h"
#include "pngenc/deflate_strip.h"
#include "pngenc/deflater.h"
#include "pngenc/png_filter.h"

namespace pngenc {
namespace {

const char* const kFilterNames[] = {"none", "sub", "up", "average", "paeth", "minsum"};
const int kLevels[] = {1, 2, 4, 6, 7, 8, 9, 12};
const int kRuns = 3;

double Now() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e9 + t.tv_nsec;
}

int Measure(const char* name, const unsigned char* pixels, uint32_t width, uint32_t height) {
  size_t stride = (size_t)width * 4, in = ((size_t)width * 4 + 1) * height;
  std::vector<unsigned char> filtered(in);
  DeflateWorkspace* workspace = NewDeflateWorkspace(width);
  if (!workspace) return 0;
  for (int f = kPngFilterNone; f <= kPngFilterAdaptive; ++f) {
    PngFilterMethod filter = (PngFilterMethod)f;
    double best = 1e300;
    size_t out = 0;
    for (int run = 0; run < kRuns; ++run) {
      DeflateStrip strip = {pixels, stride, width, 0, height, filter, 1, nullptr, 0, 0};
      double start = Now();
      CompressDeflateStrip(&strip, workspace);
      double ns = Now() - start;
      if (!strip.deflated) return 0;
      free(strip.deflated);
      out = strip.size;
      if (ns < best) best = ns;
    }
    printf("%s %s strips %zu %zu %.0f\n", name, kFilterNames[f], in, out, best);
    FilterPngRows(filter, pixels, stride, width, 0, height, filtered.data());
    for (int level : kLevels) {
      Deflater deflater = {};
      if (!OpenDeflater(level, in, 5, &deflater)) return 0;
      best = 1e300;
      for (int run = 0; run < kRuns; ++run) {
        double start = Now();
        out = RunDeflater(&deflater, filtered.data(), in);
        double ns = Now() - start;
        if (ns < best) best = ns;
      }
      printf("%s %s %d %zu %zu %.0f\n", name, kFilterNames[f], level, in, out, best);
      if (level == 1) {
        double start = Now();
        size_t reopened = out;
        int ok = ReopenDeflateStream(deflater.out, &reopened);
        printf("%s %s reopen %zu %zu %.0f\n", name, kFilterNames[f], in, out, Now() - start);
        if (!ok) return 0;
      }
      CloseDeflater(&deflater);
    }
    fflush(stdout);
  }
  FreeDeflateWorkspace(workspace);
  return 1;
}

}  // namespace
}  // namespace pngenc

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s WIDTH HEIGHT FRAME.bgra...\n", argv[0]);
    return 2;
  }
  uint32_t width = (uint32_t)strtoul(argv[1], nullptr, 10), height = (uint32_t)strtoul(argv[2], nullptr, 10);
  if (width == 0 || height == 0 || width > 16384 || height > 16384) {
    fprintf(stderr, "bad size\n");
    return 2;
  }
  std::vector<unsigned char> frame((size_t)width * height * 4);
  for (int i = 3; i < argc; ++i) {
    FILE* file = fopen(argv[i], "rb");
    size_t got = file ? fread(frame.data(), 1, frame.size(), file) : 0;
    if (file) fclose(file);
    if (got != frame.size()) {
      fprintf(stderr, "%s: not one %ux%u BGRA frame\n", argv[i], width, height);
      return 1;
    }
    if (!pngenc::Measure(argv[i], frame.data(), width, height)) {
      fprintf(stderr, "%s: out of memory or a coder failed\n", argv[i]);
      return 1;
    }
  }
  return 0;
}
