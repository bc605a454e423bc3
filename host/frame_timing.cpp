#include "host/frame_timing.h"

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/rational.h>
}

#include <limits.h>
#include <math.h>

#include <algorithm>

namespace {

// Screen recordings, GIF-like clips and webcams use the low ones.
const AVRational kCommonRates[] = {{5, 1},  {10, 1}, {12, 1},       {25, 2}, {15, 1}, {20, 1},       {24000, 1001},
                                   {24, 1}, {25, 1}, {30000, 1001}, {30, 1}, {50, 1}, {60000, 1001}, {60, 1}};
const AVRational kMaxDefaultRate = {60, 1};

// A time in the stream's base as the output frame nearest to it.
int64_t ToTick(int64_t t, AVRational base, AVRational frame) {
  return av_rescale_q_rnd(t, base, frame, (AVRounding)(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

}  // namespace

FramePlan PlanFrames(const SourceTiming& timing, int rate, int scale, int64_t start_us, int64_t end_us) {
  FramePlan plan;
  plan.rate = rate;
  plan.scale = scale;
  size_t n = timing.pts.size();
  plan.shows.assign(n, 0);
  if (n == 0) return plan;
  AVRational base = {timing.base_num, timing.base_den};
  AVRational frame = {scale, rate};
  // Output frames fall on ticks counted from the start asked for (the
  // file's start by default), as ffmpeg's timeline and fps filter count
  // them, from the tick of the first frame shown: the first frame, or from
  // a later start the first frame at or after it.
  int64_t start = timing.zero + av_rescale_q(start_us, AVRational{1, 1000000}, base);
  int64_t origin = timing.pts[0];
  if (start_us > 0) {
    origin = INT64_MAX;
    for (int64_t t : timing.pts)
      if (t >= start) origin = std::min(origin, t);
    if (origin == INT64_MAX) return plan;  // no frame left
  }
  start = std::min(start, origin);
  int64_t first = ToTick(origin - start, base, frame);
  // The output frame a time falls on.
  auto tick = [&](int64_t t) { return ToTick(t - start, base, frame) - first; };
  // To the end of the last frame, or, where an end is asked for, as ffmpeg's
  // -t and -to: every output frame that starts before it.
  int64_t end = timing.end;
  int64_t total = tick(end);
  if (end_us >= 0) {
    end = std::min(end, timing.zero + av_rescale_q(end_us, AVRational{1, 1000000}, base));
    // In microseconds, exactly: the stream's base may not hold the time.
    total = std::min(total, av_rescale_q_rnd(end_us - start_us, AVRational{1, 1000000}, frame, AV_ROUND_UP) - first);
  }
  total = std::max<int64_t>(total, 0);
  if (total == 0 && origin < end) total = 1;  // a moment shorter than half a frame still shows
  if (total > LONG_MAX) total = LONG_MAX;
  plan.total = (long)total;
  for (size_t i = 0; i < n; ++i) {
    int64_t at = tick(timing.pts[i]);
    int64_t next = i + 1 < n ? tick(timing.pts[i + 1]) : total;
    int64_t shown = std::min(next, total) - std::max<int64_t>(at, 0);
    if (shown > 0) {
      plan.shows[i] = (uint32_t)std::min<int64_t>(shown, UINT32_MAX);
      plan.repeated += (long)(shown - 1);
    } else if (timing.pts[i] >= origin && timing.pts[i] < end) {
      ++plan.dropped;  // within the time exported, yet on screen for no output frame
    }
  }
  return plan;
}

namespace {

// The rate of the gap between frames that `fraction` of the gaps are
// shorter than, as the nearest common rate within 5 % of it; false without
// gaps.
bool GapRate(const SourceTiming& timing, double fraction, AVRational* rate) {
  std::vector<int64_t> gaps;
  for (size_t i = 1; i < timing.pts.size(); ++i)
    if (timing.pts[i] > timing.pts[i - 1]) gaps.push_back(timing.pts[i] - timing.pts[i - 1]);
  if (gaps.empty()) return false;
  size_t at = (size_t)((double)gaps.size() * fraction);
  std::nth_element(gaps.begin(), gaps.begin() + (long)at, gaps.end());
  AVRational found;
  av_reduce(&found.num, &found.den, timing.base_den, gaps[at] * timing.base_num, INT_MAX);
  if (found.num <= 0 || found.den <= 0) return false;
  // Timestamps rounded to milliseconds put 30 frames/s anywhere from 29.4 to
  // 30.3: the nearest common rate within 5 % is the one meant.
  AVRational nearest = found;
  double off = 0.05;
  for (AVRational common : kCommonRates) {
    double d = fabs(av_q2d(found) / av_q2d(common) - 1);
    if (d <= off) off = d, nearest = common;
  }
  *rate = nearest;
  return true;
}

}  // namespace

void DefaultRate(const SourceTiming& timing, int stream_rate, int stream_scale, int* rate, int* scale) {
  *rate = stream_rate;
  *scale = stream_scale;
  if (timing.pts.size() < 2) return;
  FramePlan own = PlanFrames(timing, stream_rate, stream_scale, 0, -1);
  if (own.repeated == 0 && own.dropped == 0) return;
  // The closest frames set the rate, but a few stray ones (timestamps that
  // jitter) do not.
  AVRational found;
  if (!GapRate(timing, 0.05, &found)) return;
  if (av_cmp_q(found, kMaxDefaultRate) > 0) found = kMaxDefaultRate;
  *rate = found.num;
  *scale = found.den;
}

bool UsualRate(const SourceTiming& timing, int* rate, int* scale) {
  AVRational found;
  if (!GapRate(timing, 0.5, &found)) return false;
  *rate = found.num;
  *scale = found.den;
  return true;
}

void KeepOutputFrames(FramePlan* plan, long first, long last) {
  long skip = first, keep = last - first + 1;
  for (uint32_t& shows : plan->shows) {
    uint32_t skipped = (uint32_t)std::min<long>(skip, shows);
    skip -= skipped;
    shows -= skipped;
    uint32_t kept = (uint32_t)std::min<long>(keep, shows);
    keep -= kept;
    shows = kept;
  }
  plan->total = last - first + 1;
}
