/*
 * Draws the built-in clip from its frame index alone, so frames need no state and any frame can be
 * drawn in any order.
 */
#include "host/demo_clip.h"

#include "plugin/interface/output_request.h"

#include <algorithm>
#include <cmath>

// 90 frames at 30000/1001 (about 29.97) frames per second: about three seconds.
const DemoClip kDemoClip = {480, 270, 30000, 1001, 90};

static unsigned char Byte(double v) { return (unsigned char)std::clamp(std::lround(v), 0L, 255L); }

void DrawDemoFrame(int index, bool with_opacity, std::vector<unsigned char>* out) {
  const int w = kDemoClip.width, h = kDemoClip.height;
  const int host_width = with_opacity ? 2 * w : w;
  const size_t stride = HostFrameStride(host_width);
  out->assign(stride * h, 0);
  // t makes one full turn over the clip, so frame 90 would equal frame 0 and the loop has no jump.
  const double t = index / (double)kDemoClip.frame_count * 2 * M_PI;
  // A ball circling over drifting colour waves; with opacity, a soft disc
  // around the ball is all that stays visible.
  const double bx = w / 2.0 + w / 3.0 * std::cos(t), by = h / 2.0 + h / 3.0 * std::sin(2 * t);
  for (int y = 0; y < h; ++y) {
    unsigned char* row = out->data() + (size_t)(h - 1 - y) * stride;  // bottom-up
    for (int x = 0; x < w; ++x) {
      double d = std::hypot(x - bx, y - by);
      // 1 within 23 pixels, 0 from 24: d = 23.5 gives 0.5, a one-pixel soft edge.
      double ball = std::clamp(24 - d, 0.0, 1.0);
      double r = 128 + 127 * std::sin(x * 0.031 + t), g = 128 + 127 * std::sin(y * 0.043 - 2 * t),
             b = 128 + 127 * std::sin((x + y) * 0.017 + 3 * t);
      unsigned char* px = row + 3 * x;
      px[0] = Byte(b + (255 - b) * ball);
      px[1] = Byte(g + (255 - g) * ball);
      px[2] = Byte(r + (255 - r) * ball);
      if (with_opacity) {
        // Opaque within 60 pixels of the ball, clear beyond 90: d = 75 gives 127.5, rounded to
        // 128.
        unsigned char a = Byte(255 * std::clamp((90 - d) / 30, 0.0, 1.0));
        unsigned char* mask = row + 3 * (x + w);
        mask[0] = mask[1] = mask[2] = a;
      }
    }
  }
}
