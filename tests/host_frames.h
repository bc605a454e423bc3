// Host frames as a test hands them over, and what a decoder should show for
// them. Plain C++, no test framework: the Windows test host uses it too.
#ifndef CORVANE_TESTS_HOST_FRAMES_H
#define CORVANE_TESTS_HOST_FRAMES_H

#include <stdint.h>

#include <vector>

typedef std::vector<unsigned char> Bytes;

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A host frame: bottom-up rows of blue, green, red, padded to 4 bytes. Its
// content depends on `seed`: smooth gradients on the left, noise on the right
// (so it compresses into several IDAT chunks), and with `mask_right` a grey
// opacity ramp in the right half.
Bytes MakeHostFrame(int width, int height, uint32_t seed, bool mask_right = false);

// The RGBA pixels, top row first, that a decoder should show for `frame`.
Bytes ExpectedRgba(const Bytes& frame, int host_width, int height, bool right_half_opacity);

#endif
