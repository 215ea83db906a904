#include "platform/d2d/builtin/ConvolveRows.h"

#include <immintrin.h>

// The unit is compiled with -mavx2 (CMakeLists.txt) and runs only behind ActiveIsa() == Isa::Avx2.
// Its helpers are its own (internal linkage) and it keeps no inline function of a header out of
// line, so no copy built with these instructions is shared with baseline code
// (tools/check-avx2-units.sh).

namespace d2d {

void ConvolveRowAvx2(const float* const* rows, const float* k, long sx, long sy, long width, float divisor, float bias,
                     bool clamp, float* out) {
  const __m256 scale = _mm256_set1_ps(divisor), offset = _mm256_set1_ps(bias), zero = _mm256_setzero_ps(),
               one = _mm256_set1_ps(1.0f);
  const auto finish = [&](__m256 sum) {
    __m256 v = _mm256_add_ps(_mm256_div_ps(sum, scale), offset);
    if (clamp) v = _mm256_min_ps(_mm256_max_ps(v, zero), one);
    return v;
  };
  long x = 0;
  // Eight pixels at a time in four sums of two pixels each.
  for (; x + 8 <= width; x += 8) {
    __m256 s0 = zero, s1 = zero, s2 = zero, s3 = zero;
    for (long j = 0; j < sy; ++j) {
      const float* row = rows[j] + x * 4;
      const float* kj = k + j * sx;
      for (long i = 0; i < sx; ++i) {
        const __m256 ki = _mm256_set1_ps(kj[i]);
        const float* p = row + i * 4;
        s0 = _mm256_add_ps(s0, _mm256_mul_ps(ki, _mm256_loadu_ps(p)));
        s1 = _mm256_add_ps(s1, _mm256_mul_ps(ki, _mm256_loadu_ps(p + 8)));
        s2 = _mm256_add_ps(s2, _mm256_mul_ps(ki, _mm256_loadu_ps(p + 16)));
        s3 = _mm256_add_ps(s3, _mm256_mul_ps(ki, _mm256_loadu_ps(p + 24)));
      }
    }
    float* o = out + x * 4;
    _mm256_storeu_ps(o, finish(s0));
    _mm256_storeu_ps(o + 8, finish(s1));
    _mm256_storeu_ps(o + 16, finish(s2));
    _mm256_storeu_ps(o + 24, finish(s3));
  }
  for (; x + 2 <= width; x += 2) {
    __m256 s = zero;
    for (long j = 0; j < sy; ++j) {
      const float* row = rows[j] + x * 4;
      const float* kj = k + j * sx;
      for (long i = 0; i < sx; ++i) s = _mm256_add_ps(s, _mm256_mul_ps(_mm256_set1_ps(kj[i]), _mm256_loadu_ps(row + i * 4)));
    }
    _mm256_storeu_ps(out + x * 4, finish(s));
  }
  for (; x < width; ++x) {
    __m128 s = _mm_setzero_ps();
    for (long j = 0; j < sy; ++j) {
      const float* row = rows[j] + x * 4;
      const float* kj = k + j * sx;
      for (long i = 0; i < sx; ++i) s = _mm_add_ps(s, _mm_mul_ps(_mm_set1_ps(kj[i]), _mm_loadu_ps(row + i * 4)));
    }
    __m128 v = _mm_add_ps(_mm_div_ps(s, _mm_set1_ps(divisor)), _mm_set1_ps(bias));
    if (clamp) v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    _mm_storeu_ps(out + x * 4, v);
  }
}

}  // namespace d2d
