#include "platform/d2d/builtin/DirectBlurPasses.h"

#include <immintrin.h>

// The unit is compiled with -mavx2 (CMakeLists.txt) and runs only behind ActiveIsa() == Isa::Avx2.
// Its helpers are its own (internal linkage) and it keeps no inline function of a header out of
// line, so no copy built with these instructions is shared with baseline code
// (tools/check-avx2-units.sh).

namespace d2d {

void DirectAcrossPixelsAvx2(const double* line, const double* w, long r, long n, double* row) {
  const long taps = 2 * r + 1;
  long x = 0;
  // Four pixels at a time, one vector a pixel; tap t = k + r reads pixel x + 2r - t of the line.
  for (; x + 4 <= n; x += 4) {
    const double* p = line + (x + 2 * r) * 4;
    __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
    for (long t = 0; t < taps; ++t, p -= 4) {
      const __m256d wt = _mm256_set1_pd(w[t]);
      s0 = _mm256_add_pd(s0, _mm256_mul_pd(wt, _mm256_loadu_pd(p)));
      s1 = _mm256_add_pd(s1, _mm256_mul_pd(wt, _mm256_loadu_pd(p + 4)));
      s2 = _mm256_add_pd(s2, _mm256_mul_pd(wt, _mm256_loadu_pd(p + 8)));
      s3 = _mm256_add_pd(s3, _mm256_mul_pd(wt, _mm256_loadu_pd(p + 12)));
    }
    double* o = row + x * 4;
    _mm256_storeu_pd(o, s0);
    _mm256_storeu_pd(o + 4, s1);
    _mm256_storeu_pd(o + 8, s2);
    _mm256_storeu_pd(o + 12, s3);
  }
  for (; x < n; ++x) {
    const double* p = line + (x + 2 * r) * 4;
    __m256d s = _mm256_setzero_pd();
    for (long t = 0; t < taps; ++t, p -= 4) s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_set1_pd(w[t]), _mm256_loadu_pd(p)));
    _mm256_storeu_pd(row + x * 4, s);
  }
}

void DirectAcrossValuesAvx2(const double* line, const double* w, long r, long n, double* row) {
  const long taps = 2 * r + 1;
  long x = 0;
  for (; x + 16 <= n; x += 16) {
    const double* p = line + x + 2 * r;
    __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
    for (long t = 0; t < taps; ++t, --p) {
      const __m256d wt = _mm256_set1_pd(w[t]);
      s0 = _mm256_add_pd(s0, _mm256_mul_pd(wt, _mm256_loadu_pd(p)));
      s1 = _mm256_add_pd(s1, _mm256_mul_pd(wt, _mm256_loadu_pd(p + 4)));
      s2 = _mm256_add_pd(s2, _mm256_mul_pd(wt, _mm256_loadu_pd(p + 8)));
      s3 = _mm256_add_pd(s3, _mm256_mul_pd(wt, _mm256_loadu_pd(p + 12)));
    }
    _mm256_storeu_pd(row + x, s0);
    _mm256_storeu_pd(row + x + 4, s1);
    _mm256_storeu_pd(row + x + 8, s2);
    _mm256_storeu_pd(row + x + 12, s3);
  }
  for (; x + 4 <= n; x += 4) {
    const double* p = line + x + 2 * r;
    __m256d s = _mm256_setzero_pd();
    for (long t = 0; t < taps; ++t, --p) s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_set1_pd(w[t]), _mm256_loadu_pd(p)));
    _mm256_storeu_pd(row + x, s);
  }
  for (; x < n; ++x) {
    const double* p = line + x + 2 * r;
    double s = 0.0;
    for (long t = 0; t < taps; ++t, --p) s = s + w[t] * *p;
    row[x] = s;
  }
}

namespace {

// Four sums (as doubles) stored as floats, as colour values or as the alphas of four pixels.
inline void Store4(float* out, long i, __m256d s, bool alphas) {
  const __m128 f = _mm256_cvtpd_ps(s);
  if (!alphas) {
    _mm_storeu_ps(out + i, f);
    return;
  }
  // Pixel i + j: colour +0, alpha lane j.
  const __m128 zero = _mm_setzero_ps();
  float* o = out + i * 4;
  _mm_storeu_ps(o, _mm_blend_ps(zero, _mm_shuffle_ps(f, f, _MM_SHUFFLE(0, 0, 0, 0)), 8));
  _mm_storeu_ps(o + 4, _mm_blend_ps(zero, _mm_shuffle_ps(f, f, _MM_SHUFFLE(1, 1, 1, 1)), 8));
  _mm_storeu_ps(o + 8, _mm_blend_ps(zero, _mm_shuffle_ps(f, f, _MM_SHUFFLE(2, 2, 2, 2)), 8));
  _mm_storeu_ps(o + 12, _mm_blend_ps(zero, _mm_shuffle_ps(f, f, _MM_SHUFFLE(3, 3, 3, 3)), 8));
}

}  // namespace

void DirectDownAvx2(const double* first, std::ptrdiff_t step, const double* w, long taps, long count, float* out,
                    bool alphas) {
  long i = 0;
  // Sixteen sums at a time kept in registers over all the taps.
  for (; i + 16 <= count; i += 16) {
    const double* p = first + i;
    __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
    for (long t = 0; t < taps; ++t, p += step) {
      const __m256d wt = _mm256_set1_pd(w[t]);
      s0 = _mm256_add_pd(s0, _mm256_mul_pd(wt, _mm256_loadu_pd(p)));
      s1 = _mm256_add_pd(s1, _mm256_mul_pd(wt, _mm256_loadu_pd(p + 4)));
      s2 = _mm256_add_pd(s2, _mm256_mul_pd(wt, _mm256_loadu_pd(p + 8)));
      s3 = _mm256_add_pd(s3, _mm256_mul_pd(wt, _mm256_loadu_pd(p + 12)));
    }
    Store4(out, i, s0, alphas);
    Store4(out, i + 4, s1, alphas);
    Store4(out, i + 8, s2, alphas);
    Store4(out, i + 12, s3, alphas);
  }
  for (; i + 4 <= count; i += 4) {
    const double* p = first + i;
    __m256d s = _mm256_setzero_pd();
    for (long t = 0; t < taps; ++t, p += step) s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_set1_pd(w[t]), _mm256_loadu_pd(p)));
    Store4(out, i, s, alphas);
  }
  for (; i < count; ++i) {
    const double* p = first + i;
    double s = 0.0;
    for (long t = 0; t < taps; ++t, p += step) s = s + w[t] * *p;
    if (alphas) {
      out[i * 4] = out[i * 4 + 1] = out[i * 4 + 2] = 0.0f;
      out[i * 4 + 3] = float(s);
    } else {
      out[i] = float(s);
    }
  }
}

}  // namespace d2d
