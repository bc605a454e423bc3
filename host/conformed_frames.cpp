#include "host/conformed_frames.h"

#include <algorithm>
#include <memory>
#include <utility>

void OrderHandOver::Give(FrameOrder o) {
  promise.set_value(std::move(o));
  given = true;
}

OrderHandOver::~OrderHandOver() {
  if (!given) promise.set_value(FrameOrder{});
}

namespace {

// How many output frames show source frames `from` to `to` (not included).
uint32_t Shows(const FramePlan& plan, size_t from, size_t to) {
  uint64_t sum = 0;
  for (size_t i = from; i < to && i < plan.shows.size(); ++i) sum += plan.shows[i];
  return (uint32_t)std::min<uint64_t>(sum, UINT32_MAX);
}

}  // namespace

FrameProducer ConformedFrames(VideoSource* video, std::shared_future<FrameOrder> order) {
  struct State {
    bool placed = false;   // the first decoded frame's place is known
    bool rewound = false;  // a seek went too far, and the video was moved back to its start
    size_t index = 0;      // of the next source frame
    uint32_t left = 0;     // repeats of the held frame still to give
    uint32_t pending = 0;  // output frames that show the frame decoded last, not yet given
    FrameBuffer held;      // the last frame given, while it repeats
  };
  auto state = std::make_shared<State>();
  // Gives `frame` now and `shows` - 1 times more.
  auto give = [state](FrameBuffer* frame, uint32_t shows) {
    state->left = shows - 1;
    if (state->left > 0) state->held = *frame;
    return true;
  };
  return [video, order, state, give](FrameBuffer* frame, std::string* reason) {
    State& s = *state;
    if (s.left > 0) {
      --s.left;
      *frame = s.held;
      return true;
    }
    if (s.pending > 0) {
      uint32_t shows = s.pending;
      s.pending = 0;
      return ConvertVideoFrame(video, false, frame, reason) && give(frame, shows);
    }
    for (;;) {
      int64_t time = 0;
      if (!DecodeFrame(video, &time, reason)) return false;
      // The first frame converts while the order may still be in the making.
      bool converted = !s.placed && ConvertVideoFrame(video, false, frame, reason);
      if (!s.placed && !converted) return false;
      const FrameOrder& o = order.get();
      if (s.index >= o.plan.shows.size()) return false;  // no plan (the export was refused), or its end
      size_t index = s.index;
      // Each frame finds its place by its time: the decoder may leave out
      // frames, damaged ones, or those around the point a seek starts from.
      if (!o.times.empty() && time != INT64_MIN) {
        auto at = std::lower_bound(o.times.begin(), o.times.end(), time);
        if (at != o.times.end() && *at == time) index = (size_t)(at - o.times.begin());
      }
      if (!s.placed && index > o.first && !s.rewound) {
        // The seek went past the first frame shown: from the start.
        s.rewound = true;
        if (SeekVideo(video, o.times.front())) continue;
      }
      if (s.placed && index < s.index) continue;  // its time has been shown
      // Frames left out are made up for by the frame before them, still on
      // screen, or, where none was given yet, by the next one.
      uint32_t gap = s.placed ? Shows(o.plan, s.index, index) : 0;
      uint32_t shown = Shows(o.plan, s.placed ? index : s.index, index + 1);
      s.placed = true;
      s.index = index + 1;
      if (gap > 0) {
        s.pending = shown;
        return ConvertVideoFrame(video, true, frame, reason) && give(frame, gap);
      }
      if (shown == 0) continue;
      if (!converted && !ConvertVideoFrame(video, false, frame, reason)) return false;
      return give(frame, shown);
    }
  };
}
