// The frame rate as the 16-bit delay fraction of every fcTL.
#ifndef CORVANE_APNG_FRAME_DELAY_H
#define CORVANE_APNG_FRAME_DELAY_H

#include <stdint.h>

struct FrameDelay {
  uint16_t num;  // seconds per frame = num / den
  uint16_t den;
};

// Returns scale/rate with both terms within 16 bits. Needs rate > 0, scale > 0.
// A rate above 65535 is scaled down by tens (rounding up, after dropping a
// common factor of 10000); a numerator still above 65535 then takes the
// closest fraction whose terms both fit.
FrameDelay ReduceFrameRate(int32_t rate, int32_t scale);

#endif
