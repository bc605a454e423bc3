// The reference the encoder is measured against: RGBA frames filtered the
// plain PNG ways and compressed whole by libdeflate into one zlib stream,
// the compression alone timed, on one thread.
//
//   corvane_deflate_reference FRAMES.rgba WIDTH HEIGHT LEVELS FILTERS
//
// FRAMES.rgba holds the frames one after another, 4 * WIDTH * HEIGHT bytes
// each; LEVELS is a comma-separated list of libdeflate levels, each LEVEL or
// LEVEL/N to compress only every Nth frame (the slow levels on large frames);
// FILTERS of none, sub, up, average, paeth, minsum (per row, the type whose
// filtered bytes, taken as signed values, have the smallest sum). Prints one
// line per level and filter:
//   LEVEL FILTER FRAMES BYTES_PER_FRAME MS_PER_FRAME
#include <libdeflate.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

namespace {

enum Filter { kNone, kSub, kUp, kAverage, kPaeth, kMinSum };
const char* const kFilterNames[] = {"none", "sub", "up", "average", "paeth", "minsum"};
const int kFilterTypes = 5;

int PaethPredictor(int a, int b, int c) {
  int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// One row filtered with PNG filter type `type` into out[1..n], type in out[0].
void FilterRow(int type, const unsigned char* row, const unsigned char* up, size_t n, unsigned char* out) {
  out[0] = (unsigned char)type;
  for (size_t i = 0; i < n; ++i) {
    int a = i >= 4 ? row[i - 4] : 0, b = up ? up[i] : 0, c = up && i >= 4 ? up[i - 4] : 0;
    int predicted = type == kSub ? a : type == kUp ? b : type == kAverage ? (a + b) / 2
                  : type == kPaeth ? PaethPredictor(a, b, c) : 0;
    out[1 + i] = (unsigned char)(row[i] - predicted);
  }
}

uint64_t SignedSum(const unsigned char* bytes, size_t n) {
  uint64_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += bytes[i] < 128 ? bytes[i] : 256 - bytes[i];
  return sum;
}

// The whole frame filtered as `filter` says, 1 + 4 * width bytes per row.
void FilterFrame(Filter filter, const unsigned char* rgba, size_t width, size_t height, unsigned char* out) {
  size_t n = width * 4;
  std::vector<unsigned char> trial(n + 1);
  for (size_t y = 0; y < height; ++y) {
    const unsigned char* row = rgba + y * n;
    const unsigned char* up = y > 0 ? row - n : nullptr;
    unsigned char* filtered = out + y * (n + 1);
    if (filter != kMinSum) {
      FilterRow(filter, row, up, n, filtered);
      continue;
    }
    uint64_t best = UINT64_MAX;
    for (int type = 0; type < kFilterTypes; ++type) {
      FilterRow(type, row, up, n, trial.data());
      uint64_t sum = SignedSum(trial.data() + 1, n);
      if (sum < best) {
        best = sum;
        memcpy(filtered, trial.data(), n + 1);
      }
    }
  }
}

double Now() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);  // the machine may be shared: processor time, not wall time
  return t.tv_sec + t.tv_nsec * 1e-9;
}

std::vector<std::string> Split(const char* list) {
  std::vector<std::string> items;
  std::string item;
  for (const char* p = list;; ++p) {
    if (*p == ',' || *p == '\0') {
      if (!item.empty()) items.push_back(item);
      item.clear();
      if (*p == '\0') return items;
    } else {
      item += *p;
    }
  }
}

}  // namespace

// One level's compressor and its totals per filter.
struct Level {
  int level;
  size_t every;
  libdeflate_compressor* compressor;
  size_t frames[kMinSum + 1];
  double bytes[kMinSum + 1], seconds[kMinSum + 1];
};

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: %s FRAMES.rgba WIDTH HEIGHT LEVELS FILTERS\n", argv[0]);
    return 2;
  }
  size_t width = strtoul(argv[2], nullptr, 10), height = strtoul(argv[3], nullptr, 10);
  if (width == 0 || height == 0 || width > 65536 || height > 65536) {
    fprintf(stderr, "bad size\n");
    return 2;
  }
  std::vector<int> filters;
  for (const std::string& name : Split(argv[5])) {
    int found = -1;
    for (int f = 0; f <= kMinSum; ++f) {
      if (name == kFilterNames[f]) found = f;
    }
    if (found < 0) {
      fprintf(stderr, "unknown filter %s\n", name.c_str());
      return 2;
    }
    filters.push_back(found);
  }
  size_t frame_bytes = width * height * 4, filtered_bytes = (width * 4 + 1) * height;
  std::vector<Level> levels;
  for (const std::string& item : Split(argv[4])) {
    Level level = {};
    level.level = atoi(item.c_str());
    size_t slash = item.find('/');
    level.every = slash == std::string::npos ? 1 : strtoul(item.c_str() + slash + 1, nullptr, 10);
    level.compressor = libdeflate_alloc_compressor(level.level);
    if (!level.compressor || level.every == 0) {
      fprintf(stderr, "no such level: %s\n", item.c_str());
      return 2;
    }
    levels.push_back(level);
  }
  FILE* file = fopen(argv[1], "rb");
  if (!file) {
    perror(argv[1]);
    return 1;
  }
  std::vector<unsigned char> frame(frame_bytes), filtered(filtered_bytes);
  std::vector<unsigned char> out(libdeflate_zlib_compress_bound(levels[0].compressor, filtered_bytes));
  for (size_t i = 0; fread(frame.data(), 1, frame_bytes, file) == frame_bytes; ++i) {
    for (int filter : filters) {
      FilterFrame((Filter)filter, frame.data(), width, height, filtered.data());
      for (Level& level : levels) {
        if (i % level.every != 0) continue;
        double start = Now();
        size_t n = libdeflate_zlib_compress(level.compressor, filtered.data(), filtered_bytes, out.data(), out.size());
        level.seconds[filter] += Now() - start;
        if (n == 0) {
          fprintf(stderr, "compression failed\n");
          return 1;
        }
        level.bytes[filter] += (double)n;
        ++level.frames[filter];
      }
    }
  }
  fclose(file);
  for (Level& level : levels) {
    for (int filter : filters) {
      size_t n = level.frames[filter];
      if (n == 0) continue;
      printf("%d %s %zu %.0f %.3f\n", level.level, kFilterNames[filter], n, level.bytes[filter] / n,
             level.seconds[filter] * 1e3 / n);
    }
    libdeflate_free_compressor(level.compressor);
  }
  return 0;
}
