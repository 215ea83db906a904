// The AVX2 forms of RecursiveGaussian::FilterLine. A vector holds four lanes, each lane one
// line's value; every step is FilterLine's expression with its operands in the order the scalar
// code evaluates them:
//   causal      y = ((n0 x + n1 x1) - d1 y1) - d2 y2, sum = (0 + y_0) + y_1, stored as is,
//   anticausal  y = ((m1 x1 + m2 x2) - d1 y1) - d2 y2, sum = (0 + y_0) + y_1, added as sum + o.
// When both operands of an addition are NaN, the first one's NaN comes out; the compiler may swap
// the operands of an addition it sees as commutative, so the additions go through AddInOrder.
// (The products are of a NaN and a finite coefficient, and subtractions are never swapped.)
#include "platform/d2d/builtin/RecursiveGaussian.h"

#include <immintrin.h>

// Everything after the target pragma is compiled for AVX2 and runs only behind CpuSupportsAvx2();
// it calls no inline function of a header, so no shared copy of one is built with those
// instructions.
#pragma GCC push_options
#pragma GCC target("avx2")

namespace d2d {
namespace {

// a + b with a as the first source operand.
inline __m256d AddInOrder(__m256d a, __m256d b) {
  __m256d sum;
  __asm__("vaddpd %2, %1, %0" : "=x"(sum) : "x"(a), "xm"(b));
  return sum;
}

struct Coefficients {
  __m256d n0, n1, m1, m2, d1, d2, causalGain, anticausalGain;
};

inline Coefficients Broadcast(const RecursiveGaussian::Section& s) {
  return Coefficients{_mm256_set1_pd(s.n0), _mm256_set1_pd(s.n1), _mm256_set1_pd(s.m1),
                      _mm256_set1_pd(s.m2), _mm256_set1_pd(s.d1), _mm256_set1_pd(s.d2),
                      _mm256_set1_pd(s.causalGain), _mm256_set1_pd(s.anticausalGain)};
}

// One section's state over four lanes.
struct State {
  __m256d y1, y2;
};

// One step of a section: y = ((k0 v0 + k1 v1) - d1 y1) - d2 y2, with (k0, v0, k1, v1) = (n0, x,
// n1, x1) going forward and (m1, x1, m2, x2) going back.
inline __m256d Step(const Coefficients& c, State& s, __m256d k0, __m256d v0, __m256d k1, __m256d v1) {
  const __m256d y = _mm256_sub_pd(
      _mm256_sub_pd(AddInOrder(_mm256_mul_pd(k0, v0), _mm256_mul_pd(k1, v1)), _mm256_mul_pd(c.d1, s.y1)),
      _mm256_mul_pd(c.d2, s.y2));
  s.y2 = s.y1;
  s.y1 = y;
  return y;
}
inline __m256d CausalStep(const Coefficients& c, State& s, __m256d x, __m256d x1) {
  return Step(c, s, c.n0, x, c.n1, x1);
}
inline __m256d AnticausalStep(const Coefficients& c, State& s, __m256d x1, __m256d x2) {
  return Step(c, s, c.m1, x1, c.m2, x2);
}

inline __m256d SumOf(__m256d a, __m256d b) { return AddInOrder(AddInOrder(_mm256_setzero_pd(), a), b); }

// Lines lines of pixels at once, each pixel one vector.
// Where sample first + p of a line goes: blocks of kBlockPixels pixels, blockStride apart.
inline std::ptrdiff_t BlockOffset(long p, std::ptrdiff_t blockStride) {
  constexpr long kBlock = RecursiveGaussian::kBlockPixels;
  return (p / kBlock) * blockStride + (p % kBlock) * 4;
}

template <int Lines>
void PixelLines(const Coefficients& c0, const Coefficients& c1, const double* const* in, long count, long first,
                long last, double* const* out, std::ptrdiff_t blockStride) {
  State s0[Lines], s1[Lines];
  __m256d x1[Lines], x2[Lines];
  for (int j = 0; j < Lines; ++j) {
    const __m256d front = _mm256_loadu_pd(in[j]);
    s0[j].y1 = s0[j].y2 = _mm256_mul_pd(front, c0.causalGain);
    s1[j].y1 = s1[j].y2 = _mm256_mul_pd(front, c1.causalGain);
    x1[j] = front;
  }
  long i = 0;
  for (; i < first; ++i)
    for (int j = 0; j < Lines; ++j) {
      const __m256d x = _mm256_loadu_pd(in[j] + i * 4);
      CausalStep(c0, s0[j], x, x1[j]);
      CausalStep(c1, s1[j], x, x1[j]);
      x1[j] = x;
    }
  for (; i < last; ++i)
    for (int j = 0; j < Lines; ++j) {
      const __m256d x = _mm256_loadu_pd(in[j] + i * 4);
      const __m256d y0 = CausalStep(c0, s0[j], x, x1[j]);
      const __m256d y1 = CausalStep(c1, s1[j], x, x1[j]);
      x1[j] = x;
      _mm256_storeu_pd(out[j] + BlockOffset(i - first, blockStride), SumOf(y0, y1));
    }
  for (int j = 0; j < Lines; ++j) {
    const __m256d back = _mm256_loadu_pd(in[j] + (count - 1) * 4);
    s0[j].y1 = s0[j].y2 = _mm256_mul_pd(back, c0.anticausalGain);
    s1[j].y1 = s1[j].y2 = _mm256_mul_pd(back, c1.anticausalGain);
    x1[j] = x2[j] = back;
  }
  i = count - 1;
  for (; i >= last; --i)
    for (int j = 0; j < Lines; ++j) {
      const __m256d x = _mm256_loadu_pd(in[j] + i * 4);
      AnticausalStep(c0, s0[j], x1[j], x2[j]);
      AnticausalStep(c1, s1[j], x1[j], x2[j]);
      x2[j] = x1[j];
      x1[j] = x;
    }
  for (; i >= first; --i)
    for (int j = 0; j < Lines; ++j) {
      const __m256d x = _mm256_loadu_pd(in[j] + i * 4);
      const __m256d y0 = AnticausalStep(c0, s0[j], x1[j], x2[j]);
      const __m256d y1 = AnticausalStep(c1, s1[j], x1[j], x2[j]);
      x2[j] = x1[j];
      x1[j] = x;
      double* o = out[j] + BlockOffset(i - first, blockStride);
      _mm256_storeu_pd(o, AddInOrder(SumOf(y0, y1), _mm256_loadu_pd(o)));
    }
}

}  // namespace

void RecursiveGaussian::FilterPixelLinesAvx2(const double* const* in, int lines, long count, long first, long last,
                                             double* const* out, std::ptrdiff_t blockStride) const {
  if (count <= 0 || first >= last || lines <= 0) return;
  const Coefficients c0 = Broadcast(sections[0]), c1 = Broadcast(sections[1]);
  switch (lines) {
    case 1: return PixelLines<1>(c0, c1, in, count, first, last, out, blockStride);
    case 2: return PixelLines<2>(c0, c1, in, count, first, last, out, blockStride);
    case 3: return PixelLines<3>(c0, c1, in, count, first, last, out, blockStride);
    default: return PixelLines<4>(c0, c1, in, count, first, last, out, blockStride);
  }
}

void RecursiveGaussian::FilterLanesToFloatAvx2(const double* in, std::ptrdiff_t stride, long count, int lanes,
                                               long first, long last, double* scratch, float* out,
                                               std::ptrdiff_t outStride) const {
  if (count <= 0 || first >= last) return;
  const Coefficients c0 = Broadcast(sections[0]), c1 = Broadcast(sections[1]);
  constexpr int kGroups = kMaxLanes / 4;
  const int groups = lanes / 4;
  State s0[kGroups], s1[kGroups];
  __m256d x1[kGroups], x2[kGroups];
  for (int g = 0; g < groups; ++g) {
    const __m256d front = _mm256_loadu_pd(in + g * 4);
    s0[g].y1 = s0[g].y2 = _mm256_mul_pd(front, c0.causalGain);
    s1[g].y1 = s1[g].y2 = _mm256_mul_pd(front, c1.causalGain);
    x1[g] = front;
  }
  for (long i = 0; i < last; ++i) {
    const double* row = in + i * stride;
    double* o = scratch + (i - first) * lanes;
    const bool keep = i >= first;
    for (int g = 0; g < groups; ++g) {
      const __m256d x = _mm256_loadu_pd(row + g * 4);
      const __m256d y0 = CausalStep(c0, s0[g], x, x1[g]);
      const __m256d y1 = CausalStep(c1, s1[g], x, x1[g]);
      x1[g] = x;
      if (keep) _mm256_storeu_pd(o + g * 4, SumOf(y0, y1));
    }
  }
  const double* back = in + (count - 1) * stride;
  for (int g = 0; g < groups; ++g) {
    const __m256d b = _mm256_loadu_pd(back + g * 4);
    s0[g].y1 = s0[g].y2 = _mm256_mul_pd(b, c0.anticausalGain);
    s1[g].y1 = s1[g].y2 = _mm256_mul_pd(b, c1.anticausalGain);
    x1[g] = x2[g] = b;
  }
  for (long i = count - 1; i >= first; --i) {
    const double* row = in + i * stride;
    const double* o = scratch + (i - first) * lanes;
    float* f = out + (i - first) * outStride;
    const bool keep = i < last;
    for (int g = 0; g < groups; ++g) {
      const __m256d x = _mm256_loadu_pd(row + g * 4);
      const __m256d y0 = AnticausalStep(c0, s0[g], x1[g], x2[g]);
      const __m256d y1 = AnticausalStep(c1, s1[g], x1[g], x2[g]);
      x2[g] = x1[g];
      x1[g] = x;
      if (keep) _mm_storeu_ps(f + g * 4, _mm256_cvtpd_ps(AddInOrder(SumOf(y0, y1), _mm256_loadu_pd(o + g * 4))));
    }
  }
}

}  // namespace d2d

#pragma GCC pop_options
