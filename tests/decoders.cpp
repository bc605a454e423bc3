/*
 * Runs ffmpeg and a Pillow script through Capture, splits their raw RGBA output into whole frames
 * and compares each with ExpectedRgba of the matching host frame. Pillow's output starts with a
 * text line giving size, frame count and loop, before the pixels; both decoders must give exactly
 * the requested number of frames at the width OutputWidth gives.
 */
#include "tests/decoders.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>

#include "plugin/interface/output_request.h"

static std::vector<Bytes> SplitFrames(const Bytes& raw, size_t offset, size_t frame_bytes) {
  std::vector<Bytes> frames;
  for (size_t at = offset; frame_bytes > 0 && at + frame_bytes <= raw.size(); at += frame_bytes)
    frames.emplace_back(raw.begin() + at, raw.begin() + at + frame_bytes);
  // Trailing bytes too few for a frame are skipped by the loop and reported here; a zero frame
  // size gives no frames and takes the remainder modulo 1, so nothing is divided by zero.
  EXPECT_EQ((raw.size() - offset) % (frame_bytes ? frame_bytes : 1), 0u) << "partial frame";
  return frames;
}

std::vector<Bytes> DecodeWithFfmpeg(const std::string& path, int width, int height) {
  Bytes raw = Capture("ffmpeg -v error -f apng -i '" + path +
                      "' -fps_mode passthrough -f rawvideo -pix_fmt rgba -");
  return SplitFrames(raw, 0, (size_t)width * height * 4);
}

Decoded DecodeWithPillow(const std::string& path) {
  Bytes raw = Capture(std::string(CORVANE_SYSTEM_PYTHON " " CORVANE_TESTS_DIR "/pillow_frames.py '") + path + "'");
  Decoded d;
  auto newline = std::find(raw.begin(), raw.end(), '\n');
  // With no header line the result keeps width 0, height 0, loop -1 and no frames.
  if (newline == raw.end()) return d;
  int count = 0;
  sscanf(std::string(raw.begin(), newline).c_str(), "%d %d %d %d", &d.width, &d.height, &count, &d.loop);
  d.frames = SplitFrames(raw, (size_t)(newline - raw.begin()) + 1, (size_t)d.width * d.height * 4);
  EXPECT_EQ(d.frames.size(), (size_t)count);
  return d;
}

void ExpectDecodersShow(const std::string& path, const std::vector<Bytes>& host_frames, size_t frames,
                        int host_width, int height, bool right_half_opacity) {
  int out_width = OutputWidth(host_width, right_half_opacity);
  ASSERT_GE(host_frames.size(), frames);
  std::vector<Bytes> ffmpeg = DecodeWithFfmpeg(path, out_width, height);
  Decoded pillow = DecodeWithPillow(path);
  EXPECT_EQ(pillow.width, out_width);
  EXPECT_EQ(pillow.height, height);
  ASSERT_EQ(ffmpeg.size(), frames);
  ASSERT_EQ(pillow.frames.size(), frames);
  for (size_t k = 0; k < frames; ++k) {
    Bytes want = ExpectedRgba(host_frames[k], host_width, height, right_half_opacity);
    EXPECT_TRUE(ffmpeg[k] == want) << "ffmpeg, frame " << k;
    EXPECT_TRUE(pillow.frames[k] == want) << "Pillow, frame " << k;
  }
}
