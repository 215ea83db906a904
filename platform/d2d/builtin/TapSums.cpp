#include "platform/d2d/builtin/TapSums.h"

#include <emmintrin.h>

namespace d2d {

void TapSumRows(const float* base, std::ptrdiff_t step, std::ptrdiff_t rowStep, const float* w, long taps, long rows,
                long count, float* out, std::ptrdiff_t outStep) {
  const std::ptrdiff_t last = (taps - 1) * step;
  long x = 0;
  // Sixteen columns of one line at a time: four independent sums keep the adder busy, and the
  // block's lines stay in the first-level cache from one output line to the next.
  for (; x + 16 <= count; x += 16)
    for (long j = 0; j < rows; ++j) {
      const float* p = base + j * rowStep + last + x;
      __m128 s0 = _mm_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
      for (long i = 0; i < taps; ++i, p -= step) {
        const __m128 wi = _mm_set1_ps(w[i]);
        s0 = _mm_add_ps(s0, _mm_mul_ps(wi, _mm_loadu_ps(p)));
        s1 = _mm_add_ps(s1, _mm_mul_ps(wi, _mm_loadu_ps(p + 4)));
        s2 = _mm_add_ps(s2, _mm_mul_ps(wi, _mm_loadu_ps(p + 8)));
        s3 = _mm_add_ps(s3, _mm_mul_ps(wi, _mm_loadu_ps(p + 12)));
      }
      float* o = out + j * outStep + x;
      _mm_storeu_ps(o, s0);
      _mm_storeu_ps(o + 4, s1);
      _mm_storeu_ps(o + 8, s2);
      _mm_storeu_ps(o + 12, s3);
    }
  for (; x + 4 <= count; x += 4)
    for (long j = 0; j < rows; ++j) {
      const float* p = base + j * rowStep + last + x;
      __m128 s = _mm_setzero_ps();
      for (long i = 0; i < taps; ++i, p -= step) s = _mm_add_ps(s, _mm_mul_ps(_mm_set1_ps(w[i]), _mm_loadu_ps(p)));
      _mm_storeu_ps(out + j * outStep + x, s);
    }
  for (; x < count; ++x)
    for (long j = 0; j < rows; ++j) {
      const float* p = base + j * rowStep + last + x;
      float s = 0.0f;
      for (long i = 0; i < taps; ++i, p -= step) s = s + w[i] * *p;
      out[j * outStep + x] = s;
    }
}

}  // namespace d2d
