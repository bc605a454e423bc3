#include "apng/frame_delay.h"

static const int64_t kFieldMax = 65535;

static FrameDelay ClosestFraction(int64_t num, int64_t den, int64_t limit);

FrameDelay ReduceFrameRate(int32_t rate, int32_t scale) {
  // 64-bit, so den + 9 cannot overflow near the top of the 32-bit range.
  int64_t num = scale;
  int64_t den = rate;
  if (den > kFieldMax) {
    if (num % 10000 == 0 && den % 10000 == 0) {
      num /= 10000;
      den /= 10000;
    }
    while (den > kFieldMax) {
      den = (den + 9) / 10;
      num = (num + 9) / 10;
    }
  }
  if (num > kFieldMax) return ClosestFraction(num, den, kFieldMax);
  return FrameDelay{(uint16_t)num, (uint16_t)den};
}

// |p/q - num/den| scaled by den: |p*den - num*q| / q. Compares a/b and c/d of
// that form without division; every product stays below 2^64.
static bool Closer(int64_t p1, int64_t q1, int64_t p2, int64_t q2, int64_t num, int64_t den) {
  int64_t e1 = p1 * den - num * q1;
  int64_t e2 = p2 * den - num * q2;
  uint64_t a1 = (uint64_t)(e1 < 0 ? -e1 : e1);
  uint64_t a2 = (uint64_t)(e2 < 0 ? -e2 : e2);
  return a1 * (uint64_t)q2 < a2 * (uint64_t)q1;
}

// Returns the fraction p/q closest to num/den with 1 <= q <= limit and
// p <= limit. Needs num > 0, den > 0, limit > 0, all below 2^31.
static FrameDelay ClosestFraction(int64_t num, int64_t den, int64_t limit) {
  // Continued-fraction convergents p/q of num/den; the best bounded
  // approximation is the last convergent that fits or the largest
  // semiconvergent after it.
  int64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  int64_t n = num, d = den;
  while (d != 0) {
    int64_t a = n / d;
    int64_t p2 = a * p1 + p0, q2 = a * q1 + q0;
    if (p2 > limit || q2 > limit) {
      int64_t t = INT64_MAX;
      if (p1 != 0) t = (limit - p0) / p1;
      if (q1 != 0 && (limit - q0) / q1 < t) t = (limit - q0) / q1;
      int64_t ps = p0 + t * p1, qs = q0 + t * q1;
      if (q1 == 0 || (qs > 0 && Closer(ps, qs, p1, q1, num, den))) { p1 = ps; q1 = qs; }
      break;
    }
    p0 = p1; q0 = q1; p1 = p2; q1 = q2;
    int64_t r = n - a * d;
    n = d;
    d = r;
  }
  return FrameDelay{(uint16_t)p1, (uint16_t)q1};
}
