// Every tunable of the encoder, in one place. Each says what raising or
// lowering it trades; those that depend on each other are checked below.
// The cost model's constants are processor time measured by
// bench/coder_costs.cpp and fitted by bench/fit_costs.py; what the policy
// does with them is in pngenc/DESIGN.md.
#ifndef PNGENC_PARAMETERS_H
#define PNGENC_PARAMETERS_H

#include <stddef.h>
#include <stdint.h>

namespace pngenc {

// ---- Small and large frames ---------------------------------------------------

// Frames of at most this many pixels (stickers, emotes, interface
// animations) are small: platforms cap their file size, so bytes weigh more
// than for larger frames (video, where time counts as much). The plan's
// slack and the encoder's goals (pngenc/DESIGN.md) draw their line here;
// the benchmark grid (bench/grid.py) reads it from this line, so it stays a
// plain number.
constexpr uint64_t kBytesFirstPixels = 250000;

// ---- Threads and output ----------------------------------------------------

// The most threads one frame uses. Raising it spreads a frame over more
// cores; each thread holds a strip's workspace or a part's filtered bytes,
// or in the plan's trial the sample's bytes, a strip's workspace and up to
// three compressors.
constexpr uint32_t kMaxThreads = 16;

// Data bytes per IDAT chunk. Raising it means fewer chunks and fewer write
// calls downstream; lowering it, smaller pieces for a writer that buffers
// each chunk whole.
constexpr size_t kIdatData = 1u << 20;

// ---- The per-row filter choice ----------------------------------------------

// The per-row choice (Sub, Up, Average or Paeth by the smallest sum of the
// filtered bytes as signed values) judges the first kRowChoiceBytes of every
// kRowChoiceStride. Raising the share chooses better and costs filtering
// time in proportion; it must be whole vectors of the widest set (64 bytes).
constexpr size_t kRowChoiceBytes = 64, kRowChoiceStride = 256;

// ---- Strips (ISA-L or literal blocks) -----------------------------------------

// Filtered bytes per strip. Raising it loses less at each strip's start (an
// empty window, a fresh code) but shares the work out less evenly.
constexpr size_t kStripBytes = 512 * 1024;
// Filtered bytes a strip hands to the coder at a time, each batch coded by
// matching or as literals. Raising it fits the literal code to more bytes
// (fewer code tables) but decides the two ways more coarsely.
constexpr size_t kBatchBytes = 256 * 1024;
// The bytes of each batch that decide, after up to a window of it: deflated
// by ISA-L's level 1 and coded as literals. Raising it decides better and
// costs time.
constexpr size_t kLiteralTrialBytes = 32 * 1024;
// Matching must save 1/kMatchingGain of the literal size to be used.
// Raising it sends more batches to matching (smaller, slower).
constexpr uint64_t kMatchingGain = 64;
// ISA-L's level for the batches that match (0 to 3). Raising it finds more
// matches at more time.
constexpr int kStripLevel = 2;

// ---- Literal blocks -------------------------------------------------------------

// The longest literal code. Raising it codes skewed bytes a little better
// but fits fewer codes in the bit buffer between flushes.
constexpr unsigned kMaxLiteralBits = 12;

// ---- The plan -------------------------------------------------------------------

// The sample the plan scores its candidates on: bands spread over the
// frame, each up to kSampleBandBytes of filtered rows, together about
// 1/kSampleShare of the frame, at least kLeastSampleBytes, at most
// 1/kMostSampleShare of it (at least kLeastBands bands). A larger sample
// ranks the candidates better and costs time on every frame, which small
// frames, whose sample is the largest share of them, feel most; a smaller
// one misranks the filters of frames whose matches reach further than its
// bands (screens, a still background).
constexpr size_t kSampleBandBytes = 64 * 1024;
constexpr uint64_t kSampleShare = 64;
constexpr size_t kLeastSampleBytes = 32 * 1024;
constexpr uint64_t kMostSampleShare = 8;
constexpr uint32_t kLeastBands = 2;
// The fewest rows a band holds where the sample is too small for whole
// bands: matches a few rows back (a pattern's period) stay inside. Raising
// it sees longer periods at more time on small frames.
constexpr uint32_t kLeastBandRows = 6;
// The strips, which code a batch at a time and fare worse on a few bands,
// are measured on one block of about kStripsTrialBytes (at most the
// sample's size) from the middle of the frame, against level 1 on the
// same block. Raising it measures them closer to how they code the frame,
// at more time.
constexpr size_t kStripsTrialBytes = 64 * 1024;
// Rows longer than this are not sampled; such frames go in strips.
constexpr size_t kMostSampledRow = 1u << 20;

// The cost model: processor time of each coder per filtered byte, in
// picoseconds, as a line in the share r of its bytes that the frame
// deflates to (deflated / filtered), capped: min(base + slope * r, cap).
// Matching costs more per byte the more short matches the data offers, up
// to what its search allows (pngenc/DESIGN.md). Coder 0 is the strips; the
// rest are libdeflate's levels, weakest first. kReopen is zlib's pass over
// a part's deflated bytes that finds its final block. Measured by
// bench/coder_costs.cpp and fitted by bench/fit_costs.py, on the slow
// side; a faster machine only takes stronger levels later than it could.
struct CoderCost {
  int level;  // 0: strips; else libdeflate's level
  uint64_t base, slope, cap;
};
constexpr CoderCost kCoderCosts[] = {
    {0, 730, 7137, 3808},      {1, 3060, 4315, 9427},     {2, 1861, 18037, 12699},
    {4, 1616, 32209, 13677},   {6, 962, 76354, 23449},    {7, 2636, 147152, 43865},
    {8, 12740, 372681, 97725}, {9, 27273, 550357, 137713}, {12, 359384, 814211, 445418},
};
constexpr CoderCost kReopen = {0, 1970, 4377, 4181};

// The strongest level is also measured with the filter level 1 ranks
// second where that makes at most 1/kRunnerUpSlack more bytes than the
// first, and the second is taken where the strongest level makes fewer
// bytes with it by more than 1/kRunnerUpSlack. Raising it measures the second less
// often and takes it more readily (less time; on a small sample, two close
// filters trading places by chance more often).
constexpr uint64_t kRunnerUpSlack = 16;
// libdeflate's strongest lazy level: above it the searches go deeper
// (several times the time). Where the strongest level measured is above
// it, this one is measured too, and taken where it does within the slack.
constexpr int kLazyLevel = 7;
// What the plan may spend on coding a frame, in processor time per filtered
// byte (picoseconds) as the cost model expects it at how far level 1
// deflates the sample: kBytesFirstCost for small frames (at most
// kBytesFirstPixels), whose bytes come first, kLargeFrameCost for larger
// ones. The strongest level within it is measured beside level 1 and the
// strips. Raising either takes stronger levels (smaller, slower); lowering
// it, the other way.
constexpr uint64_t kBytesFirstCost = 66000;
constexpr uint64_t kLargeFrameCost = 6000;
// Of the candidates measured, the plan takes the fastest whose
// expected bytes are within 1/slack of the smallest: kBytesFirstSlack for
// small frames (at most kBytesFirstPixels), kLargeFrameSlack for larger
// ones. Raising a slack holds the bytes closer to the smallest (slower);
// lowering it trades bytes for time. Each leaves room for the sample's
// error within the encoder's goals (pngenc/DESIGN.md).
constexpr uint64_t kBytesFirstSlack = 100;
constexpr uint64_t kLargeFrameSlack = 24;
// On small frames the strips, measured on another block than the levels,
// are a candidate only where no level measured saves more than the small
// frames' slack over level 1 and they come out smaller than every level by
// more than 1/kStripsLead (noise, grain). Lowering it takes them less often
// (fewer bytes where the block misleads, slower on noise).
constexpr uint64_t kStripsLead = 32;
// The least a cut into parts is expected to cost in bytes (the next part
// starts with a fresh code); where the sample shows that its bands coded
// on their own lose more (an empty window), the plan expects that instead.
constexpr uint64_t kCutBytes = 320;
// libdeflate's levels code a frame in one part per kPartBytes of filtered
// bytes, at most kMostParts, on any machine: the parts follow the frame, so
// that its bytes do too, and threads only share them out. Raising
// kPartBytes or lowering kMostParts keeps more frames whole or in fewer
// parts (smaller, less processor time, slower on several processors);
// every part but the last costs zlib's pass to reopen it.
constexpr size_t kPartBytes = 128 * 1024;
constexpr uint32_t kMostParts = 2;
// A frame goes in those parts only where the cuts are expected to cost at
// most 1/kCutShare of its bytes; elsewhere (data whose matches reach far
// across the frame) it stays whole. Raising it keeps more frames whole
// (fewer bytes, slower on several processors).
constexpr uint64_t kCutShare = 128;

// ---- Checks -----------------------------------------------------------------------

static_assert(kLiteralTrialBytes <= kBatchBytes, "the literal trial looks at one batch");
static_assert(kBatchBytes <= kStripBytes, "a strip holds at least a batch");
static_assert(kStripLevel >= 0 && kStripLevel <= 3, "ISA-L's levels");
static_assert(7 + 4 * kMaxLiteralBits <= 64, "four codes fit the bit buffer between flushes");
static_assert(kRowChoiceBytes % 64 == 0 && kRowChoiceStride % kRowChoiceBytes == 0,
              "the row choice judges whole vectors of the widest set");
static_assert(kLeastBands >= 2, "a sample spreads over the frame");
static_assert(kLiteralTrialBytes <= kStripsTrialBytes, "the strips' measure holds their literal trial");
static_assert(kLeastBandRows >= 1 && kRunnerUpSlack > 0 && kCutShare > 0, "shares are of whole things");
static_assert(kMostSampleShare <= kSampleShare, "the sample's largest share is above its usual one");
static_assert(kLargeFrameSlack > 0 && kBytesFirstSlack >= kLargeFrameSlack,
              "frames whose bytes come first hold them at least as close");
static_assert(kCoderCosts[0].level == 0 && kCoderCosts[1].level == 1,
              "the strips and level 1 come first: every frame may take them");
// The model's cost per byte at a deflated share of `percent` per cent.
constexpr uint64_t ModelCost(const CoderCost& cost, uint64_t percent) {
  return cost.base + cost.slope * percent / 100 < cost.cap ? cost.base + cost.slope * percent / 100 : cost.cap;
}
constexpr bool StripsNeverCostMoreThanLevelOne() {
  for (uint64_t percent = 0; percent <= 100; ++percent) {
    if (ModelCost(kCoderCosts[0], percent) > ModelCost(kCoderCosts[1], percent)) return false;
  }
  return true;
}
static_assert(StripsNeverCostMoreThanLevelOne(), "the strips cost no more than level 1, which every frame may spend");

}  // namespace pngenc

#endif
