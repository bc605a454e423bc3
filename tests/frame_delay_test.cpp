// The frame rate as fcTL's 16-bit delay fraction.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "apng/frame_delay.h"

namespace {

struct DelayCase {
  int32_t rate, scale;
  uint16_t num, den;
};

TEST(FrameDelayTest, ReducesTheRateToSixteenBitTerms) {
  const DelayCase cases[] = {
      {30000, 1001, 1001, 30000},   // no reduction needed
      {65535, 1, 1, 65535},         // 65535 itself stays
      {65536, 1, 1, 6554},
      {100000, 1000, 100, 10000},
      {120000, 1001, 101, 12000},
      {600000, 10000, 1, 60},       // the common factor of 10000 first
      {25, 1, 1, 25},
      {24000, 1001, 1001, 24000},
      {1, 65535, 65535, 1},         // 65535 s per frame fits as it is
      // Near the top of the 32-bit range, where den + 9 would overflow 32 bits.
      {2147483647, 2147483647, 21475, 21475},
      {2147483640, 1, 1, 21475},
      // A numerator left above 16 bits takes the closest fraction that fits.
      {200001, 2000000, 19999, 2000},
      {1, 100000, 65535, 1},
  };
  for (const DelayCase& c : cases) {
    FrameDelay d = ReduceFrameRate(c.rate, c.scale);
    EXPECT_EQ(d.num, c.num) << c.rate << "/" << c.scale;
    EXPECT_EQ(d.den, c.den) << c.rate << "/" << c.scale;
  }
}

// The closest fraction with both terms within 16 bits, found by trying every
// denominator.
FrameDelay BruteForceClosest(int64_t num, int64_t den) {
  FrameDelay best = {0, 0};
  double best_error = INFINITY;
  for (int64_t q = 1; q <= 65535; ++q) {
    int64_t p = std::llround((double)num * q / den);
    if (p > 65535) p = 65535;
    if (p < 1) p = 1;
    double error = std::fabs((double)p / q - (double)num / den);
    if (error < best_error) {
      best_error = error;
      best = FrameDelay{(uint16_t)p, (uint16_t)q};
    }
  }
  return best;
}

TEST(FrameDelayTest, NumeratorAbove16BitsTakesTheClosestFraction) {
  struct Case {
    int32_t rate, scale;
    int64_t reduced_num, reduced_den;  // what the division by tens leaves
  };
  const Case cases[] = {
      {200001, 2000000, 200000, 20001},  // the rate is cut, the delay is not
      {1, 100000, 100000, 1},            // a delay longer than 65535 s
      {3, 200000, 200000, 3},
      {7, 1000003, 1000003, 7},
      {65535, 2147483647, 2147483647, 65535},
      {100003, 2000000000, 200000000, 10001},
  };
  for (const Case& c : cases) {
    FrameDelay got = ReduceFrameRate(c.rate, c.scale);
    FrameDelay want = BruteForceClosest(c.reduced_num, c.reduced_den);
    double target = (double)c.reduced_num / c.reduced_den;
    EXPECT_GE(got.den, 1) << c.rate << "/" << c.scale;
    // Equal error is as good: compare errors, not terms.
    EXPECT_NEAR(std::fabs((double)got.num / got.den - target), std::fabs((double)want.num / want.den - target),
                1e-12)
        << c.rate << "/" << c.scale << " gave " << got.num << "/" << got.den << ", best is " << want.num << "/"
        << want.den;
  }
}

}  // namespace
