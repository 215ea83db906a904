// A recursive (infinite impulse response) Gaussian for large deviations, after Deriche's
// fourth-order approximation ("Recursively implementing the Gaussian and its derivatives", 1993):
//
//   exp(-x^2 / 2) ~ sum over k = 0, 1 of (a_k cos(w_k x) + b_k sin(w_k x)) exp(-l_k x),  x >= 0,
//   (a, b, l, w) = (1.680, 3.735, 1.783, 0.6318) and (-0.6803, -0.2598, 1.723, 1.997),
//
// sampled at x = n / sigma. Each term is Re(A_k z_k^n) with A_k = a_k - i b_k and
// z_k = exp((-l_k + i w_k) / sigma), so the filter is a sum of second-order sections: a causal
// one over h(0), h(1), ... and an anticausal one over h(1), h(2), ... (the centre counted once),
//
//   causal:      y[n] = n0 x[n] + n1 x[n-1] - d1 y[n-1] - d2 y[n-2]
//   anticausal:  y[n] = m1 x[n+1] + m2 x[n+2] - d1 y[n+1] - d2 y[n+2]
//
// with n0 = Re A, n1 = -Re(A conj z), m1 = Re(A z), m2 = -|z|^2 Re A, d1 = -2 Re z, d2 = |z|^2,
// every numerator divided by the sum of h over all n so that a flat line stays flat. The sections
// run in parallel (not cascaded) in double, which keeps them well conditioned up to deviation 250.
// Beyond the ends of a line the input is taken to continue with its end value; each section
// then starts in its steady state for that value.
#pragma once

#include <cstddef>

namespace d2d {

struct RecursiveGaussian {
  struct Section {
    double n0, n1, m1, m2, d1, d2;
    double causalGain, anticausalGain;  // steady-state output per unit of constant input
  };
  Section sections[2];

  explicit RecursiveGaussian(double sigma);

  // Filters one line of count samples, each `lanes` contiguous doubles (at most kMaxLanes) spaced
  // `stride` doubles apart, and writes the samples [first, last) to out, `lanes` doubles each,
  // packed. Lanes are independent lines filtered together.
  static constexpr int kMaxLanes = 64;
  void FilterLine(const double* in, std::ptrdiff_t stride, long count, int lanes, long first, long last,
                  double* out) const;

  // The AVX2 forms of FilterLine, run only where ActiveIsa() == Isa::Avx2 (core/CpuFeatures.h). Each lane
  // performs FilterLine's double operations on its own value in FilterLine's order, so every
  // result is the same to the bit; FilterLine stays their reference.
  //
  // Lines of pixels: `lines` lines (at most kMaxPixelLines) of count pixels of 4 packed doubles,
  // line j read from in[j] and written to out[j] as FilterLine(in[j], 4, count, 4, first, last,
  // out[j]) writes it. Several lines at once keep the processor busy while each waits for its
  // previous sample. scratch holds ScratchAvx2(first, last, lines) doubles.
  static constexpr int kMaxPixelLines = 4;
  void FilterPixelLinesAvx2(const double* const* in, int lines, long count, long first, long last,
                            double* const* out, double* scratch) const;
  // Lanes: FilterLine(in, stride, count, lanes, first, last, ...) for lanes a multiple of 4 up to
  // kMaxLanesAvx2, each result rounded to float and sample i written to out + (i - first) *
  // outStride. scratch holds ScratchAvx2(first, last, lanes / 4) doubles.
  static constexpr int kMaxLanesAvx2 = 256;
  void FilterLanesToFloatAvx2(const double* in, std::ptrdiff_t stride, long count, int lanes, long first, long last,
                              double* scratch, float* out, std::ptrdiff_t outStride) const;
  // The working memory of the AVX2 forms, in doubles, for `vectors` groups of four lanes: the
  // causal state kept every kSegmentAvx2 output samples and one segment's causal results.
  static constexpr long kSegmentAvx2 = 64;
  static std::size_t ScratchAvx2(long first, long last, int vectors);

  // The lanes' pass in pieces, for a caller that has the samples of a line only one band of them
  // at a time and keeps the recursions' states in between: the causal recursion is run down the
  // line first, its state kept before every band that has output, then the bands are taken again
  // from the last one up, each rerunning the causal recursion from its kept state and then the
  // anticausal one back over it. Every value is the one FilterLine computes. Lanes are a multiple
  // of 4 up to kMaxLanesAvx2; a state holds, per group of four lanes, kCausalStateAvx2 doubles
  // (y1 and y2 of both sections, the previous sample) or kAnticausalStateAvx2 doubles (y1 and y2
  // of both sections, the next two samples).
  static constexpr int kCausalStateAvx2 = 20;
  static constexpr int kAnticausalStateAvx2 = 24;
  // FilterLine's starting states for lines whose first (front) or last (back) samples are given.
  void StartCausalAvx2(const double* front, int lanes, double* state) const;
  void StartAnticausalAvx2(const double* back, int lanes, double* state) const;
  // The causal recursion over count samples spaced stride doubles apart, from state `from`,
  // leaving the state after them in `to` (which may be from).
  void CausalLanesAvx2(const double* in, std::ptrdiff_t stride, long count, int lanes, const double* from,
                       double* to) const;
  // The anticausal recursion back over count samples, from the last to the first, without output.
  void AnticausalLanesAvx2(const double* in, std::ptrdiff_t stride, long count, int lanes, double* state) const;
  // The output of a band of count samples: the causal results from `causal`, the state kept before
  // the band's first sample, then the anticausal recursion back over the band from `anticausal`
  // (left as it is after the band's first sample); each sum rounded to float and sample i written
  // to out + i * outStride. scratch holds count * lanes doubles.
  void BandLanesToFloatAvx2(const double* in, std::ptrdiff_t stride, long count, int lanes, const double* causal,
                            double* anticausal, double* scratch, float* out, std::ptrdiff_t outStride) const;
};

}  // namespace d2d
