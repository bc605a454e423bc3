// The frame thread's side of an export conformed to one rate: decoding the
// source frames in turn and giving each as many times as the plan shows it.
#ifndef CORVANE_HOST_CONFORMED_FRAMES_H
#define CORVANE_HOST_CONFORMED_FRAMES_H

#include <stddef.h>
#include <stdint.h>

#include <future>
#include <vector>

#include "host/frame_pipeline.h"
#include "host/frame_timing.h"
#include "host/video_source.h"

// What the frame thread needs to know, once the timing pass has made it.
struct FrameOrder {
  FramePlan plan;
  // The source frames' times, in order, by which each decoded frame finds
  // its place (the decoder may leave frames out); empty: the stream has
  // none, and the frames take their places in turn. `first`: the first
  // frame the plan shows, where the decoding was moved (SeekVideo).
  std::vector<int64_t> times;
  size_t first = 0;
};

// Hands the order to the frame thread, so that it may start before the
// order is known (the first frame then decodes meanwhile). Declared after
// the pipeline, it is gone before it: unless an order was given, the thread
// then gets an empty one and stops.
struct OrderHandOver {
  std::promise<FrameOrder> promise;
  std::shared_future<FrameOrder> order = promise.get_future().share();
  bool given = false;
  void Give(FrameOrder o);
  ~OrderHandOver();
};

// Makes the output frames of `video` as the order says: each source frame
// decoded in turn, converted only when shown, and repeated as often as it is
// shown. `video` must outlive the producer.
FrameProducer ConformedFrames(VideoSource* video, std::shared_future<FrameOrder> order);

#endif
