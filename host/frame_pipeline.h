// Frames produced ahead on a second thread, so that producing the next frame
// (decoding, drawing) overlaps the module's encoding of the current one.
#ifndef CORVANE_HOST_FRAME_PIPELINE_H
#define CORVANE_HOST_FRAME_PIPELINE_H

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef std::vector<unsigned char> FrameBuffer;
// Fills the next frame; false at the end (error empty) or on failure.
typedef std::function<bool(FrameBuffer* frame, std::string* error)> FrameProducer;

class FramePipeline {
 public:
  // Starts producing up to `count` frames with `produce`, at most `ahead` of
  // them waiting at a time.
  FramePipeline(FrameProducer produce, long count, size_t ahead = 1);
  // Lowers the number of frames to produce, those produced so far included,
  // to `count`.
  void SetLimit(long count);
  // Stops the producer and waits for it.
  ~FramePipeline();
  FramePipeline(const FramePipeline&) = delete;
  FramePipeline& operator=(const FramePipeline&) = delete;

  // Waits until the next frame is ready; false when the producer stopped
  // before it (see Error).
  bool WaitForNext();
  // Takes the next frame; its pixels stay valid until the following Take.
  // Null when there is none.
  const unsigned char* Take();
  // The producer's failure, empty when it merely ran out of frames.
  std::string Error();

 private:
  void Produce();

  FrameProducer produce_;
  long count_;  // guarded by mutex_
  size_t ahead_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<FrameBuffer> ready_;
  std::vector<FrameBuffer> spare_;  // buffers to reuse
  FrameBuffer held_;                // the frame handed out last
  bool finished_ = false;           // the producer has stopped
  bool stopping_ = false;
  std::string error_;
  std::thread thread_;
};

#endif
