// Reading APNG files back with real decoders, ffmpeg and Pillow, and checking
// what they show against the frames a host handed over.
#ifndef CORVANE_TESTS_DECODERS_H
#define CORVANE_TESTS_DECODERS_H

#include <stddef.h>

#include <string>
#include <vector>

#include "tests/test_support.h"

struct Decoded {
  int width = 0, height = 0, loop = -1;
  std::vector<Bytes> frames;  // RGBA, top row first
};

// ffmpeg plays the file once, frame for frame (passthrough: no duplicates).
std::vector<Bytes> DecodeWithFfmpeg(const std::string& path, int width, int height);

// Pillow's frames, size and loop count (-1 when it reports none).
Decoded DecodeWithPillow(const std::string& path);

// Both decoders must show exactly the first `frames` of `host_frames`, host
// frames `host_width` x `height` exported in the given mode.
void ExpectDecodersShow(const std::string& path, const std::vector<Bytes>& host_frames, size_t frames,
                        int host_width, int height, bool right_half_opacity);

#endif
