// The plan's share of a frame's processor time: for each raw BGRA frame, the
// processor time of planning it alone (sampling, trial coding, scoring:
// PlanFrame) against that of encoding it whole (PngencEncodeInStrips, which
// plans it again and codes it), both on `threads` threads, the process's
// processor time (every thread's), the least of three runs each.
//
//   corvane_plan_share WIDTH HEIGHT THREADS FRAMES.bgra
//
// FRAMES.bgra holds the frames one after another, 4 * WIDTH * HEIGHT bytes
// each. Prints one line per frame and then the median:
//   FRAME PLAN_MS ENCODE_MS SHARE
//   median PLAN_MS ENCODE_MS SHARE
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include "pngenc/frame_plan.h"
#include "pngenc/pngenc.h"

namespace pngenc {
namespace {

const int kRuns = 3;

double NowMs() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace
}  // namespace pngenc

int main(int argc, char** argv) {
  using namespace pngenc;
  if (argc != 5) {
    fprintf(stderr, "usage: %s WIDTH HEIGHT THREADS FRAMES.bgra\n", argv[0]);
    return 2;
  }
  uint32_t width = (uint32_t)strtoul(argv[1], nullptr, 10), height = (uint32_t)strtoul(argv[2], nullptr, 10);
  uint32_t threads = (uint32_t)strtoul(argv[3], nullptr, 10);
  if (width == 0 || height == 0 || width > 1u << 16 || height > 1u << 16 || threads == 0) {
    fprintf(stderr, "width and height from 1 to 65536, threads at least 1\n");
    return 2;
  }
  size_t frame_bytes = (size_t)width * height * 4;
  FILE* file = fopen(argv[4], "rb");
  if (!file) {
    perror(argv[4]);
    return 1;
  }
  std::vector<unsigned char> frame(frame_bytes);
  std::vector<double> plans, encodes, shares;
  for (int index = 0; fread(frame.data(), 1, frame_bytes, file) == frame_bytes; ++index) {
    double plan_ms = 1e300, encode_ms = 1e300;
    for (int run = 0; run < kRuns; ++run) {
      FramePlan plan;
      double start = NowMs();
      if (!PlanFrame(frame.data(), width, height, (size_t)width * 4, threads, &plan)) return 1;
      double planned = NowMs();
      size_t size = 0;
      unsigned char* png = PngencEncodeInStrips(frame.data(), width, height, (size_t)width * 4, 0, threads, &size);
      double encoded = NowMs();
      if (!png) return 1;
      free(png);
      plan_ms = std::min(plan_ms, planned - start);
      encode_ms = std::min(encode_ms, encoded - planned);
    }
    plans.push_back(plan_ms);
    encodes.push_back(encode_ms);
    shares.push_back(plan_ms / encode_ms);
    printf("%d %.2f %.2f %.3f\n", index, plan_ms, encode_ms, plan_ms / encode_ms);
  }
  fclose(file);
  if (shares.empty()) {
    fprintf(stderr, "%s holds no whole frame\n", argv[4]);
    return 1;
  }
  printf("median %.2f %.2f %.3f\n", Median(plans), Median(encodes), Median(shares));
  return 0;
}
