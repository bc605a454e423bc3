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
// Level 1 with every filter, then level 1 band by band, the strips, one
// stronger level with two filters and the lazy level.
const unsigned kMostMeasures = kFilterCount + 5;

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
    if (band_rows < kLeastBandRows) band_rows = kLeastBandRows;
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

// One measurement of the sample's bands filtered with `filter`, by `coder`
// (an index into kCoderCosts). libdeflate's levels code the bands joined in
// one call into `size` bytes, or where `apart`, each band on its own into
// `size` bytes in all. The strips code a block of rows from the middle of
// the frame into `size` bytes, which level 1 codes into `level_1`.
struct Measure {
  PngFilterMethod filter;
  unsigned coder;
  bool apart;
  uint64_t size, level_1;
};

// The most compressor levels one frame's trial uses: 1, the strongest, the
// lazy level.
const unsigned kSlotLevels = 3;

// What one thread of the trial works with, kept from round to round so that
// a frame allocates it (and the system maps it) once: the filtered sample,
// the strips' workspace and a compressor for each level it has used.
struct Slot {
  unsigned char* filtered;
  DeflateWorkspace* workspace;
  Deflater deflaters[kSlotLevels];
  int levels[kSlotLevels];
};

// The measurements shared out between threads, and a slot for each thread
// of a round; ok drops to 0 when memory runs out.
struct Trial {
  const unsigned char* pixels;
  uint32_t width, height;
  size_t stride;
  Sample sample;
  Measure* measures;
  uint32_t count, next, next_slot;
  int ok;
  Slot slots[kMaxThreads];
};

// The slot's compressor at `level`, opened on first use for inputs of up
// to `in_bytes` (the sample's size: the same at every call for a frame);
// null when memory runs out.
const Deflater* SlotDeflater(Slot* slot, int level, size_t in_bytes) {
  unsigned i = 0;
  while (i < kSlotLevels && slot->levels[i] != 0 && slot->levels[i] != level) ++i;
  if (i == kSlotLevels) CloseDeflater(&slot->deflaters[--i]);
  if (slot->levels[i] != level) {
    slot->levels[i] = OpenDeflater(level, in_bytes, 0, &slot->deflaters[i]) ? level : 0;
  }
  return slot->levels[i] == level ? &slot->deflaters[i] : nullptr;
}

// Releases what the trial's slots hold.
void FreeSlots(Trial* trial) {
  for (Slot& slot : trial->slots) {
    free(slot.filtered);
    FreeDeflateWorkspace(slot.workspace);
    for (Deflater& deflater : slot.deflaters) CloseDeflater(&deflater);
  }
}

// The strips on a block of rows from the middle of the frame, and level 1
// on the same rows, into `m`. Returns 0 when memory runs out.
int MeasureStrips(const Trial* trial, size_t sample_bytes, Slot* slot, Measure* m) {
  size_t row_bytes = (size_t)trial->width * 4 + 1;
  size_t block_bytes = kStripsTrialBytes < sample_bytes ? kStripsTrialBytes : sample_bytes;
  uint32_t rows = block_bytes / row_bytes > 0 ? (uint32_t)(block_bytes / row_bytes) : 1;
  if (rows > trial->height) rows = trial->height;
  uint32_t first = (trial->height - rows) / 2;
  if (!slot->workspace && !(slot->workspace = NewDeflateWorkspace(trial->width))) return 0;
  DeflateStrip strip = {trial->pixels, trial->stride, trial->width, first, rows, m->filter, 1, nullptr, 0, 0};
  CompressDeflateStrip(&strip, slot->workspace);
  int ok = strip.deflated != nullptr;
  m->size = strip.size;
  free(strip.deflated);
  const Deflater* level_1 = ok ? SlotDeflater(slot, 1, sample_bytes) : nullptr;
  if (!level_1) return 0;
  FilterPngRows(m->filter, trial->pixels, trial->stride, trial->width, first, rows, slot->filtered);
  return (m->level_1 = RunDeflater(level_1, slot->filtered, rows * row_bytes)) > 0;
}

// Takes measurements until none is left.
void* RunTrial(void* shared) {
  Trial* trial = static_cast<Trial*>(shared);
  Slot* slot = &trial->slots[TakeNext(&trial->next_slot)];
  size_t band_bytes = (size_t)trial->sample.band_rows * ((size_t)trial->width * 4 + 1);
  size_t sample_bytes = band_bytes * trial->sample.bands;
  int ok = 1;
  for (uint32_t i; ok && (i = TakeNext(&trial->next)) < trial->count;) {
    if (!slot->filtered && !(slot->filtered = static_cast<unsigned char*>(malloc(sample_bytes)))) {
      ok = 0;
      break;
    }
    Measure* m = &trial->measures[i];
    m->size = m->level_1 = 0;
    if (kCoderCosts[m->coder].level == 0) {
      ok = MeasureStrips(trial, sample_bytes, slot, m);
      continue;
    }
    for (uint32_t b = 0; b < trial->sample.bands; ++b) {
      FilterPngRows(m->filter, trial->pixels, trial->stride, trial->width, BandStart(trial->height, trial->sample, b),
                    trial->sample.band_rows, slot->filtered + b * band_bytes);
    }
    const Deflater* deflater = SlotDeflater(slot, kCoderCosts[m->coder].level, sample_bytes);
    ok = deflater != nullptr;
    if (ok && !m->apart) ok = (m->size = RunDeflater(deflater, slot->filtered, sample_bytes)) > 0;
    for (uint32_t b = 0; ok && m->apart && b < trial->sample.bands; ++b) {
      size_t size = RunDeflater(deflater, slot->filtered + b * band_bytes, band_bytes);
      ok = size > 0;
      m->size += size;
    }
  }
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

namespace {

// The plan from the trial of a frame of `frame_bytes` filtered bytes, to go
// in `strips` strips or up to `parts` parts. Returns 0 when memory runs out.
int PlanFromTrial(Trial* trial, uint64_t frame_bytes, uint32_t strips, uint32_t parts, uint32_t threads,
                  FramePlan* plan) {
  const bool small = (uint64_t)trial->width * trial->height <= kBytesFirstPixels;
  const Sample sample = trial->sample;
  const uint64_t sample_bytes = (uint64_t)sample.bands * sample.band_rows * ((uint64_t)trial->width * 4 + 1);
  Measure* measures = trial->measures;
  uint32_t count = 0;
  // Measures from `from` to `count`; returns `from`, or UINT32_MAX when
  // memory runs out.
  auto run = [&](uint32_t from) {
    trial->count = count;
    trial->next = from;
    trial->next_slot = 0;
    RunOnThreads(RunTrial, trial, threads < count - from ? threads : count - from);
    return trial->ok ? from : UINT32_MAX;
  };
  // The smallest of the measures from `from` to `to`, the earlier among equals.
  auto smallest_of = [&](uint32_t from, uint32_t to) {
    uint32_t best = from;
    for (uint32_t i = from + 1; i < to; ++i) best = measures[i].size < measures[best].size ? i : best;
    return best;
  };

  // Level 1 with every filter, which ranks them as the references do.
  for (PngFilterMethod filter : kFilters) measures[count++] = Measure{filter, 1, false, 0, 0};
  if (run(0) == UINT32_MAX) return 0;
  uint32_t level_1 = smallest_of(0, count), runner_up = level_1 == 0 ? 1 : 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (i != level_1 && measures[i].size < measures[runner_up].size) runner_up = i;
  }
  PngFilterMethod filter = measures[level_1].filter;
  const Measure& best = measures[level_1];
  // With the best filter: level 1 band by band where the frame goes in
  // parts, which tells what a cut costs; the strips; and the strongest
  // level the frame may spend on, at how far level 1 deflates it, also with
  // the second best filter where level 1 finds it within 1/kRunnerUpSlack
  // of the best, as the strong level's longer matches can reorder the two.
  uint64_t percent = best.size * 100 / sample_bytes;
  const uint64_t spend = small ? kBytesFirstCost : kLargeFrameCost;
  unsigned strongest = 1;
  for (unsigned coder = 2; coder < kCoderCount; ++coder) {
    if (ModelCost(kCoderCosts[coder], percent) <= spend) strongest = coder;
  }
  uint32_t more = count, apart = UINT32_MAX, stronger = UINT32_MAX;
  if (parts > 1) apart = count, measures[count++] = Measure{filter, 1, true, 0, 0};
  const uint32_t strips_at = count;
  measures[count++] = Measure{filter, 0, false, 0, 0};
  // Where the strongest is one of the deep searches, the lazy level below
  // them too: where the deep search gains little, it does as well at a
  // fraction of the time.
  uint32_t lazy = UINT32_MAX;
  if (strongest > 1) {
    stronger = count;
    measures[count++] = Measure{filter, strongest, false, 0, 0};
    if (measures[runner_up].size - best.size <= best.size / kRunnerUpSlack) {
      measures[count++] = Measure{measures[runner_up].filter, strongest, false, 0, 0};
    }
    unsigned coder = strongest;
    while (kCoderCosts[coder].level > kLazyLevel) --coder;
    if (coder != strongest) lazy = count, measures[count++] = Measure{filter, coder, false, 0, 0};
  }
  if (run(more) == UINT32_MAX) return 0;
  if (stronger != UINT32_MAX && stronger + 1 < count && measures[stronger + 1].coder == strongest &&
      measures[stronger + 1].size + measures[stronger + 1].size / kRunnerUpSlack < measures[stronger].size) {
    ++stronger;
  }
  // The strips' size on the sample: level 1's there, as the strips compare
  // with it on their block.
  Measure* strips_measure = &measures[strips_at];
  strips_measure->size = (uint64_t)((double)best.size * (double)strips_measure->size / (double)strips_measure->level_1);
  // A cut costs what a band coded on its own loses against the bands
  // joined: at least kCutBytes.
  uint64_t cut = kCutBytes;
  if (apart != UINT32_MAX && sample.bands > 1 && measures[apart].size > measures[level_1].size) {
    uint64_t lost = (measures[apart].size - measures[level_1].size) / (sample.bands - 1);
    if (lost > cut) cut = lost;
  }

  // Of level 1, the strips and the stronger levels, as expected on the frame
  // in its parts, the fastest (in processor time) whose bytes are within the
  // slack of the smallest any makes of the frame whole; the smaller among
  // equals; where the cuts leave none within it, the fewest bytes. Where
  // the sample deflates to under a hundredth, its few bytes cannot tell the
  // levels apart, and the strong levels cost little there: the stronger.
  const uint64_t slack = small ? kBytesFirstSlack : kLargeFrameSlack;
  uint32_t candidates[] = {level_1, strips_at, stronger, lazy};
  auto whole = [&](uint32_t i) {
    return i != UINT32_MAX ? Expect(measures[i], sample_bytes, frame_bytes, 0, cut).bytes : UINT64_MAX;
  };
  uint64_t smallest = whole(level_1) < whole(stronger) ? whole(level_1) : whole(stronger);
  if (whole(lazy) < smallest) smallest = whole(lazy);
  // The strips are measured on another block than the levels, which
  // misleads where bytes come first but on data that matches alike
  // everywhere: there they are taken only where no level measured saves
  // more than the slack over level 1 (noise, grain: the searches find
  // nothing level 1 misses) and they lead every level by 1/kStripsLead.
  uint64_t strips_bytes = whole(strips_at);
  if (small && (smallest + whole(level_1) / slack < whole(level_1) ||
                strips_bytes + strips_bytes / kStripsLead >= smallest)) {
    candidates[1] = UINT32_MAX;
  }
  if (candidates[1] != UINT32_MAX && strips_bytes < smallest) smallest = strips_bytes;
  // libdeflate's levels go in parts where the cuts cost at most
  // 1/kCutShare of what they make of the frame whole.
  auto parts_of = [&](const Measure& m) -> uint32_t {
    if (kCoderCosts[m.coder].level == 0) return 0;
    return (parts - 1) * cut * kCutShare <= Expect(m, sample_bytes, frame_bytes, 0, cut).bytes ? parts : 1;
  };
  const Measure *chosen = nullptr, *fewest = nullptr;
  Expected chosen_e = {}, fewest_e = {};
  for (uint32_t i : candidates) {
    if (i == UINT32_MAX) continue;
    const Measure* m = &measures[i];
    Expected e = Expect(*m, sample_bytes, frame_bytes, parts_of(*m), cut);
    if (!fewest || e.bytes < fewest_e.bytes) fewest = m, fewest_e = e;
    if (e.bytes > smallest + smallest / slack) continue;
    if (!chosen || e.cpu_ns < chosen_e.cpu_ns || (e.cpu_ns == chosen_e.cpu_ns && e.bytes < chosen_e.bytes)) {
      chosen = m, chosen_e = e;
    }
  }
  const Measure* taken = percent == 0 && stronger != UINT32_MAX ? &measures[stronger] : chosen ? chosen : fewest;
  plan->filter = taken->filter;
  plan->level = kCoderCosts[taken->coder].level;
  plan->parts = plan->level > 0 ? parts_of(*taken) : strips;
  plan->lead_share = plan->parts > 1 ? LeadShare(plan->level, Scale(taken->size, 1024, sample_bytes)) : 1024;
  return 1;
}

}  // namespace

int PlanFrame(const unsigned char* pixels, uint32_t width, uint32_t height, size_t stride, uint32_t threads,
              FramePlan* plan) {
  size_t row_bytes = (size_t)width * 4 + 1;
  uint64_t frame_bytes = (uint64_t)row_bytes * height;
  uint32_t strips = StripsFor(frame_bytes, height), parts = PartsFor(frame_bytes, height);
  *plan = FramePlan{kPngFilterAdaptive, 0, strips, 1024};
  if (row_bytes > kMostSampledRow) return 1;
  Measure measures[kMostMeasures];
  Trial trial = {pixels, width, height, stride, SampleFrame(row_bytes, height), measures, 0, 0, 0, 1, {}};
  int ok = PlanFromTrial(&trial, frame_bytes, strips, parts, threads, plan);
  FreeSlots(&trial);
  return ok;
}

}  // namespace pngenc
