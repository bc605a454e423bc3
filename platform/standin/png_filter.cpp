#include "platform/standin/png_filter.h"

#include <emmintrin.h>  // SSE2, which every x86-64 processor has
#include <stdint.h>
#include <string.h>

namespace {

const size_t kLane = 16;  // bytes filtered at a time: four pixels
const size_t kSampleEvery = 4;  // lanes apart that the adaptive choice looks at

// The helpers below run for every 16 bytes of the image: inlined, their
// vectors stay in registers.
#define CORVANE_LANE_HELPER inline __attribute__((always_inline))

// The bytes of one lane: the current ones (x) and their left (a), upper (b)
// and upper-left (c) neighbours; those left of the first pixel are zero, and
// so are the bytes past the end of the row in the last, partial lane.
struct Lane {
  __m128i x, a, b, c;
};

CORVANE_LANE_HELPER __m128i LoadPartial(const unsigned char* bytes, size_t n) {
  unsigned char padded[kLane] = {};
  memcpy(padded, bytes, n);
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(padded));
}

CORVANE_LANE_HELPER Lane LoadLane(const unsigned char* row, const unsigned char* up, size_t i, size_t n) {
  Lane lane;
  size_t count = n - i < kLane ? n - i : kLane;
  if (count == kLane) {
    lane.x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    lane.b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(up + i));
  } else {
    lane.x = LoadPartial(row + i, count);
    lane.b = LoadPartial(up + i, count);
  }
  if (i == 0) {
    lane.a = _mm_slli_si128(lane.x, 4);
    lane.c = _mm_slli_si128(lane.b, 4);
  } else if (count == kLane) {
    lane.a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i - 4));
    lane.c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(up + i - 4));
  } else {
    lane.a = LoadPartial(row + i - 4, count);
    lane.c = LoadPartial(up + i - 4, count);
  }
  return lane;
}

CORVANE_LANE_HELPER __m128i AbsoluteDifference(__m128i x, __m128i y) { return _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x)); }
CORVANE_LANE_HELPER __m128i LessOrEqual(__m128i x, __m128i y) { return _mm_cmpeq_epi8(_mm_min_epu8(x, y), x); }
CORVANE_LANE_HELPER __m128i Select(__m128i mask, __m128i x, __m128i y) {
  return _mm_or_si128(_mm_and_si128(mask, x), _mm_andnot_si128(mask, y));
}

// Paeth: of a, b, c the one closest to a + b - c, preferring a, then b. With
// pa = |b - c| and pb = |a - c|, |a + b - 2c| is pa + pb when b - c and a - c
// have the same sign and |pa - pb| otherwise; a sum that saturates at 255
// still compares the same against pa and pb.
CORVANE_LANE_HELPER __m128i PaethPredictor(const Lane& lane) {
  __m128i pa = AbsoluteDifference(lane.b, lane.c), pb = AbsoluteDifference(lane.a, lane.c);
  __m128i zero = _mm_setzero_si128();
  __m128i b_below = _mm_cmpeq_epi8(_mm_subs_epu8(lane.b, lane.c), zero);
  __m128i a_below = _mm_cmpeq_epi8(_mm_subs_epu8(lane.a, lane.c), zero);
  __m128i same_sign = _mm_cmpeq_epi8(b_below, a_below);
  __m128i pc = Select(same_sign, _mm_adds_epu8(pa, pb), AbsoluteDifference(pa, pb));
  __m128i use_a = _mm_and_si128(LessOrEqual(pa, pb), LessOrEqual(pa, pc));
  return Select(use_a, lane.a, Select(LessOrEqual(pb, pc), lane.b, lane.c));
}

// Blue, green, red, alpha to red, green, blue, alpha. Filtering works on each
// byte lane alone, so it commutes with this reordering.
CORVANE_LANE_HELPER __m128i SwapRedBlue(__m128i v) {
  __m128i red_blue = _mm_and_si128(v, _mm_set1_epi32(0x00FF00FF));
  return _mm_or_si128(_mm_andnot_si128(_mm_set1_epi32(0x00FF00FF), v),
                      _mm_or_si128(_mm_slli_epi32(red_blue, 16), _mm_srli_epi32(red_blue, 16)));
}

CORVANE_LANE_HELPER __m128i SignedSum(__m128i filtered, __m128i sums) {
  __m128i zero = _mm_setzero_si128();
  return _mm_add_epi64(sums, _mm_sad_epu8(_mm_min_epu8(filtered, _mm_sub_epi8(zero, filtered)), zero));
}

CORVANE_LANE_HELPER void Store(unsigned char* out, __m128i filtered, size_t count) {
  if (count == kLane) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), filtered);
  } else {
    unsigned char padded[kLane];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(padded), filtered);
    memcpy(out, padded, count);
  }
}

uint32_t Total(__m128i sums) { return (uint32_t)(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8))); }

// Filters `n` bytes of `row` by one of Sub, Up, Paeth into `out`, reordered
// to RGBA.
void FilterBytes(PngFilterMethod method, const unsigned char* row, const unsigned char* up, size_t n,
                 unsigned char* out) {
  for (size_t i = 0; i < n; i += kLane) {
    Lane lane = LoadLane(row, up, i, n);
    __m128i predicted = method == kPngFilterSub ? lane.a : method == kPngFilterUp ? lane.b : PaethPredictor(lane);
    Store(out + i, SwapRedBlue(_mm_sub_epi8(lane.x, predicted)), n - i < kLane ? n - i : kLane);
  }
}

// Which of Sub, Up and Paeth gives the smallest sum of the filtered bytes
// taken as signed values (the smaller, the better the row tends to compress),
// preferring Sub, then Up; judged on one lane in kSampleEvery, which chooses
// nearly as well as every lane at a fraction of the work.
PngFilterMethod ChooseFilter(const unsigned char* row, const unsigned char* up, size_t n) {
  __m128i sub_sum = _mm_setzero_si128(), up_sum = sub_sum, paeth_sum = sub_sum;
  for (size_t i = 0; i < n; i += kLane * kSampleEvery) {
    Lane lane = LoadLane(row, up, i, n);
    sub_sum = SignedSum(_mm_sub_epi8(lane.x, lane.a), sub_sum);
    up_sum = SignedSum(_mm_sub_epi8(lane.x, lane.b), up_sum);
    paeth_sum = SignedSum(_mm_sub_epi8(lane.x, PaethPredictor(lane)), paeth_sum);
  }
  uint32_t sub = Total(sub_sum), upward = Total(up_sum), paeth = Total(paeth_sum);
  return upward < sub && upward <= paeth ? kPngFilterUp : paeth < sub && paeth < upward ? kPngFilterPaeth : kPngFilterSub;
}

}  // namespace

void FilterPngRow(PngFilterMethod method, const unsigned char* row, const unsigned char* up, size_t width,
                  unsigned char* out) {
  size_t n = width * 4;
  PngFilterMethod chosen = !up ? kPngFilterSub : method == kPngFilterAdaptive ? ChooseFilter(row, up, n) : method;
  FilterBytes(chosen, row, up ? up : row, n, out + 1);
  out[0] = (unsigned char)chosen;
}
