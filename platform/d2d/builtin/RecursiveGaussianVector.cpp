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

#include <cstdint>

// The unit is compiled with -mavx2 (CMakeLists.txt) and runs only behind ActiveIsa() == Isa::Avx2.
// Its helpers are its own (internal linkage) and it keeps no inline function of a header out of
// line, so no copy built with these instructions is shared with baseline code
// (tools/check-avx2-units.sh).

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

constexpr long kSegment = RecursiveGaussian::kSegmentAvx2;
constexpr int kCheckpoint = 20;  // doubles: y1, y2 of both sections and x1, for four lanes

inline long Segments(long first, long last) { return (last - first + kSegment - 1) / kSegment; }

// FilterLine over `vectors` independent vectors of four lanes (at most Vectors): in(i, v) points
// at sample i of vector v, emit(i, v, value) receives output sample i. The causal pass runs
// once over the whole line and only keeps its state at the start of every segment of kSegment
// output samples; the anticausal pass then goes back segment by segment, first running the
// causal pass again over the segment from its kept state into a small buffer. Each causal value
// is the one the single pass computes, and the working memory stays within the caches however
// long the line is.
template <int Vectors, class In, class Emit>
inline void FilterVectors(const Coefficients& c0, const Coefficients& c1, int vectors, long count, long first,
                          long last, const In& in, const Emit& emit, double* scratch) {
  const long segments = Segments(first, last);
  double* checkpoints = scratch;
  double* causal = scratch + segments * vectors * kCheckpoint;
  State s0[Vectors], s1[Vectors];
  __m256d x1[Vectors], x2[Vectors];
  for (int v = 0; v < vectors; ++v) {
    const __m256d front = _mm256_loadu_pd(in(0, v));
    s0[v].y1 = s0[v].y2 = _mm256_mul_pd(front, c0.causalGain);
    s1[v].y1 = s1[v].y2 = _mm256_mul_pd(front, c1.causalGain);
    x1[v] = front;
  }
  long i = 0;
  for (long k = 0; k < segments; ++k) {
    for (const long start = first + k * kSegment; i < start; ++i)
      for (int v = 0; v < vectors; ++v) {
        const __m256d x = _mm256_loadu_pd(in(i, v));
        CausalStep(c0, s0[v], x, x1[v]);
        CausalStep(c1, s1[v], x, x1[v]);
        x1[v] = x;
      }
    double* kept = checkpoints + k * vectors * kCheckpoint;
    for (int v = 0; v < vectors; ++v, kept += kCheckpoint) {
      _mm256_storeu_pd(kept, s0[v].y1);
      _mm256_storeu_pd(kept + 4, s0[v].y2);
      _mm256_storeu_pd(kept + 8, s1[v].y1);
      _mm256_storeu_pd(kept + 12, s1[v].y2);
      _mm256_storeu_pd(kept + 16, x1[v]);
    }
  }
  for (int v = 0; v < vectors; ++v) {
    const __m256d back = _mm256_loadu_pd(in(count - 1, v));
    s0[v].y1 = s0[v].y2 = _mm256_mul_pd(back, c0.anticausalGain);
    s1[v].y1 = s1[v].y2 = _mm256_mul_pd(back, c1.anticausalGain);
    x1[v] = x2[v] = back;
  }
  for (i = count - 1; i >= last; --i)
    for (int v = 0; v < vectors; ++v) {
      const __m256d x = _mm256_loadu_pd(in(i, v));
      AnticausalStep(c0, s0[v], x1[v], x2[v]);
      AnticausalStep(c1, s1[v], x1[v], x2[v]);
      x2[v] = x1[v];
      x1[v] = x;
    }
  for (long k = segments - 1; k >= 0; --k) {
    const long start = first + k * kSegment, end = start + kSegment < last ? start + kSegment : last;
    State t0[Vectors], t1[Vectors];
    __m256d previous[Vectors];
    const double* kept = checkpoints + k * vectors * kCheckpoint;
    for (int v = 0; v < vectors; ++v, kept += kCheckpoint) {
      t0[v].y1 = _mm256_loadu_pd(kept);
      t0[v].y2 = _mm256_loadu_pd(kept + 4);
      t1[v].y1 = _mm256_loadu_pd(kept + 8);
      t1[v].y2 = _mm256_loadu_pd(kept + 12);
      previous[v] = _mm256_loadu_pd(kept + 16);
    }
    for (long n = start; n < end; ++n)
      for (int v = 0; v < vectors; ++v) {
        const __m256d x = _mm256_loadu_pd(in(n, v));
        const __m256d y0 = CausalStep(c0, t0[v], x, previous[v]);
        const __m256d y1 = CausalStep(c1, t1[v], x, previous[v]);
        previous[v] = x;
        _mm256_storeu_pd(causal + ((n - start) * vectors + v) * 4, SumOf(y0, y1));
      }
    for (i = end - 1; i >= start; --i)
      for (int v = 0; v < vectors; ++v) {
        const __m256d x = _mm256_loadu_pd(in(i, v));
        const __m256d y0 = AnticausalStep(c0, s0[v], x1[v], x2[v]);
        const __m256d y1 = AnticausalStep(c1, s1[v], x1[v], x2[v]);
        x2[v] = x1[v];
        x1[v] = x;
        emit(i, v, AddInOrder(SumOf(y0, y1), _mm256_loadu_pd(causal + ((i - start) * vectors + v) * 4)));
      }
  }
}

// The results are written once and read only by a later pass, after much other memory: where
// the output allows it, non-temporal stores write them without first reading their cache lines.
template <int Lines>
void PixelLines(const Coefficients& c0, const Coefficients& c1, const double* const* in, long count, long first,
                long last, double* const* out, double* scratch) {
  bool aligned = true;
  for (int j = 0; j < Lines; ++j) aligned = aligned && (reinterpret_cast<std::uintptr_t>(out[j]) & 31) == 0;
  const auto at = [in](long i, int j) { return in[j] + i * 4; };
  if (aligned)
    FilterVectors<Lines>(
        c0, c1, Lines, count, first, last, at,
        [out, first](long i, int j, __m256d value) { _mm256_stream_pd(out[j] + (i - first) * 4, value); }, scratch);
  else
    FilterVectors<Lines>(
        c0, c1, Lines, count, first, last, at,
        [out, first](long i, int j, __m256d value) { _mm256_storeu_pd(out[j] + (i - first) * 4, value); }, scratch);
  _mm_sfence();
}

// The band pieces' states in memory: per group of four lanes, y1 and y2 of both sections, then
// the previous sample (causal) or the next two (anticausal), as the checkpoints above keep them.
constexpr int kCausalState = RecursiveGaussian::kCausalStateAvx2;
constexpr int kAnticausalState = RecursiveGaussian::kAnticausalStateAvx2;
constexpr int kMaxVectors = RecursiveGaussian::kMaxLanesAvx2 / 4;

struct Lanes {
  State s0[kMaxVectors], s1[kMaxVectors];
  __m256d x1[kMaxVectors], x2[kMaxVectors];

  void Load(const double* state, int vectors, int size) {
    for (int v = 0; v < vectors; ++v, state += size) {
      s0[v].y1 = _mm256_loadu_pd(state);
      s0[v].y2 = _mm256_loadu_pd(state + 4);
      s1[v].y1 = _mm256_loadu_pd(state + 8);
      s1[v].y2 = _mm256_loadu_pd(state + 12);
      x1[v] = _mm256_loadu_pd(state + 16);
      if (size == kAnticausalState) x2[v] = _mm256_loadu_pd(state + 20);
    }
  }
  void Store(double* state, int vectors, int size) const {
    for (int v = 0; v < vectors; ++v, state += size) {
      _mm256_storeu_pd(state, s0[v].y1);
      _mm256_storeu_pd(state + 4, s0[v].y2);
      _mm256_storeu_pd(state + 8, s1[v].y1);
      _mm256_storeu_pd(state + 12, s1[v].y2);
      _mm256_storeu_pd(state + 16, x1[v]);
      if (size == kAnticausalState) _mm256_storeu_pd(state + 20, x2[v]);
    }
  }
};

// A line's starting state from its end sample x: y1 = y2 = x times each section's steady-state
// gain, and x as the sample (or two samples) beyond the end.
inline void StartLanes(__m256d gain0, __m256d gain1, const double* x, int vectors, double* state, int size) {
  Lanes l;
  for (int v = 0; v < vectors; ++v) {
    const __m256d end = _mm256_loadu_pd(x + v * 4);
    l.s0[v].y1 = l.s0[v].y2 = _mm256_mul_pd(end, gain0);
    l.s1[v].y1 = l.s1[v].y2 = _mm256_mul_pd(end, gain1);
    l.x1[v] = l.x2[v] = end;
  }
  l.Store(state, vectors, size);
}

// The causal recursion forward over rows [0, count) of the lanes from the state in l, each row's
// two section results handed to emit(i, v, y0, y1).
template <class Emit>
inline void CausalForward(const Coefficients& c0, const Coefficients& c1, Lanes& l, int vectors, const double* in,
                          std::ptrdiff_t stride, long count, const Emit& emit) {
  for (long i = 0; i < count; ++i)
    for (int v = 0; v < vectors; ++v) {
      const __m256d x = _mm256_loadu_pd(in + i * stride + v * 4);
      const __m256d y0 = CausalStep(c0, l.s0[v], x, l.x1[v]);
      const __m256d y1 = CausalStep(c1, l.s1[v], x, l.x1[v]);
      l.x1[v] = x;
      emit(i, v, y0, y1);
    }
}

// The anticausal recursion back over rows [0, count) of the lanes from the state in l, each row's
// two section results handed to emit(i, v, y0, y1).
template <class Emit>
inline void AnticausalBack(const Coefficients& c0, const Coefficients& c1, Lanes& l, int vectors, const double* in,
                           std::ptrdiff_t stride, long count, const Emit& emit) {
  for (long i = count - 1; i >= 0; --i)
    for (int v = 0; v < vectors; ++v) {
      const __m256d x = _mm256_loadu_pd(in + i * stride + v * 4);
      const __m256d y0 = AnticausalStep(c0, l.s0[v], l.x1[v], l.x2[v]);
      const __m256d y1 = AnticausalStep(c1, l.s1[v], l.x1[v], l.x2[v]);
      l.x2[v] = l.x1[v];
      l.x1[v] = x;
      emit(i, v, y0, y1);
    }
}

}  // namespace

std::size_t RecursiveGaussian::ScratchAvx2(long first, long last, int vectors) {
  if (first >= last) return 0;
  return std::size_t(Segments(first, last) * kCheckpoint + kSegment * 4) * std::size_t(vectors);
}

void RecursiveGaussian::FilterPixelLinesAvx2(const double* const* in, int lines, long count, long first, long last,
                                             double* const* out, double* scratch) const {
  if (count <= 0 || first >= last || lines <= 0) return;
  const Coefficients c0 = Broadcast(sections[0]), c1 = Broadcast(sections[1]);
  switch (lines) {
    case 1: return PixelLines<1>(c0, c1, in, count, first, last, out, scratch);
    case 2: return PixelLines<2>(c0, c1, in, count, first, last, out, scratch);
    case 3: return PixelLines<3>(c0, c1, in, count, first, last, out, scratch);
    default: return PixelLines<4>(c0, c1, in, count, first, last, out, scratch);
  }
}

void RecursiveGaussian::FilterLanesToFloatAvx2(const double* in, std::ptrdiff_t stride, long count, int lanes,
                                               long first, long last, double* scratch, float* out,
                                               std::ptrdiff_t outStride) const {
  if (count <= 0 || first >= last) return;
  const Coefficients c0 = Broadcast(sections[0]), c1 = Broadcast(sections[1]);
  const auto at = [in, stride](long i, int v) { return in + i * stride + v * 4; };
  if ((reinterpret_cast<std::uintptr_t>(out) & 15) == 0 && outStride % 4 == 0)
    FilterVectors<kMaxLanesAvx2 / 4>(
        c0, c1, lanes / 4, count, first, last, at,
        [out, first, outStride](long i, int v, __m256d value) {
          _mm_stream_ps(out + (i - first) * outStride + v * 4, _mm256_cvtpd_ps(value));
        },
        scratch);
  else
    FilterVectors<kMaxLanesAvx2 / 4>(
        c0, c1, lanes / 4, count, first, last, at,
        [out, first, outStride](long i, int v, __m256d value) {
          _mm_storeu_ps(out + (i - first) * outStride + v * 4, _mm256_cvtpd_ps(value));
        },
        scratch);
  _mm_sfence();
}

void RecursiveGaussian::StartCausalAvx2(const double* front, int lanes, double* state) const {
  const Coefficients c0 = Broadcast(sections[0]), c1 = Broadcast(sections[1]);
  StartLanes(c0.causalGain, c1.causalGain, front, lanes / 4, state, kCausalState);
}

void RecursiveGaussian::StartAnticausalAvx2(const double* back, int lanes, double* state) const {
  const Coefficients c0 = Broadcast(sections[0]), c1 = Broadcast(sections[1]);
  StartLanes(c0.anticausalGain, c1.anticausalGain, back, lanes / 4, state, kAnticausalState);
}

void RecursiveGaussian::CausalLanesAvx2(const double* in, std::ptrdiff_t stride, long count, int lanes,
                                        const double* from, double* to) const {
  const Coefficients c0 = Broadcast(sections[0]), c1 = Broadcast(sections[1]);
  const int vectors = lanes / 4;
  Lanes l;
  l.Load(from, vectors, kCausalState);
  CausalForward(c0, c1, l, vectors, in, stride, count, [](long, int, __m256d, __m256d) {});
  l.Store(to, vectors, kCausalState);
}

void RecursiveGaussian::AnticausalLanesAvx2(const double* in, std::ptrdiff_t stride, long count, int lanes,
                                            double* state) const {
  const Coefficients c0 = Broadcast(sections[0]), c1 = Broadcast(sections[1]);
  const int vectors = lanes / 4;
  Lanes l;
  l.Load(state, vectors, kAnticausalState);
  AnticausalBack(c0, c1, l, vectors, in, stride, count, [](long, int, __m256d, __m256d) {});
  l.Store(state, vectors, kAnticausalState);
}

void RecursiveGaussian::BandLanesToFloatAvx2(const double* in, std::ptrdiff_t stride, long count, int lanes,
                                             const double* causal, double* anticausal, double* scratch, float* out,
                                             std::ptrdiff_t outStride) const {
  if (count <= 0) return;
  const Coefficients c0 = Broadcast(sections[0]), c1 = Broadcast(sections[1]);
  const int vectors = lanes / 4;
  Lanes l;
  l.Load(causal, vectors, kCausalState);
  CausalForward(c0, c1, l, vectors, in, stride, count, [scratch, vectors](long i, int v, __m256d y0, __m256d y1) {
    _mm256_storeu_pd(scratch + (i * vectors + v) * 4, SumOf(y0, y1));
  });
  l.Load(anticausal, vectors, kAnticausalState);
  // The anticausal sum plus the causal one, in FilterVectors' order.
  const auto sum = [scratch, vectors](long i, int v, __m256d y0, __m256d y1) {
    return AddInOrder(SumOf(y0, y1), _mm256_loadu_pd(scratch + (i * vectors + v) * 4));
  };
  if ((reinterpret_cast<std::uintptr_t>(out) & 15) == 0 && outStride % 4 == 0)
    AnticausalBack(c0, c1, l, vectors, in, stride, count, [&](long i, int v, __m256d y0, __m256d y1) {
      _mm_stream_ps(out + i * outStride + v * 4, _mm256_cvtpd_ps(sum(i, v, y0, y1)));
    });
  else
    AnticausalBack(c0, c1, l, vectors, in, stride, count, [&](long i, int v, __m256d y0, __m256d y1) {
      _mm_storeu_ps(out + i * outStride + v * 4, _mm256_cvtpd_ps(sum(i, v, y0, y1)));
    });
  _mm_sfence();
  l.Store(anticausal, vectors, kAnticausalState);
}

}  // namespace d2d
