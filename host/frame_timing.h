// Conforming a stream whose frames come at any times to the one frame rate
// the module takes, as an editor's timeline does: each output frame shows the
// source frame on screen at its time, so frames repeat over gaps and drop out
// when they come faster than the output rate. A frame's time is rounded to
// the nearest output frame, as ffmpeg's fps filter rounds it.
#ifndef CORVANE_HOST_FRAME_TIMING_H
#define CORVANE_HOST_FRAME_TIMING_H

#include <stdint.h>

#include <string>
#include <vector>

// When the source's frames are on screen, in units of the stream's time base
// (`base_num`/`base_den` seconds).
struct SourceTiming {
  std::vector<int64_t> pts;  // each frame's start, in presentation order
  int64_t end = 0;           // when the last frame leaves the screen
  int base_num = 1;
  int base_den = 1;
  bool stamped = true;  // false: the stream has no times, and these are frame numbers
  int64_t zero = 0;     // the time that a start or end the user gives counts from
  std::string broken;   // why the frames end before the input does (damaged, cut off), or empty
};

struct FramePlan {
  int rate = 0;  // output frames every `scale` seconds
  int scale = 0;
  std::vector<uint32_t> shows;  // per source frame: how many output frames show it
  long total = 0;               // output frames
  long repeated = 0;            // output frames that repeat the one before
  long dropped = 0;             // source frames within the time shown by none
};

// The output rate for `timing` when the user gives none: the stream's own
// `stream_rate`/`stream_scale` when its frames keep to it; otherwise the rate
// of its closest frames (the nearest common rate within 5 % of it, at most
// 60).
void DefaultRate(const SourceTiming& timing, int stream_rate, int stream_scale, int* rate, int* scale);
// The rate of the source's usual frames (the middle of their gaps, the
// nearest common rate within 5 %); false for a single frame.
bool UsualRate(const SourceTiming& timing, int* rate, int* scale);
// Plans output frames at `rate`/`scale` from the first frame at or after
// `start_us` past `zero` to `end_us` past `zero` (-1: to the end of the last
// frame).
FramePlan PlanFrames(const SourceTiming& timing, int rate, int scale, int64_t start_us, int64_t end_us);
// Keeps output frames `first` to `last` (from 0, both included) of `plan`;
// `last` must be below plan->total and `first` at most `last`.
void KeepOutputFrames(FramePlan* plan, long first, long last);

#endif
