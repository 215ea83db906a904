#include <immintrin.h>

#include <cstring>

#include "platform/d2d/builtin/MorphologyRows.h"

// The unit is compiled with -mavx2 (CMakeLists.txt) and runs only behind ActiveIsa() == Isa::Avx2.
// Its helpers are its own (internal linkage) and it keeps no inline function of a header out of
// line, so no copy built with these instructions is shared with baseline code
// (tools/check-avx2-units.sh).

namespace d2d {

namespace {

// The pass with the comparison pick (and pick4 for four floats).
template <class Pick, class Pick4>
void Down(const Pick& pick, const Pick4& pick4, const float* rows, float* after, float* before, long total, long n,
          std::size_t stride, float* out, std::size_t outStride) {
  const __m256 zero = _mm256_setzero_ps();
  const __m128 zero4 = _mm_setzero_ps();
  // Each row's extremes to its block's end, from the bottom up.
  for (long i = total - 1; i >= 0; --i) {
    float* a = after + std::size_t(i) * stride;
    const float* r = rows + std::size_t(i) * stride;
    if (i == total - 1 || i % n == n - 1) {
      std::memcpy(a, r, stride * sizeof(float));
      continue;
    }
    const float* next = a + stride;
    std::size_t k = 0;
    for (; k + 8 <= stride; k += 8) _mm256_storeu_ps(a + k, pick(_mm256_loadu_ps(next + k), _mm256_loadu_ps(r + k)));
    for (; k < stride; k += 4) _mm_storeu_ps(a + k, pick4(_mm_loadu_ps(next + k), _mm_loadu_ps(r + k)));
  }
  // Then from each block's start, from the top down: the window of output row i - (n - 1).
  for (long i = 0; i < total; ++i) {
    const float* r = rows + std::size_t(i) * stride;
    if (i % n == 0) {
      std::memcpy(before, r, stride * sizeof(float));
    } else {
      std::size_t k = 0;
      for (; k + 8 <= stride; k += 8)
        _mm256_storeu_ps(before + k, pick(_mm256_loadu_ps(before + k), _mm256_loadu_ps(r + k)));
      for (; k < stride; k += 4) _mm_storeu_ps(before + k, pick4(_mm_loadu_ps(before + k), _mm_loadu_ps(r + k)));
    }
    if (i < n - 1) continue;
    const float* a = after + std::size_t(i - (n - 1)) * stride;
    float* o = out + std::size_t(i - (n - 1)) * outStride;
    std::size_t k = 0;
    for (; k + 8 <= stride; k += 8)
      _mm256_storeu_ps(o + k, _mm256_add_ps(pick(_mm256_loadu_ps(a + k), _mm256_loadu_ps(before + k)), zero));
    for (; k < stride; k += 4)
      _mm_storeu_ps(o + k, _mm_add_ps(pick4(_mm_loadu_ps(a + k), _mm_loadu_ps(before + k)), zero4));
  }
}

}  // namespace

void MorphologyDownAvx2(const float* rows, float* after, float* before, long total, long n, std::size_t stride,
                        bool dilate, bool plain, float* out, std::size_t outStride) {
  // The extreme of two values: NaN winning either way round, or one instruction when plain.
  if (plain) {
    if (dilate)
      Down([](__m256 a, __m256 b) { return _mm256_max_ps(a, b); }, [](__m128 a, __m128 b) { return _mm_max_ps(a, b); },
           rows, after, before, total, n, stride, out, outStride);
    else
      Down([](__m256 a, __m256 b) { return _mm256_min_ps(a, b); }, [](__m128 a, __m128 b) { return _mm_min_ps(a, b); },
           rows, after, before, total, n, stride, out, outStride);
  } else if (dilate) {
    Down([](__m256 a, __m256 b) { return _mm256_max_ps(_mm256_max_ps(a, b), _mm256_max_ps(b, a)); },
         [](__m128 a, __m128 b) { return _mm_max_ps(_mm_max_ps(a, b), _mm_max_ps(b, a)); }, rows, after, before, total,
         n, stride, out, outStride);
  } else {
    Down([](__m256 a, __m256 b) { return _mm256_min_ps(_mm256_min_ps(a, b), _mm256_min_ps(b, a)); },
         [](__m128 a, __m128 b) { return _mm_min_ps(_mm_min_ps(a, b), _mm_min_ps(b, a)); }, rows, after, before, total,
         n, stride, out, outStride);
  }
}

void ExtremeBytesAvx2(const unsigned char* a, const unsigned char* b, std::size_t count, bool dilate,
                      unsigned char* out) {
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), dilate ? _mm256_max_epu8(x, y) : _mm256_min_epu8(x, y));
  }
  for (; i < count; ++i) {
    const unsigned char x = a[i], y = b[i];
    out[i] = dilate ? (x > y ? x : y) : (x < y ? x : y);
  }
}

}  // namespace d2d
