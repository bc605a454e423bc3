/*
 * A producer thread makes frames ahead of the consumer. Produce calls produce_ and queues each
 * frame in ready_ while fewer than ahead_ are waiting. Take hands out the front frame and moves
 * the buffer it held before into spare_ for reuse. mutex_ guards all shared state, and every
 * change is signalled on changed_. The producer stops at count_, on a failure (error_ set) or when
 * the destructor sets stopping_; finished_ then makes WaitForNext return false.
 */
#include "host/frame_pipeline.h"

#include <new>
#include <utility>

FramePipeline::FramePipeline(FrameProducer produce, long count, size_t ahead)
    : produce_(std::move(produce)), count_(count), ahead_(ahead), thread_(&FramePipeline::Produce, this) {}

FramePipeline::~FramePipeline() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void FramePipeline::SetLimit(long count) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only lowers the limit: a larger count is ignored.
  if (count < count_) count_ = count;
  changed_.notify_all();
}

void FramePipeline::Produce() {
  for (long produced = 0;; ++produced) {
    FrameBuffer frame;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || ready_.size() < ahead_; });
      if (stopping_ || produced >= count_) break;
      if (!spare_.empty()) {
        frame = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    std::string error;
    bool ok = false;
    try {
      // Runs outside the lock, so Take can go on while a frame is being produced.
      ok = produce_(&frame, &error);
    } catch (const std::bad_alloc&) {
      error = "not enough memory for a frame";
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ok) {
      error_ = error;
      break;
    }
    ready_.push_back(std::move(frame));
    changed_.notify_all();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  finished_ = true;
  changed_.notify_all();
}

bool FramePipeline::WaitForNext() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !ready_.empty() || finished_; });
  return !ready_.empty();
}

const unsigned char* FramePipeline::Take() {
  if (!WaitForNext()) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  // The old buffer can be reused only now, since its pixels were promised to stay valid until this
  // Take.
  if (!held_.empty()) spare_.push_back(std::move(held_));
  held_ = std::move(ready_.front());
  ready_.pop_front();
  changed_.notify_all();
  return held_.data();
}

std::string FramePipeline::Error() {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}
