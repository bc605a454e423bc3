#include "pngenc/frame_plan.h"

#include <stdlib.h>

#include "pngenc/deflate_strip.h"
#include "pngenc/deflater.h"
#include "pngenc/parameters.h"
#include "pngenc/pngenc.h"
#include "pngenc/worker_threads.h"

namespace pngenc {

namespace {

const unsigned kCoderCount = sizeof kCoderCosts / sizeof kCoderCosts[0];
const PngFilterMethod kFilters[] = {kPngFilterNone,    kPngFilterSub,   kPngFilterUp,
                                    kPngFilterAverage, kPngFilterPaeth, kPngFilterAdaptive};
const unsigned kFilterCount = sizeof kFilters / sizeof kFilters[0];
// The strips and the stronger levels are measured with the filters that
// level 1 ranks best: the two best seldom change places with a third at
// any level.
const unsigned kFinalists = 2;
const unsigned kMostMeasures = kFilterCount + (kCoderCount - 1) * kFinalists;

// Bands of `band_rows` rows each, spread over the frame (BandStart).
struct Sample {
  uint32_t band_rows, bands;
};

Sample SampleFrame(size_t row_bytes, uint32_t height) {
  uint64_t frame = (uint64_t)row_bytes * height, want = frame / kSampleShare;
  if (want < kLeastSampleBytes) want = kLeastSampleBytes;
  if (want > frame / kMostSampleShare) want = frame / kMostSampleShare;
  uint64_t band_rows = kSampleBandBytes / row_bytes > 0 ? kSampleBandBytes / row_bytes : 1;
  uint64_t bands = want / (band_rows * row_bytes);
  if (bands < kLeastBands) {
    bands = kLeastBands;
    band_rows = want / row_bytes / bands;
    if (band_rows == 0) band_rows = 1;
  }
  if (band_rows > height) band_rows = height;
  if (bands > height / band_rows) bands = height / band_rows;
  return Sample{(uint32_t)band_rows, (uint32_t)bands};
}

// Band b sits in the middle of the b-th of `bands` equal slices of the
// frame, away from its edges (a sticker's margins, a letterbox).
size_t BandStart(uint32_t height, Sample sample, uint32_t b) {
  uint64_t middle = (uint64_t)height * (2 * b + 1) / (2 * sample.bands), half = sample.band_rows / 2;
  uint64_t start = middle > half ? middle - half : 0;
  return (size_t)(start + sample.band_rows > height ? height - sample.band_rows : start);
}

// One candidate's measurement, with `filter` by coder `coder` (an index
// into kCoderCosts). libdeflate's levels code the sample's bands joined in
// one call into `size` bytes, and where `cold` is asked for, also each band
// on its own, into `cold` bytes in all. The strips code a batch of rows
// into `size` bytes, which level 1 codes into `level_1`.
struct Measure {
  PngFilterMethod filter;
  unsigned coder;
  bool cold_asked;
  uint64_t size, cold, level_1;
};

// The measurements shared out between threads; ok drops to 0 when memory
// runs out.
struct Trial {
  const unsigned char* pixels;
  uint32_t width, height;
  size_t stride;
  Sample sample;
  Measure* measures;
  uint32_t count, next;
  int ok;
};

// Takes measurements until none is left.
void* RunTrial(void* shared) {
  Trial* trial = static_cast<Trial*>(shared);
  size_t band_bytes = (size_t)trial->sample.band_rows * ((size_t)trial->width * 4 + 1);
  size_t sample_bytes = band_bytes * trial->sample.bands;
  DeflateWorkspace* workspace = nullptr;
  unsigned char* filtered = nullptr;
  Deflater deflater = {};
  int level = 0, ok = 1;
  for (uint32_t i; ok && (i = TakeNext(&trial->next)) < trial->count;) {
    Measure* m = &trial->measures[i];
    int wanted = kCoderCosts[m->coder].level;
    m->size = m->cold = m->level_1 = 0;
    if (ok && wanted == 0) {
      // The strips code a batch at a time, so they are measured on a block
      // of rows in the middle of the frame, against level 1 on the same.
      size_t row_bytes = (size_t)trial->width * 4 + 1;
      uint32_t rows = kStripsTrialBytes / row_bytes > 0 ? (uint32_t)(kStripsTrialBytes / row_bytes) : 1;
      if (rows > trial->height) rows = trial->height;
      uint32_t first = (trial->height - rows) / 2;
      if (!workspace) ok = (workspace = NewDeflateWorkspace(trial->width)) != nullptr;
      DeflateStrip strip = {trial->pixels, trial->stride, trial->width, first, rows, m->filter, 1, nullptr, 0, 0};
      if (ok) CompressDeflateStrip(&strip, workspace);
      ok = ok && strip.deflated != nullptr;
      m->size = strip.size;
      free(strip.deflated);
      unsigned char* block = ok ? static_cast<unsigned char*>(malloc(rows * row_bytes)) : nullptr;
      Deflater level_1 = {};
      ok = block && OpenDeflater(1, rows * row_bytes, 0, &level_1);
      if (ok) {
        FilterPngRows(m->filter, trial->pixels, trial->stride, trial->width, first, rows, block);
        ok = (m->level_1 = RunDeflater(&level_1, block, rows * row_bytes)) > 0;
      }
      CloseDeflater(&level_1);
      free(block);
      continue;
    }
    if (!filtered) ok = (filtered = static_cast<unsigned char*>(malloc(sample_bytes))) != nullptr;
    for (uint32_t b = 0; ok && b < trial->sample.bands; ++b) {
      FilterPngRows(m->filter, trial->pixels, trial->stride, trial->width, BandStart(trial->height, trial->sample, b),
                    trial->sample.band_rows, filtered + b * band_bytes);
    }
    if (ok && wanted != level) {
      CloseDeflater(&deflater);
      ok = OpenDeflater(wanted, sample_bytes, 0, &deflater);
      level = ok ? wanted : 0;
    }
    if (ok) ok = (m->size = RunDeflater(&deflater, filtered, sample_bytes)) > 0;
    for (uint32_t b = 0; ok && m->cold_asked && b < trial->sample.bands; ++b) {
      size_t size = RunDeflater(&deflater, filtered + b * band_bytes, band_bytes);
      ok = size > 0;
      m->cold += size;
    }
  }
  CloseDeflater(&deflater);
  free(filtered);
  FreeDeflateWorkspace(workspace);
  if (!ok) __atomic_store_n(&trial->ok, 0, __ATOMIC_RELAXED);
  return nullptr;
}

// `size` bytes made of `sample_bytes` scaled to `frame_bytes`.
uint64_t Scale(uint64_t size, uint64_t frame_bytes, uint64_t sample_bytes) {
  return (uint64_t)((double)size * (double)frame_bytes / (double)sample_bytes);
}

// Processor time, in nanoseconds, of `cost` on `in` bytes that deflate to `out`.
uint64_t CostNs(const CoderCost& cost, uint64_t in, uint64_t out) {
  double share = in > 0 ? (double)out / (double)in : 0;
  double per_byte = (double)cost.base + (double)cost.slope * share;
  if (per_byte > (double)cost.cap) per_byte = (double)cost.cap;
  return (uint64_t)(per_byte * (double)in / 1000);
}

// A candidate as the cost model expects it to come out on the whole frame.
struct Expected {
  uint64_t bytes, cpu_ns;
};

// Candidate `m` on the frame of `frame_bytes`, cut into `parts` parts (0:
// strips) each cut costing `cut` bytes, from its size on `sample_bytes`.
Expected Expect(const Measure& m, uint64_t sample_bytes, uint64_t frame_bytes, uint32_t parts, uint64_t cut) {
  Expected e;
  e.bytes = Scale(m.size, frame_bytes, sample_bytes);
  e.cpu_ns = CostNs(kCoderCosts[m.coder], frame_bytes, e.bytes);
  if (parts == 0) return e;
  e.bytes += (parts - 1) * cut;
  e.cpu_ns += CostNs(kReopen, frame_bytes, e.bytes) * (parts - 1) / parts;
  return e;
}

}  // namespace

uint32_t StripsFor(uint64_t frame_bytes, uint32_t height) {
  uint64_t strips = frame_bytes / kStripBytes;
  if (strips > PNGENC_MAX_STRIPS) strips = PNGENC_MAX_STRIPS;
  if (strips > height) strips = height;
  return strips < 1 ? 1 : (uint32_t)strips;
}

uint32_t PartsFor(uint64_t frame_bytes, uint32_t height) {
  uint64_t parts = frame_bytes / kPartBytes;
  if (parts > kMostParts) parts = kMostParts;
  if (parts > height) parts = height;
  return parts < 1 ? 1 : (uint32_t)parts;
}

uint32_t LeadShare(int level, uint64_t ratio_1024) {
  const CoderCost* cost = kCoderCosts;
  while (cost->level != level && cost + 1 < kCoderCosts + kCoderCount) ++cost;
  uint64_t deflate = CostNs(*cost, 1024 * 1024, ratio_1024 * 1024), reopen = CostNs(kReopen, 1024 * 1024, ratio_1024 * 1024);
  return (uint32_t)(1024 * deflate / (deflate + reopen + 1));
}

int PlanFrame(const unsigned char* pixels, uint32_t width, uint32_t height, size_t stride, uint32_t threads,
              FramePlan* plan) {
  size_t row_bytes = (size_t)width * 4 + 1;
  uint64_t frame_bytes = (uint64_t)row_bytes * height;
  uint32_t strips = StripsFor(frame_bytes, height), parts = PartsFor(frame_bytes, height);
  *plan = FramePlan{kPngFilterAdaptive, 0, strips, 1024};
  if (row_bytes > kMostSampledRow) return 1;
  Sample sample = SampleFrame(row_bytes, height);
  uint64_t sample_bytes = (uint64_t)sample.bands * sample.band_rows * row_bytes;

  // The table: level 1 with every filter (which ranks them), then the
  // strips and the stronger levels with the finalists, each measured only
  // where the cost model lets the frame take it.
  Measure measures[kMostMeasures];
  uint32_t count = 0;
  for (PngFilterMethod filter : kFilters) measures[count++] = Measure{filter, 1, false, 0, 0, 0};
  Trial trial = {pixels, width, height, stride, sample, measures, count, 0, 1};
  RunOnThreads(RunTrial, &trial, threads);
  if (!trial.ok) return 0;
  unsigned order[kFilterCount];  // by level 1's size, the earlier filter first among equals
  for (unsigned k = 0; k < kFilterCount; ++k) {
    unsigned at = k;
    while (at > 0 && measures[order[at - 1]].size > measures[k].size) {
      order[at] = order[at - 1];
      --at;
    }
    order[at] = k;
  }
  // What every frame may spend: the budget, or level 1's cost where that
  // is more.
  uint64_t best_sample_level_1 = measures[order[0]].size;
  uint64_t best_level_1 = Scale(best_sample_level_1, frame_bytes, sample_bytes);
  uint64_t allowance = CostNs(kCoderCosts[1], frame_bytes, best_level_1);
  if (allowance < kFrameBudgetNs) allowance = kFrameBudgetNs;

  // Every allowed candidate as expected on the frame, in its parts.
  struct Scored {
    Expected e;
    Measure m;
  };
  Scored scored[kMostMeasures];
  uint32_t scored_count = 0;
  // The slack is taken from the smallest a candidate makes of the frame
  // whole: cuts count against it.
  uint64_t smallest = UINT64_MAX, cut = kCutBytes;
  const uint64_t slack = (uint64_t)width * height <= kBytesFirstPixels ? kBytesFirstSlack : kLargeFrameSlack;
  auto score = [&](uint32_t from, uint32_t to) {
    for (uint32_t i = from; i < to; ++i) {
      Expected e = Expect(measures[i], sample_bytes, frame_bytes, kCoderCosts[measures[i].coder].level == 0 ? 0 : parts,
                          cut);
      if (e.cpu_ns > allowance) continue;
      uint64_t whole = Expect(measures[i], sample_bytes, frame_bytes, 0, cut).bytes;
      if (whole < smallest) smallest = whole;
      scored[scored_count++] = Scored{e, measures[i]};
    }
  };
  // Measures `coder` with the first `filters` of `order`, the first also
  // band by band where `cold`; returns the smallest expected bytes, or 0
  // when memory runs out.
  auto measure = [&](unsigned coder, const unsigned* filters, unsigned n, bool cold) -> uint64_t {
    uint32_t from = count;
    for (unsigned k = 0; k < n; ++k) measures[count++] = Measure{kFilters[filters[k]], coder, cold && k == 0, 0, 0, 0};
    trial.count = count;
    trial.next = from;
    RunOnThreads(RunTrial, &trial, threads < n ? threads : n);
    if (!trial.ok) return 0;
    // The strips' size on the sample: level 1's there, as the strips
    // compare with it on their batch.
    for (uint32_t i = from; coder == 0 && i < count; ++i) {
      measures[i].size = (uint64_t)((double)measures[filters[i - from]].size * (double)measures[i].size /
                                    (double)measures[i].level_1);
    }
    // A cut costs what a band coded on its own loses against the bands
    // joined: at least kCutBytes.
    if (cold && sample.bands > 1 && measures[from].cold > measures[from].size) {
      uint64_t lost = (measures[from].cold - measures[from].size) / (sample.bands - 1);
      if (lost > cut) cut = lost;
    }
    score(from, count);
    uint64_t level_best = UINT64_MAX;
    for (uint32_t i = from; i < count; ++i) {
      uint64_t bytes = Scale(measures[i].size, frame_bytes, sample_bytes);
      if (bytes < level_best) level_best = bytes;
    }
    return level_best;
  };
  // A level is measured where it fits what the frame may spend with its
  // measurement on the sample.
  auto allowed = [&](unsigned coder) {
    uint64_t sample_cost = CostNs(kCoderCosts[coder], sample_bytes * kFinalists, best_sample_level_1 * kFinalists);
    return CostNs(kCoderCosts[coder], frame_bytes, best_level_1) + sample_cost <= allowance;
  };
  // Level 1's best again band by band, which tells what a cut costs, before
  // level 1 is scored; the strips with both finalists; then the strongest
  // level the cost model allows, with both; then the levels between, with
  // the filter that level ranked first, strongest first, down to one that
  // falls outside the slack of the smallest: below it weaker levels fall
  // further outside (a weaker level never finds more).
  if (measure(1, order, 1, true) == 0) return 0;
  score(0, kFilterCount);
  if (measure(0, order, kFinalists, false) == 0) return 0;
  unsigned strongest = kCoderCount - 1;
  while (strongest > 1 && !allowed(strongest)) --strongest;
  if (strongest > 1) {
    uint32_t from = count;
    if (measure(strongest, order, kFinalists, false) == 0) return 0;
    unsigned winner[1] = {measures[from + 1].size < measures[from].size ? order[1] : order[0]};
    for (unsigned coder = strongest - 1; coder > 1; --coder) {
      if (!allowed(coder)) continue;
      uint64_t level_best = measure(coder, winner, 1, false);
      if (level_best == 0) return 0;
      if (level_best > smallest + smallest / slack) break;
    }
  }
  // The fastest (in processor time) within the slack of the smallest; the
  // smaller among equals; where the cuts leave none within it, the fewest
  // bytes. There is a candidate: level 1 costs no more than the allowance.
  const Scored *chosen = nullptr, *fewest = nullptr;
  for (const Scored* s = scored; s < scored + scored_count; ++s) {
    if (!fewest || s->e.bytes < fewest->e.bytes) fewest = s;
    if (s->e.bytes > smallest + smallest / slack) continue;
    if (!chosen || s->e.cpu_ns < chosen->e.cpu_ns ||
        (s->e.cpu_ns == chosen->e.cpu_ns && s->e.bytes < chosen->e.bytes)) {
      chosen = s;
    }
  }
  Measure best = (chosen ? chosen : fewest)->m;
  plan->filter = best.filter;
  plan->level = kCoderCosts[best.coder].level;
  plan->parts = plan->level > 0 ? parts : strips;
  plan->lead_share = plan->level > 0 ? LeadShare(plan->level, Scale(best.size, 1024, sample_bytes)) : 1024;
  return 1;
}

}  // namespace pngenc
