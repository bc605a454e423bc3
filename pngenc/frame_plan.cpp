#include "pngenc/frame_plan.h"

#include <stdlib.h>

#include "pngenc/deflate_strip.h"
#include "pngenc/deflater.h"
#include "pngenc/side_by_side.h"

namespace pngenc {

namespace {

// The samples: bands spread over the frame, each about a deflate window of
// rows (so that the trial sees the repeats matching would find), as many as
// fill the share of the frame's rows the trial takes, at least kMinBands,
// thinner where those would take more than its largest share. Every filter
// is tried on a sixty-fourth, up to a sixteenth; the two best, where
// repeats are long, on a sixteenth, up to a quarter, as frames whose parts
// are unlike each other need many bands to be judged right, and bands only
// a few rows high miss what the stronger levels find further back.
struct Share {
  uint32_t usual, largest;
};
const uint32_t kMinBands = 4;
const Share kTrialShare = {64, 16}, kFinalShare = {16, 4};
const size_t kBandBytes = 32 * 1024;
// Rows longer than this are not sampled: such frames go in strips.
const size_t kMaxSampledRow = 1u << 20;
// Paeth alone seldom beats the per-row choice, which includes it.
const PngFilterMethod kCandidates[] = {kPngFilterNone, kPngFilterSub, kPngFilterUp, kPngFilterAverage,
                                       kPngFilterAdaptive};
const unsigned kCandidateCount = sizeof kCandidates / sizeof kCandidates[0];
// The trial's compressor: the fastest, whose ranking of the filters holds
// at the stronger levels (pngenc/README.md).
const int kTrialLevel = 1;
// How far the sample deflates: to at most 1/8 of its bytes (long repeats:
// flat colour, text, patterns), to at most 1/4 (repeats), or less far
// (photographs). libdeflate's deeper searches cost the less, the more its
// matches skip.
const size_t kRepeatShares[] = {8, 4};
enum Repeats { kLongRepeats, kRepeats, kFewRepeats };

// Effort by the frame's filtered bytes: the first tier that holds it gives
// libdeflate's level for the frame by how far the sample deflated; 0 sends
// the frame to strips. The smaller the frame, the stronger the level it
// earns in a few milliseconds; at 1080p frames with long repeats go to
// libdeflate at the fastest level that matches its level 1, others to
// strips unless those lose too much (kStripLoss).
struct Tier {
  uint64_t max_bytes;
  int levels[3];  // by Repeats
};
const Tier kTiers[] = {{448u << 10, {9, 7, 7}}, {1u << 20, {9, 7, 6}}, {16u << 20, {2, 0, 0}}};
const size_t kTierCount = sizeof kTiers / sizeof kTiers[0];
// Strips (ISA-L's matching, or literal blocks, batch by batch) are the
// fastest way through a large photograph but match less than libdeflate;
// a frame headed for strips goes to libdeflate's level 1 instead when its
// sample comes out of the strips more than 1/kStripLoss larger (the
// measurements behind the trade are in pngenc/README.md).
const size_t kStripLoss = 24;
// Frames planned for a stronger level take kLightLevel instead where a
// sample comes out of it at most 1/kLightLoss larger: half the 1/20 the
// encoder holds itself to against libdeflate's level 9 on small frames,
// the rest a margin for the sample's error and for the cut into two parts.
const int kLightLevel = 6;
const size_t kLightLoss = 40;
// Frames expected to deflate to less than this go whole, in one call: a
// cut costs the second part a fresh code and an empty window, which weighs
// on small output. All others go in two parts side by side.
const uint64_t kWholeOutput = 16u << 10;

struct Sample {
  uint32_t band_rows, bands;
};

// Rows of `row_bytes` (filtered) in about a deflate window, at least one.
uint32_t WindowRows(size_t row_bytes) { return kBandBytes / row_bytes > 0 ? (uint32_t)(kBandBytes / row_bytes) : 1; }

// The first row of band b of the sample: b / bands of the height, so that
// every band lies inside.
size_t BandStart(uint32_t height, Sample sample, uint32_t b) { return (size_t)((uint64_t)height * b / sample.bands); }

// A sample of the rows of a frame of `height` rows, `row_bytes` each
// (filtered), in the share given.
Sample SampleFrame(size_t row_bytes, uint32_t height, Share share) {
  Sample sample = {WindowRows(row_bytes), 0};
  sample.bands = height / share.usual / sample.band_rows;
  if (sample.bands < kMinBands) {
    sample.bands = kMinBands;
    if ((uint64_t)sample.band_rows * kMinBands > height / share.largest) {
      sample.band_rows = height / (share.largest * kMinBands);
    }
    if (sample.band_rows == 0) sample.band_rows = 1;
    if (sample.bands > height / sample.band_rows) sample.bands = height / sample.band_rows;
  }
  return sample;
}

// Two bands a deflate window high (fewer rows where the frame has fewer),
// at the top and in the middle.
Sample WindowSample(size_t row_bytes, uint32_t height) {
  Sample sample = {WindowRows(row_bytes), 2};
  if (sample.band_rows > height / 2) sample.band_rows = height / 2;
  if (sample.band_rows == 0) sample = {height, 1};
  return sample;
}

size_t SampleBytes(Sample sample, size_t row_bytes) { return (size_t)sample.bands * sample.band_rows * row_bytes; }

// Filters the rows of band b of the sample with `filter` into `out`.
void FilterBand(const unsigned char* pixels, uint32_t width, uint32_t height, size_t stride, Sample sample,
                uint32_t b, PngFilterMethod filter, unsigned char* out) {
  FilterPngRows(filter, pixels, stride, width, BandStart(height, sample, b), sample.band_rows, out);
}

// Whole, or in two parts: by the output that `size` bytes deflated from
// `sample_bytes` of the frame's `frame_bytes` promise.
uint32_t PartsFor(size_t size, size_t sample_bytes, uint64_t frame_bytes) {
  return (uint64_t)size * (frame_bytes / sample_bytes) < kWholeOutput ? 1 : 2;
}

// Filters tried on one thread, each filtering the sample and deflating it
// at `level` into sizes[k]; ok is 0 when memory ran out.
struct Trial {
  const unsigned char* pixels;
  uint32_t width, height;
  size_t stride;
  Sample sample;
  int level;
  const PngFilterMethod* filters;
  unsigned count;
  size_t* sizes;
  int ok;
};

void* RunTrial(void* shared) {
  Trial* trial = static_cast<Trial*>(shared);
  size_t row_bytes = (size_t)trial->width * 4 + 1;
  size_t band_bytes = trial->sample.band_rows * row_bytes, sample_bytes = SampleBytes(trial->sample, row_bytes);
  unsigned char* sample = static_cast<unsigned char*>(malloc(sample_bytes));
  Deflater deflater = {};
  trial->ok = sample && OpenDeflater(trial->level, sample_bytes, 0, &deflater);
  for (unsigned k = 0; trial->ok && k < trial->count; ++k) {
    for (uint32_t b = 0; b < trial->sample.bands; ++b) {
      FilterBand(trial->pixels, trial->width, trial->height, trial->stride, trial->sample, b, trial->filters[k],
                 sample + b * band_bytes);
    }
    trial->sizes[k] = RunDeflater(&deflater, sample, sample_bytes);
  }
  CloseDeflater(&deflater);
  free(sample);
  return nullptr;
}

// The bytes that strips (ISA-L's matching or literal blocks, batch by
// batch) and libdeflate's level 1 make of the sample filtered with
// `filter`, each band on its own in both, so that they compare alike.
// Returns 1, or 0 when memory runs out.
int CompareWithStrips(const unsigned char* pixels, uint32_t width, uint32_t height, size_t stride, Sample sample,
                      PngFilterMethod filter, size_t* strips, size_t* level_1) {
  size_t band_bytes = sample.band_rows * ((size_t)width * 4 + 1);
  DeflateWorkspace* workspace = NewDeflateWorkspace(width);
  unsigned char* band = static_cast<unsigned char*>(malloc(band_bytes));
  Deflater deflater = {};
  int ok = workspace && band && OpenDeflater(kTrialLevel, band_bytes, 0, &deflater);
  *strips = *level_1 = 0;
  for (uint32_t b = 0; ok && b < sample.bands; ++b) {
    FilterBand(pixels, width, height, stride, sample, b, filter, band);
    *level_1 += RunDeflater(&deflater, band, band_bytes);
    DeflateStrip strip = {pixels, stride, width, (uint32_t)BandStart(height, sample, b), sample.band_rows, filter, 1,
                          nullptr, 0, 0};
    CompressDeflateStrip(&strip, workspace);
    ok = strip.deflated != nullptr;
    *strips += strip.size;
    free(strip.deflated);
  }
  CloseDeflater(&deflater);
  free(band);
  FreeDeflateWorkspace(workspace);
  return ok;
}

}  // namespace

int PlanFrame(const unsigned char* pixels, uint32_t width, uint32_t height, size_t stride, uint32_t threads,
              FramePlan* plan) {
  *plan = FramePlan{kPngFilterAdaptive, 0, 2};
  size_t row_bytes = (size_t)width * 4 + 1;
  if (row_bytes > kMaxSampledRow) return 1;
  Sample sample = SampleFrame(row_bytes, height, kTrialShare);
  size_t sample_bytes = SampleBytes(sample, row_bytes);

  // Every candidate at the trial's level, shared out between two threads.
  size_t sizes[kCandidateCount];
  const unsigned kHalf = kCandidateCount / 2;
  Trial trials[2] = {
      {pixels, width, height, stride, sample, kTrialLevel, kCandidates, kHalf, sizes, 0},
      {pixels, width, height, stride, sample, kTrialLevel, kCandidates + kHalf, kCandidateCount - kHalf,
       sizes + kHalf, 0}};
  RunSideBySide(RunTrial, &trials[0], &trials[1], threads);
  if (!trials[0].ok || !trials[1].ok) return 0;
  // The two smallest, the earlier candidate first among equals.
  unsigned best = 0, second = 1;
  if (sizes[second] < sizes[best]) best = 1, second = 0;
  for (unsigned k = 2; k < kCandidateCount; ++k) {
    if (sizes[k] < sizes[best]) {
      second = best;
      best = k;
    } else if (sizes[k] < sizes[second]) {
      second = k;
    }
  }
  plan->filter = kCandidates[best];
  Repeats repeats = sizes[best] * kRepeatShares[0] <= sample_bytes   ? kLongRepeats
                    : sizes[best] * kRepeatShares[1] <= sample_bytes ? kRepeats
                                                                     : kFewRepeats;
  uint64_t frame_bytes = (uint64_t)row_bytes * height;
  const Tier* tier = kTiers;
  while (tier < kTiers + kTierCount && frame_bytes > tier->max_bytes) ++tier;
  // Frames larger than every tier go in strips, which take every thread.
  if (tier == kTiers + kTierCount) return 1;
  plan->level = tier->levels[repeats];
  plan->parts = PartsFor(sizes[best], sample_bytes, frame_bytes);
  if (plan->level == 0) {
    size_t strips, level_1;
    if (!CompareWithStrips(pixels, width, height, stride, sample, plan->filter, &strips, &level_1)) return 0;
    if (strips * kStripLoss > level_1 * (kStripLoss + 1)) plan->level = kTrialLevel;
  }
  if (repeats != kLongRepeats || plan->level == 0) return 1;
  // With long repeats a stronger level may rank the two best the other way
  // (one finds far more at level 9 on some animations), and trying them at
  // the frame's own level costs little there: one on each thread.
  const PngFilterMethod finalists[2] = {kCandidates[best], kCandidates[second]};
  size_t final_sizes[2];
  Sample wide = SampleFrame(row_bytes, height, kFinalShare);
  Trial finals[2] = {{pixels, width, height, stride, wide, plan->level, finalists, 1, final_sizes, 0},
                     {pixels, width, height, stride, wide, plan->level, finalists + 1, 1, final_sizes + 1, 0}};
  RunSideBySide(RunTrial, &finals[0], &finals[1], threads);
  if (!finals[0].ok || !finals[1].ok) return 0;
  unsigned chosen = final_sizes[1] < final_sizes[0] ? 1 : 0;
  plan->filter = finalists[chosen];
  plan->parts = PartsFor(final_sizes[chosen], SampleBytes(wide, row_bytes), frame_bytes);
  if (plan->level > kLightLevel) {
    // Flat colour and text often come out of level 6 nearly as small as out
    // of level 9, and much sooner; on some animations level 9 finds several
    // times as much, which only a window's worth of rows shows
    // (pngenc/README.md). Both levels, with the filter level 9 chose, on
    // two bands a window high, one on each thread.
    Sample windows = WindowSample(row_bytes, height);
    size_t strong_size, light_size;
    Trial strong = {pixels, width, height, stride, windows, plan->level, &plan->filter, 1, &strong_size, 0};
    Trial light = {pixels, width, height, stride, windows, kLightLevel, &plan->filter, 1, &light_size, 0};
    RunSideBySide(RunTrial, &strong, &light, threads);
    if (!strong.ok || !light.ok) return 0;
    if (light_size * kLightLoss <= strong_size * (kLightLoss + 1)) plan->level = kLightLevel;
  }
  return 1;
}

}  // namespace pngenc
