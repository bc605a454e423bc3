// A video decoded frame by frame into the host's frame layout (see
// host_frame.h), upright and at the size asked for.
#ifndef CORVANE_HOST_VIDEO_SOURCE_H
#define CORVANE_HOST_VIDEO_SOURCE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "host/frame_timing.h"
#include "host/options.h"

struct VideoOptions {
  Choice alpha = Choice::kDefault;  // kOn: required; kOff: flattened; kDefault: kept when the input has it
  bool autorotate = true;  // turn the picture as the stream says it is shown
  bool stored_size = false;  // keep the stored size where pixels are not square
  int sequence_rate = 25;  // the rate of an image sequence
  int sequence_scale = 1;
  int width = 0;  // of the output picture; 0: the picture's own, or following
  int height = 0;  // the other side's scaling
};

struct VideoInfo {
  int width;  // of the output picture; with alpha the host frame is twice as wide
  int height;
  int rate;   // `rate` frames every `scale` seconds, as the stream states it
  int scale;
  bool alpha;        // each frame carries the colour on the left, the alpha as grey on the right
  std::string note;  // something the user should know about the input, or empty
};

struct VideoSource;

// Opens the first video stream of `path` (anything FFmpeg's libraries read,
// image sequences named by a number pattern too). Returns null with a
// one-line reason in `*error`.
VideoSource* OpenVideo(const std::string& path, const VideoOptions& options, std::string* error);
VideoInfo GetVideoInfo(const VideoSource* video);
// Reads when each frame is shown, by a pass over the stream's packets with a
// reader of its own, so another thread may meanwhile decode. False
// with a one-line reason in `*error` when it cannot, or there are no frames.
bool ReadSourceTiming(const VideoSource* video, SourceTiming* timing, std::string* error);
// Decodes the next frame and holds it until the next call, setting `*time`
// to its time in the stream's base (INT64_MIN when it has none). A packet
// that does not decode, or a frame the decoder gives while reporting an
// error, is passed over (see DecodeFailures). Returns false at the end of
// the stream, or where the input breaks off (see InputBreak), with `*error`
// empty; with the decoder's reason when no frame of the input decoded.
bool DecodeFrame(VideoSource* video, int64_t* time, std::string* error);
// Why DecodeFrame found the end before the input's end (a damaged or cut-off
// input), or empty.
std::string InputBreak(const VideoSource* video);
// How many frames DecodeFrame passed over, with the decoder's reason for the
// last of them in `*reason`.
long DecodeFailures(const VideoSource* video, std::string* reason);
// Converts the frame decoded last (with `previous`, the one before it) into
// `*frame`; false with a one-line reason.
bool ConvertVideoFrame(VideoSource* video, bool previous, std::vector<unsigned char>* frame, std::string* error);
// Moves the decoding to the last key frame at or before `time` (in the
// stream's base) where the container allows; false where it does not, the
// position then unchanged.
bool SeekVideo(VideoSource* video, int64_t time);
void CloseVideo(VideoSource* video);

#endif
