// The AVX2 passes of the recursive large-deviation Gaussian against its scalar passes, bit for
// bit: the pixel-line pass (several lines at once, results in column blocks) and the lane pass
// with its rounding to float, on short and odd lines, every output window, deviations from 6 up
// to 250 and adversarial values (NaNs of different signs and payloads side by side, infinities,
// huge and denormal values, signed zeros). The whole blur, vector against scalar, is in
// Builtins_test.
#include "d2d/support/AdversarialValues.h"

#include "core/CpuFeatures.h"
#include "platform/d2d/builtin/RecursiveGaussian.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using d2d::RecursiveGaussian;
using namespace d2dtest;

namespace {

bool Avx2() { return CpuSupportsAvx2(); }

const float kDeviations[] = {6.0f, 6.25f, 10.0f, 37.3f, 250.0f};

struct LineCase {
  long count, first, last;
  int lines;
};

// Lines of 1 to 301 pixels, windows from the whole line to a single sample, one to four lines.
const LineCase kLineCases[] = {
    {1, 0, 1, 1},   {2, 0, 2, 4},     {3, 1, 2, 3},      {7, 2, 5, 2},      {17, 0, 17, 4},
    {40, 13, 27, 1}, {61, 30, 31, 4}, {133, 20, 113, 3}, {301, 0, 301, 4},  {301, 60, 241, 2},
};

TEST(RecursiveGaussianVector, PixelLinesAreTheScalarLinesInBlocks) {
  if (!Avx2()) GTEST_SKIP() << "no AVX2 on this CPU: only the scalar passes run";
  constexpr long kBlock = RecursiveGaussian::kBlockPixels;
  for (float sigma : kDeviations)
    for (bool adversarial : {false, true})
      for (const LineCase& c : kLineCases) {
        SCOPED_TRACE(testing::Message() << "deviation " << sigma << (adversarial ? ", adversarial" : "") << ", count "
                                        << c.count << " [" << c.first << ", " << c.last << ") x " << c.lines);
        const RecursiveGaussian filter(sigma);
        Values values(uint32_t(c.count * 31 + c.lines), adversarial);
        std::vector<std::vector<double>> in(size_t(c.lines), std::vector<double>(size_t(c.count) * 4));
        for (auto& line : in)
          for (double& v : line) v = values.Next();
        const long samples = c.last - c.first, blocks = (samples + kBlock - 1) / kBlock;
        // Blocks a little further apart than they are long: the gaps must stay untouched.
        const std::ptrdiff_t blockStride = kBlock * 4 + 8;
        const double sentinel = FromBits(0x7FF0DEAD0000BEEFull);
        std::vector<std::vector<double>> out(size_t(c.lines), std::vector<double>(size_t(blocks * blockStride), sentinel));
        const double* ins[RecursiveGaussian::kMaxPixelLines];
        double* outs[RecursiveGaussian::kMaxPixelLines];
        for (int j = 0; j < c.lines; ++j) ins[j] = in[size_t(j)].data(), outs[j] = out[size_t(j)].data();
        filter.FilterPixelLinesAvx2(ins, c.lines, c.count, c.first, c.last, outs, blockStride);
        for (int j = 0; j < c.lines; ++j) {
          std::vector<double> expected(size_t(samples) * 4);
          filter.FilterLine(in[size_t(j)].data(), 4, c.count, 4, c.first, c.last, expected.data());
          std::vector<bool> written(out[size_t(j)].size(), false);
          for (long p = 0; p < samples; ++p)
            for (int ch = 0; ch < 4; ++ch) {
              const size_t at = size_t((p / kBlock) * blockStride + (p % kBlock) * 4 + ch);
              written[at] = true;
              ASSERT_EQ(BitsOf(expected[size_t(p * 4 + ch)]), BitsOf(out[size_t(j)][at]))
                  << "line " << j << ", sample " << c.first + p << ", channel " << ch;
            }
          for (size_t at = 0; at < written.size(); ++at) {
            if (!written[at]) {
              ASSERT_EQ(BitsOf(sentinel), BitsOf(out[size_t(j)][at])) << "line " << j << " at " << at;
            }
          }
        }
      }
}

struct LaneCase {
  long count, first, last;
  int lanes;
  std::ptrdiff_t stride;
};

const LaneCase kLaneCases[] = {
    {1, 0, 1, 4, 4},     {2, 1, 2, 8, 12},      {5, 0, 5, 64, 64},     {9, 3, 6, 12, 16},
    {40, 10, 30, 64, 68}, {133, 0, 133, 20, 64}, {133, 60, 73, 60, 61}, {257, 31, 226, 64, 64},
};

TEST(RecursiveGaussianVector, LanesRoundTheScalarLanesToFloat) {
  if (!Avx2()) GTEST_SKIP() << "no AVX2 on this CPU: only the scalar passes run";
  for (float sigma : kDeviations)
    for (bool adversarial : {false, true})
      for (const LaneCase& c : kLaneCases) {
        SCOPED_TRACE(testing::Message() << "deviation " << sigma << (adversarial ? ", adversarial" : "") << ", count "
                                        << c.count << " [" << c.first << ", " << c.last << "), " << c.lanes
                                        << " lanes, stride " << c.stride);
        const RecursiveGaussian filter(sigma);
        Values values(uint32_t(c.count * 7 + c.lanes), adversarial);
        std::vector<double> in(size_t(c.count) * size_t(c.stride));
        for (double& v : in) v = values.Next();
        const long samples = c.last - c.first;
        std::vector<double> expected(size_t(samples) * size_t(c.lanes)), scratch(expected.size());
        filter.FilterLine(in.data(), c.stride, c.count, c.lanes, c.first, c.last, expected.data());
        // Output rows three floats longer than the lanes: the gaps must stay untouched.
        const std::ptrdiff_t outStride = c.lanes + 3;
        const float sentinel = -1234.5f;
        std::vector<float> out(size_t(samples) * size_t(outStride), sentinel);
        filter.FilterLanesToFloatAvx2(in.data(), c.stride, c.count, c.lanes, c.first, c.last, scratch.data(),
                                      out.data(), outStride);
        for (long i = 0; i < samples; ++i) {
          for (int l = 0; l < c.lanes; ++l)
            ASSERT_EQ(BitsOf(float(expected[size_t(i * c.lanes + l)])), BitsOf(out[size_t(i * outStride + l)]))
                << "sample " << c.first + i << ", lane " << l;
          for (std::ptrdiff_t l = c.lanes; l < outStride; ++l) ASSERT_EQ(sentinel, out[size_t(i * outStride + l)]);
        }
      }
}

}  // namespace
