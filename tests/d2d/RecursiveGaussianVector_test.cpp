// The AVX2 passes of the recursive large-deviation Gaussian against its scalar passes, bit for
// bit: the pixel-line pass (several lines at once) and the lane pass
// with its rounding to float, on short and odd lines, every output window (one or several of
// the segments the vector passes go back over, whole or in part), deviations from 6 up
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
        std::vector<double> expected(size_t(samples) * size_t(c.lanes)),
            scratch(RecursiveGaussian::ScratchAvx2(c.first, c.last, c.lanes / 4));
        filter.FilterLine(in.data(), c.stride, c.count, c.lanes, c.first, c.last, expected.data());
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

}  // namespace
