// The built-in animated clip: no input file needed.
#ifndef CORVANE_HOST_DEMO_CLIP_H
#define CORVANE_HOST_DEMO_CLIP_H

#include <vector>

struct DemoClip {
  int width;   // of the picture; with opacity the host frame is twice as wide
  int height;
  int rate;
  int scale;
  int frame_count;
};

extern const DemoClip kDemoClip;

// Draws frame `index` in the host's layout (bottom-up rows of blue, green,
// red, padded to 4 bytes) into `out`, resized to fit. With `with_opacity` the
// frame is twice as wide: the picture on the left, its opacity as grey on the
// right.
void DrawDemoFrame(int index, bool with_opacity, std::vector<unsigned char>* out);

#endif
