// The AVX2 passes of the recursive large-deviation Gaussian against its scalar passes, bit for
// bit: the pixel-line pass (several lines at once) and the lane pass with its rounding to float,
// whole and a band of samples at a time, on short and odd lines, every output window (one or
// several of the segments the vector passes go back over, whole or in part), deviations from 6
// up to 250 and adversarial values (NaNs of different signs and payloads side by side, infinities,
// huge and denormal values, signed zeros). The whole blur, vector against scalar, is in
// Builtins_test.
#include "d2d/support/AdversarialValues.h"

#include "core/CpuFeatures.h"
#include "platform/d2d/builtin/RecursiveGaussian.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

using d2d::RecursiveGaussian;
using namespace d2dtest;

namespace {

bool Avx2() { return CpuSupportsAvx2(); }

const float kDeviations[] = {6.0f, 6.25f, 10.0f, 37.3f, 250.0f};

// Plain or adversarial values; outputs on the boundary the vector passes write whole vectors to,
// or off it.
struct Variant {
  bool adversarial, aligned;
};
const Variant kVariants[] = {{false, true}, {false, false}, {true, true}, {true, false}};

struct LineCase {
  long count, first, last;
  int lines;
};

// Lines of 1 to 301 pixels, windows from the whole line to a single sample, one to four lines;
// windows of one segment of the vector passes, one more, exactly two and several with a part.
const LineCase kLineCases[] = {
    {1, 0, 1, 1},     {2, 0, 2, 4},     {3, 1, 2, 3},      {7, 2, 5, 2},     {17, 0, 17, 4},
    {40, 13, 27, 1},  {61, 30, 31, 4},  {133, 20, 113, 3}, {301, 0, 301, 4}, {301, 60, 241, 2},
    {64, 0, 64, 4},   {70, 3, 68, 2},   {200, 8, 136, 4},
};

TEST(RecursiveGaussianVector, PixelLinesAreTheScalarLines) {
  if (!Avx2()) GTEST_SKIP() << "no AVX2 on this CPU: only the scalar passes run";
  for (float sigma : kDeviations)
    for (const Variant& variant : kVariants)
      for (const LineCase& c : kLineCases) {
        const bool adversarial = variant.adversarial, aligned = variant.aligned;
        SCOPED_TRACE(testing::Message() << "deviation " << sigma << (adversarial ? ", adversarial" : "")
                                        << (aligned ? ", aligned" : ", unaligned") << ", count " << c.count << " ["
                                        << c.first << ", " << c.last << ") x " << c.lines);
        const RecursiveGaussian filter(sigma);
        Values values(uint32_t(c.count * 31 + c.lines), adversarial);
        std::vector<std::vector<double>> in(size_t(c.lines), std::vector<double>(size_t(c.count) * 4));
        for (auto& line : in)
          for (double& v : line) v = values.Next();
        const size_t samples = size_t(c.last - c.first) * 4;
        // One pixel more than the results, which must stay untouched; each line from a 32-byte
        // boundary or 16 bytes past one (the vector pass writes the two differently).
        const double sentinel = FromBits(0x7FF0DEAD0000BEEFull);
        std::vector<std::vector<double>> out(size_t(c.lines), std::vector<double>(samples + 10, sentinel));
        const double* ins[RecursiveGaussian::kMaxPixelLines];
        double* outs[RecursiveGaussian::kMaxPixelLines];
        for (int j = 0; j < c.lines; ++j) {
          ins[j] = in[size_t(j)].data();
          double* base = out[size_t(j)].data();
          outs[j] = base + ((32 - (reinterpret_cast<uintptr_t>(base) & 31)) & 31) / 8 + (aligned ? 0 : 2);
        }
        std::vector<double> scratch(RecursiveGaussian::ScratchAvx2(c.first, c.last, c.lines));
        filter.FilterPixelLinesAvx2(ins, c.lines, c.count, c.first, c.last, outs, scratch.data());
        for (int j = 0; j < c.lines; ++j) {
          std::vector<double> expected(samples);
          filter.FilterLine(in[size_t(j)].data(), 4, c.count, 4, c.first, c.last, expected.data());
          for (size_t i = 0; i < samples; ++i)
            ASSERT_EQ(BitsOf(expected[i]), BitsOf(outs[j][i]))
                << "line " << j << ", sample " << c.first + long(i / 4) << ", channel " << i % 4;
          for (size_t i = samples; i < samples + 4; ++i) ASSERT_EQ(BitsOf(sentinel), BitsOf(outs[j][i]));
        }
      }
}

// FilterLine's results for any number of lanes: FilterLine itself takes at most kMaxLanes at a
// time, so wider lines go through it in groups of lanes, packed back together.
std::vector<double> ScalarLanes(const RecursiveGaussian& filter, const double* in, std::ptrdiff_t stride, long count,
                                int lanes, long first, long last) {
  const size_t samples = size_t(last - first);
  std::vector<double> out(samples * size_t(lanes)), group(samples * RecursiveGaussian::kMaxLanes);
  for (int l0 = 0; l0 < lanes; l0 += RecursiveGaussian::kMaxLanes) {
    const int n = std::min(RecursiveGaussian::kMaxLanes, lanes - l0);
    filter.FilterLine(in + l0, stride, count, n, first, last, group.data());
    for (size_t i = 0; i < samples; ++i)
      for (int l = 0; l < n; ++l) out[i * size_t(lanes) + size_t(l0 + l)] = group[i * size_t(n) + size_t(l)];
  }
  return out;
}

struct LaneCase {
  long count, first, last;
  int lanes;
  std::ptrdiff_t stride;
};

const LaneCase kLaneCases[] = {
    {1, 0, 1, 4, 4},      {2, 1, 2, 8, 12},      {5, 0, 5, 64, 64},      {9, 3, 6, 12, 16},
    {40, 10, 30, 64, 68}, {133, 0, 133, 20, 64}, {133, 60, 73, 60, 61},  {257, 31, 226, 64, 64},
    {140, 2, 67, 16, 16}, {300, 20, 148, 64, 64}, {64, 0, 64, 8, 8},     {70, 3, 68, 256, 256},
    {133, 5, 133, 252, 260},
};

TEST(RecursiveGaussianVector, LanesRoundTheScalarLanesToFloat) {
  if (!Avx2()) GTEST_SKIP() << "no AVX2 on this CPU: only the scalar passes run";
  for (float sigma : kDeviations)
    for (const Variant& variant : kVariants)
      for (const LaneCase& c : kLaneCases) {
        const bool adversarial = variant.adversarial, aligned = variant.aligned;
        SCOPED_TRACE(testing::Message() << "deviation " << sigma << (adversarial ? ", adversarial" : "")
                                        << (aligned ? ", aligned" : ", unaligned") << ", count " << c.count << " ["
                                        << c.first << ", " << c.last << "), " << c.lanes << " lanes, stride "
                                        << c.stride);
        const RecursiveGaussian filter(sigma);
        Values values(uint32_t(c.count * 7 + c.lanes), adversarial);
        std::vector<double> in(size_t(c.count) * size_t(c.stride));
        for (double& v : in) v = values.Next();
        const long samples = c.last - c.first;
        const std::vector<double> expected =
            ScalarLanes(filter, in.data(), c.stride, c.count, c.lanes, c.first, c.last);
        std::vector<double> scratch(RecursiveGaussian::ScratchAvx2(c.first, c.last, c.lanes / 4));
        // Output rows a few floats longer than the lanes, whose gaps must stay untouched: from a
        // 16-byte boundary in rows of whole pixels, or 4 bytes past one in rows of 3 floats more
        // (the vector pass writes the two differently).
        const std::ptrdiff_t outStride = c.lanes + (aligned ? 4 : 3);
        const float sentinel = -1234.5f;
        std::vector<float> buffer(size_t(samples) * size_t(outStride) + 8, sentinel);
        float* out = buffer.data() + ((16 - (reinterpret_cast<uintptr_t>(buffer.data()) & 15)) & 15) / 4 +
                     (aligned ? 0 : 1);
        filter.FilterLanesToFloatAvx2(in.data(), c.stride, c.count, c.lanes, c.first, c.last, scratch.data(), out,
                                      outStride);
        for (long i = 0; i < samples; ++i) {
          for (int l = 0; l < c.lanes; ++l)
            ASSERT_EQ(BitsOf(float(expected[size_t(i * c.lanes + l)])), BitsOf(out[i * outStride + l]))
                << "sample " << c.first + i << ", lane " << l;
          for (std::ptrdiff_t l = c.lanes; l < outStride; ++l) ASSERT_EQ(sentinel, out[i * outStride + l]);
        }
      }
}

// The members for a caller that has one band of a line's samples at a time, used as such a
// caller uses them: the causal recursion down the samples before the output and every band but
// the last, its state kept before each band (in place over the samples before the output, from
// one kept state into the next over a band); then the anticausal recursion from the end, over
// the samples after the output a band at a time from the last one, then every band from the last
// one, each from its kept causal state. Bands of one sample, of a few, of more than the window,
// against FilterLine rounded to float, bit for bit; the output gaps stay untouched. Besides plain
// and adversarial values, lines holding two NaNs of opposite signs, so that between them the
// causal sum carries one and the anticausal sum the other, whose order of addition then shows in
// the float.
TEST(RecursiveGaussianVector, BandsAreTheScalarLanes) {
  if (!Avx2()) GTEST_SKIP() << "no AVX2 on this CPU: only the scalar passes run";
  constexpr int kCausal = RecursiveGaussian::kCausalStateAvx2, kAnticausal = RecursiveGaussian::kAnticausalStateAvx2;
  enum Kind { kPlain, kAdversarial, kTwoNaNs };
  for (float sigma : kDeviations)
    for (const Kind kind : {kPlain, kAdversarial, kTwoNaNs})
      for (const bool aligned : {true, false})
        for (const LaneCase& c : kLaneCases)
          for (long band : {1L, 5L, 64L, 100L}) {
            SCOPED_TRACE(testing::Message() << "deviation " << sigma << ", values " << int(kind)
                                            << (aligned ? ", aligned" : ", unaligned") << ", count " << c.count << " ["
                                            << c.first << ", " << c.last << "), " << c.lanes << " lanes, stride "
                                            << c.stride << ", bands of " << band);
            const RecursiveGaussian filter(sigma);
            Values values(uint32_t(c.count * 5 + c.lanes + band), kind == kAdversarial);
            std::vector<double> in(size_t(c.count) * size_t(c.stride));
            for (double& v : in) v = values.Next();
            if (kind == kTwoNaNs && c.count > 1)
              for (int l = 0; l < c.lanes; ++l) {
                const long i = (l * 7L) % (c.count - 1), j = i + 1 + (l * 3L) % (c.count - 1 - i);
                in[size_t(i * c.stride + l)] = FromBits(0x7FF8000000000000ull);
                in[size_t(j * c.stride + l)] = FromBits(0xFFFC000000000000ull);
              }
            const long samples = c.last - c.first, bands = (samples + band - 1) / band;
            const std::vector<double> expected =
                ScalarLanes(filter, in.data(), c.stride, c.count, c.lanes, c.first, c.last);
            const std::ptrdiff_t outStride = c.lanes + (aligned ? 4 : 3);
            const float sentinel = -1234.5f;
            std::vector<float> buffer(size_t(samples) * size_t(outStride) + 8, sentinel);
            float* out = buffer.data() + ((16 - (reinterpret_cast<uintptr_t>(buffer.data()) & 15)) & 15) / 4 +
                         (aligned ? 0 : 1);
            const int vectors = c.lanes / 4;
            std::vector<double> kept(size_t(bands) * size_t(vectors) * kCausal), back(size_t(vectors) * kAnticausal),
                scratch(size_t(band) * size_t(c.lanes));
            const auto at = [&](long i) { return in.data() + i * c.stride; };
            const auto state = [&](long k) { return kept.data() + size_t(k) * size_t(vectors) * kCausal; };
            filter.StartCausalAvx2(at(0), c.lanes, state(0));
            for (long y = 0; y < c.first; y += band)
              filter.CausalLanesAvx2(at(y), c.stride, std::min(band, c.first - y), c.lanes, state(0), state(0));
            for (long k = 0; k + 1 < bands; ++k)
              filter.CausalLanesAvx2(at(c.first + k * band), c.stride, band, c.lanes, state(k), state(k + 1));
            filter.StartAnticausalAvx2(at(c.count - 1), c.lanes, back.data());
            for (long y = c.count; y > c.last; y -= band) {
              const long begin = std::max(c.last, y - band);
              filter.AnticausalLanesAvx2(at(begin), c.stride, y - begin, c.lanes, back.data());
            }
            for (long k = bands - 1; k >= 0; --k) {
              const long begin = c.first + k * band, end = std::min(begin + band, c.last);
              filter.BandLanesToFloatAvx2(at(begin), c.stride, end - begin, c.lanes, state(k), back.data(),
                                          scratch.data(), out + (begin - c.first) * outStride, outStride);
            }
            for (long i = 0; i < samples; ++i) {
              for (int l = 0; l < c.lanes; ++l)
                ASSERT_EQ(BitsOf(float(expected[size_t(i * c.lanes + l)])), BitsOf(out[i * outStride + l]))
                    << "sample " << c.first + i << ", lane " << l;
              for (std::ptrdiff_t l = c.lanes; l < outStride; ++l) ASSERT_EQ(sentinel, out[i * outStride + l]);
            }
          }
}

}  // namespace
