// A video decoded frame by frame into the host's frame layout: bottom-up rows
// of blue, green, red, each padded to a multiple of 4 bytes.
#ifndef CORVANE_HOST_VIDEO_SOURCE_H
#define CORVANE_HOST_VIDEO_SOURCE_H

#include <stdint.h>

#include <string>
#include <vector>

struct VideoInfo {
  int width;  // of the picture
  int height;
  int rate;   // `rate` frames every `scale` seconds, as the stream states it
  int scale;
};

struct VideoSource;

// Opens the first video stream of `path` (anything FFmpeg's libraries read).
// With `with_alpha` the stream must carry an alpha channel, and each frame is
// twice as wide: the colour on the left, the alpha as grey on the right.
// Returns null with a one-line reason in `*error`.
VideoSource* OpenVideo(const std::string& path, bool with_alpha, std::string* error);
VideoInfo GetVideoInfo(const VideoSource* video);
// Counts the stream's frames by a pass over its packets with a reader of its
// own, so another thread may meanwhile call ReadFrame. Returns the count, or
// 0 with a one-line reason in `*error`.
int64_t CountVideoFrames(const VideoSource* video, std::string* error);
// Decodes the next frame into `*frame`. Returns false at the end of the
// stream, with `*error` empty, or on failure, with a one-line reason.
bool ReadFrame(VideoSource* video, std::vector<unsigned char>* frame, std::string* error);
void CloseVideo(VideoSource* video);

#endif
