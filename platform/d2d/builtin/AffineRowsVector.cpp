#include <immintrin.h>

#include "platform/d2d/builtin/AffineRows.h"

// The unit is compiled with -mavx2 (CMakeLists.txt) and runs only behind ActiveIsa() == Isa::Avx2.
// Its helpers are its own (internal linkage) and it keeps no inline function of a header out of
// line, so no copy built with these instructions is shared with baseline code
// (tools/check-avx2-units.sh).

namespace d2d {

namespace {
// a + b with a as the instruction's first operand, as the baseline's ADDPD takes its sum: of two
// NaNs the first's comes out (the compiler, taking the sum as commutative, may swap them).
inline __m256d AddAfter(__m256d a, __m256d b) {
  __m256d sum;
  asm("vaddpd %2, %1, %0" : "=x"(sum) : "x"(a), "x"(b));
  return sum;
}

}  // namespace

void AffineLinearRowAvx2(const double inv[6], double py, long first, long count, const AffineSource& source,
                         float* out, AffinePixel pixel, void* context) {
  const __m256d half = _mm256_set1_pd(0.5), one = _mm256_set1_pd(1.0), zero = _mm256_setzero_pd();
  const __m256d m0 = _mm256_set1_pd(inv[0]), m1 = _mm256_set1_pd(inv[1]);
  const __m256d m4 = _mm256_set1_pd(inv[4]), m5 = _mm256_set1_pd(inv[5]);
  // py m2 and py m3 are the same for the whole row: the per-pixel loop's (px m0 + py m2) + m4.
  const __m256d ym2 = _mm256_set1_pd(py * inv[2]), ym3 = _mm256_set1_pd(py * inv[3]);
  const __m256d left = _mm256_set1_pd(double(source.left)), right = _mm256_set1_pd(double(source.right));
  const __m256d top = _mm256_set1_pd(double(source.top)), bottom = _mm256_set1_pd(double(source.bottom));
  const __m256d steps = _mm256_setr_pd(0.0, 1.0, 2.0, 3.0);
  const bool bytes = source.surface == nullptr;
  // v / 255.0f as v 0x10101 / 2^24 + v / (255 2^24), the two products and their sum in single
  // precision, which gives the correctly rounded quotient of every byte (as DecodeTwo does).
  const __m256 whole = _mm256_set1_ps(65793.0f / 16777216.0f), rest = _mm256_set1_ps(1.0f / 16777216.0f / 255.0f);
  alignas(32) double w[4][4];
  alignas(32) double keep[4][4];
  alignas(16) int ix[4], iy[4];
  // Inside what the source holds: left <= x0 and x0 + 1 < right, that is x0 <= right - 2 (whole numbers).
  const __m256d lastLeft = _mm256_set1_pd(double(source.right) - 1.0), lastTop = _mm256_set1_pd(double(source.bottom) - 1.0);
  const unsigned char* const* const rows = source.rows;
  const float* const surface = source.surface;
  const std::ptrdiff_t stride = source.stride;
  const long sourceLeft = source.left, sourceTop = source.top;
  const bool swapped = source.swap;
  const __m128i firstColumn = _mm_set1_epi32(int(sourceLeft)), firstRow = _mm_set1_epi32(int(sourceTop));
  long g = 0;
  for (; g + 4 <= count; g += 4) {
    const double x = double(first + g);
    const __m256d px = _mm256_add_pd(_mm256_add_pd(_mm256_set1_pd(x), steps), half);
    const __m256d u = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(px, m0), ym2), m4);
    const __m256d v = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(px, m1), ym3), m5);
    const __m256d fx = _mm256_sub_pd(u, half), fy = _mm256_sub_pd(v, half);
    // floor, with a zero made +0 (as the loop's FloorOf gives it).
    const __m256d x0 = _mm256_add_pd(_mm256_floor_pd(fx), zero), y0 = _mm256_add_pd(_mm256_floor_pd(fy), zero);
    // All four taps inside what the source holds (false for NaN).
    const __m256d inside = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(x0, left, _CMP_GE_OQ), _mm256_cmp_pd(x0, lastLeft, _CMP_LT_OQ)),
        _mm256_and_pd(_mm256_cmp_pd(y0, top, _CMP_GE_OQ), _mm256_cmp_pd(y0, lastTop, _CMP_LT_OQ)));
    const int mask = _mm256_movemask_pd(inside);
    int clear = 0;
    if (mask != 0xF) {
      // All four taps outside it: each reads transparent, and every tap summed is a weight times
      // +0, +0 (a tap of zero weight is skipped), so the pixel is +0 (false for NaN).
      const __m256d outside = _mm256_or_pd(
          _mm256_or_pd(_mm256_cmp_pd(_mm256_add_pd(x0, one), left, _CMP_LT_OQ), _mm256_cmp_pd(x0, right, _CMP_GE_OQ)),
          _mm256_or_pd(_mm256_cmp_pd(_mm256_add_pd(y0, one), top, _CMP_LT_OQ), _mm256_cmp_pd(y0, bottom, _CMP_GE_OQ)));
      clear = _mm256_movemask_pd(outside);
    }
    float* o = out + g * 4;
    if (mask == 0) {
      for (long k = 0; k < 4; ++k)
        if (clear & (1 << k))
          _mm_storeu_ps(o + 4 * k, _mm_setzero_ps());
        else
          pixel(context, first + g + k, o + 4 * k);
      continue;
    }
    const __m256d tx = _mm256_sub_pd(fx, x0), ty = _mm256_sub_pd(fy, y0);
    const __m256d wx0 = _mm256_sub_pd(one, tx), wy0 = _mm256_sub_pd(one, ty);
    // The taps in the loop's order: (0, 0), (1, 0), (0, 1), (1, 1) (x then y).
    _mm256_store_pd(w[0], _mm256_mul_pd(wx0, wy0));
    _mm256_store_pd(w[1], _mm256_mul_pd(tx, wy0));
    _mm256_store_pd(w[2], _mm256_mul_pd(wx0, ty));
    _mm256_store_pd(w[3], _mm256_mul_pd(tx, ty));
    // Each pixel's first tap as a column and row of the source.
    const __m128i column = _mm_sub_epi32(_mm256_cvttpd_epi32(_mm256_and_pd(x0, inside)), firstColumn);
    const __m128i row = _mm_sub_epi32(_mm256_cvttpd_epi32(_mm256_and_pd(y0, inside)), firstRow);
    _mm_store_si128(reinterpret_cast<__m128i*>(ix), column);
    _mm_store_si128(reinterpret_cast<__m128i*>(iy), row);
    if (!bytes) {
      // A tap is skipped when its weight across or down is zero (whatever the value: 0 times an
      // infinity would be NaN).
      const __m256d x0n = _mm256_cmp_pd(wx0, zero, _CMP_NEQ_UQ), x1n = _mm256_cmp_pd(tx, zero, _CMP_NEQ_UQ);
      const __m256d y0n = _mm256_cmp_pd(wy0, zero, _CMP_NEQ_UQ), y1n = _mm256_cmp_pd(ty, zero, _CMP_NEQ_UQ);
      _mm256_store_pd(keep[0], _mm256_and_pd(x0n, y0n));
      _mm256_store_pd(keep[1], _mm256_and_pd(x1n, y0n));
      _mm256_store_pd(keep[2], _mm256_and_pd(x0n, y1n));
      _mm256_store_pd(keep[3], _mm256_and_pd(x1n, y1n));
    }
    for (long k = 0; k < 4; ++k, o += 4) {
      if (!(mask & (1 << k))) {
        if (clear & (1 << k))
          _mm_storeu_ps(o, _mm_setzero_ps());
        else
          pixel(context, first + g + k, o);
        continue;
      }
      if (bytes) {
        // Every value and weight is at least +0, so every product is, and a tap of zero weight adds
        // a zero that changes no sum (x + +0 is x): the four taps are summed whatever their
        // weights, the first the sum from +0 as it stands. The channels stay in the bytes' order
        // until the end.
        const unsigned char* r0 = rows[iy[k]] + ix[k] * 4;
        const unsigned char* r1 = rows[iy[k] + 1] + ix[k] * 4;
        __m256 f0 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r0))));
        __m256 f1 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r1))));
        f0 = _mm256_add_ps(_mm256_mul_ps(f0, whole), _mm256_mul_ps(f0, rest));
        f1 = _mm256_add_ps(_mm256_mul_ps(f1, whole), _mm256_mul_ps(f1, rest));
        __m256d acc = _mm256_mul_pd(_mm256_broadcast_sd(&w[0][k]), _mm256_cvtps_pd(_mm256_castps256_ps128(f0)));
        acc = _mm256_add_pd(acc, _mm256_mul_pd(_mm256_broadcast_sd(&w[1][k]), _mm256_cvtps_pd(_mm256_extractf128_ps(f0, 1))));
        acc = _mm256_add_pd(acc, _mm256_mul_pd(_mm256_broadcast_sd(&w[2][k]), _mm256_cvtps_pd(_mm256_castps256_ps128(f1))));
        acc = _mm256_add_pd(acc, _mm256_mul_pd(_mm256_broadcast_sd(&w[3][k]), _mm256_cvtps_pd(_mm256_extractf128_ps(f1, 1))));
        __m128 p = _mm256_cvtpd_ps(acc);
        if (swapped) p = _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 0, 1, 2));
        _mm_storeu_ps(o, p);
      } else {
        __m256d acc = zero;
        const float* p0 = surface + iy[k] * stride + ix[k] * 4;
        const float* p1 = p0 + stride;
        const float* tap[4] = {p0, p0 + 4, p1, p1 + 4};
        for (int t = 0; t < 4; ++t) {
          const __m256d sum = AddAfter(acc, _mm256_mul_pd(_mm256_broadcast_sd(&w[t][k]), _mm256_cvtps_pd(_mm_loadu_ps(tap[t]))));
          acc = _mm256_blendv_pd(acc, sum, _mm256_broadcast_sd(&keep[t][k]));
        }
        _mm_storeu_ps(o, _mm256_cvtpd_ps(acc));
      }
    }
  }
  for (; g < count; ++g) pixel(context, first + g, out + g * 4);
}

}  // namespace d2d
