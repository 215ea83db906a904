/*
 * Takes the extremes of float rows down their columns and of byte runs pair by pair, four floats
 * or sixteen bytes a step. MorphologyDown chooses the comparison once and hands it to Down as a
 * type, so no loop tests the mode. Down sweeps upwards to fill after, then downwards, keeping a
 * running row in before and joining the two into out. ExtremeBytes stands apart and keeps no state
 * between calls.
 */
#include "platform/d2d/builtin/MorphologyRows.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

namespace d2d {

namespace {

// The pass with the comparison pick.
template <class Pick>
void Down(const Pick& pick, const float* rows, float* after, float* before, long total, long n, std::size_t stride,
          float* out, std::size_t outStride) {
  const __m128 zero = _mm_setzero_ps();
  // Each row's extremes to its block's end, from the bottom up.
  for (long i = total - 1; i >= 0; --i) {
    float* a = after + std::size_t(i) * stride;
    const float* r = rows + std::size_t(i) * stride;
    // A block's last row starts the extremes afresh, and so does the last row of all, which may
    // end a short block and has no row below to read: with total 7 and n 3, rows 2, 5 and 6 are
    // copied.
    if (i == total - 1 || i % n == n - 1) {
      std::memcpy(a, r, stride * sizeof(float));
      continue;
    }
    const float* next = a + stride;
    // stride must be a multiple of 4, as there is no tail for leftover floats.
    for (std::size_t k = 0; k < stride; k += 4) _mm_storeu_ps(a + k, pick(_mm_loadu_ps(next + k), _mm_loadu_ps(r + k)));
  }
  // Then from each block's start, from the top down: the window of output row i - (n - 1).
  for (long i = 0; i < total; ++i) {
    const float* r = rows + std::size_t(i) * stride;
    if (i % n == 0) {
      std::memcpy(before, r, stride * sizeof(float));
    } else {
      for (std::size_t k = 0; k < stride; k += 4)
        _mm_storeu_ps(before + k, pick(_mm_loadu_ps(before + k), _mm_loadu_ps(r + k)));
    }
    // The first n - 1 rows end no whole window.
    if (i < n - 1) continue;
    // With n 3 and i 4 the window is rows 2 to 4: after gives row 2, before rows 3 and 4. At i 5
    // both cover rows 3 to 5, and the overlap changes no extreme.
    const float* a = after + std::size_t(i - (n - 1)) * stride;
    float* o = out + std::size_t(i - (n - 1)) * outStride;
    for (std::size_t k = 0; k < stride; k += 4)
      _mm_storeu_ps(o + k, _mm_add_ps(pick(_mm_loadu_ps(a + k), _mm_loadu_ps(before + k)), zero));
  }
}

}  // namespace

void MorphologyDown(const float* rows, float* after, float* before, long total, long n, std::size_t stride, bool dilate,
                    bool plain, float* out, std::size_t outStride) {
  // The extreme of two values: NaN winning either way round, or one instruction when plain.
  if (plain) {
    if (dilate)
      Down([](__m128 a, __m128 b) { return _mm_max_ps(a, b); }, rows, after, before, total, n, stride, out, outStride);
    else
      Down([](__m128 a, __m128 b) { return _mm_min_ps(a, b); }, rows, after, before, total, n, stride, out, outStride);
  } else if (dilate) {
    Down([](__m128 a, __m128 b) { return _mm_max_ps(_mm_max_ps(a, b), _mm_max_ps(b, a)); }, rows, after, before, total,
         n, stride, out, outStride);
  } else {
    Down([](__m128 a, __m128 b) { return _mm_min_ps(_mm_min_ps(a, b), _mm_min_ps(b, a)); }, rows, after, before, total,
         n, stride, out, outStride);
  }
}

void ExtremeBytes(const unsigned char* a, const unsigned char* b, std::size_t count, bool dilate, unsigned char* out) {
  std::size_t i = 0;
  // Both loads come before the store, so b may start fewer than 16 bytes after a when out is a.
  for (; i + 16 <= count; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), dilate ? _mm_max_epu8(x, y) : _mm_min_epu8(x, y));
  }
  for (; i < count; ++i) out[i] = dilate ? std::max(a[i], b[i]) : std::min(a[i], b[i]);
}

}  // namespace d2d
