#include "platform/d2d/builtin/TapSums.h"

#include <immintrin.h>

// The unit is compiled with -mavx2 (CMakeLists.txt) and runs only behind ActiveIsa() == Isa::Avx2.
// Its helpers are its own (internal linkage) and it keeps no inline function of a header out of
// line, so no copy built with these instructions is shared with baseline code
// (tools/check-avx2-units.sh).

namespace d2d {

void TapSumRowsAvx2(const float* base, std::ptrdiff_t step, std::ptrdiff_t rowStep, const float* w, long taps,
                    long rows, long count, float* out, std::ptrdiff_t outStep) {
  const std::ptrdiff_t last = (taps - 1) * step;
  long x = 0;
  // Sixty-four columns of one line at a time in eight sums: more sums than the adder's latency
  // in cycles times its ports keep both ports busy.
  for (; x + 64 <= count; x += 64)
    for (long j = 0; j < rows; ++j) {
      const float* p = base + j * rowStep + last + x;
      __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
      for (long i = 0; i < taps; ++i, p -= step) {
        const __m256 wi = _mm256_set1_ps(w[i]);
        s0 = _mm256_add_ps(s0, _mm256_mul_ps(wi, _mm256_loadu_ps(p)));
        s1 = _mm256_add_ps(s1, _mm256_mul_ps(wi, _mm256_loadu_ps(p + 8)));
        s2 = _mm256_add_ps(s2, _mm256_mul_ps(wi, _mm256_loadu_ps(p + 16)));
        s3 = _mm256_add_ps(s3, _mm256_mul_ps(wi, _mm256_loadu_ps(p + 24)));
        s4 = _mm256_add_ps(s4, _mm256_mul_ps(wi, _mm256_loadu_ps(p + 32)));
        s5 = _mm256_add_ps(s5, _mm256_mul_ps(wi, _mm256_loadu_ps(p + 40)));
        s6 = _mm256_add_ps(s6, _mm256_mul_ps(wi, _mm256_loadu_ps(p + 48)));
        s7 = _mm256_add_ps(s7, _mm256_mul_ps(wi, _mm256_loadu_ps(p + 56)));
      }
      float* o = out + j * outStep + x;
      _mm256_storeu_ps(o, s0);
      _mm256_storeu_ps(o + 8, s1);
      _mm256_storeu_ps(o + 16, s2);
      _mm256_storeu_ps(o + 24, s3);
      _mm256_storeu_ps(o + 32, s4);
      _mm256_storeu_ps(o + 40, s5);
      _mm256_storeu_ps(o + 48, s6);
      _mm256_storeu_ps(o + 56, s7);
    }
  // Then thirty-two columns in four sums, as the baseline form takes sixteen.
  for (; x + 32 <= count; x += 32)
    for (long j = 0; j < rows; ++j) {
      const float* p = base + j * rowStep + last + x;
      __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
      for (long i = 0; i < taps; ++i, p -= step) {
        const __m256 wi = _mm256_set1_ps(w[i]);
        s0 = _mm256_add_ps(s0, _mm256_mul_ps(wi, _mm256_loadu_ps(p)));
        s1 = _mm256_add_ps(s1, _mm256_mul_ps(wi, _mm256_loadu_ps(p + 8)));
        s2 = _mm256_add_ps(s2, _mm256_mul_ps(wi, _mm256_loadu_ps(p + 16)));
        s3 = _mm256_add_ps(s3, _mm256_mul_ps(wi, _mm256_loadu_ps(p + 24)));
      }
      float* o = out + j * outStep + x;
      _mm256_storeu_ps(o, s0);
      _mm256_storeu_ps(o + 8, s1);
      _mm256_storeu_ps(o + 16, s2);
      _mm256_storeu_ps(o + 24, s3);
    }
  for (; x + 8 <= count; x += 8)
    for (long j = 0; j < rows; ++j) {
      const float* p = base + j * rowStep + last + x;
      __m256 s = _mm256_setzero_ps();
      for (long i = 0; i < taps; ++i, p -= step)
        s = _mm256_add_ps(s, _mm256_mul_ps(_mm256_set1_ps(w[i]), _mm256_loadu_ps(p)));
      _mm256_storeu_ps(out + j * outStep + x, s);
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
