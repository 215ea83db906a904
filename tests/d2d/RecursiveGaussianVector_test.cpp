// The AVX2 passes of the recursive large-deviation Gaussian against its scalar passes, bit for
// bit: the pixel-line pass (several lines at once, results in column blocks) and the lane pass
// with its rounding to float, on short and odd lines, every output window, deviations from 6 up
// to 250 and adversarial values (NaNs of different signs and payloads side by side, infinities,
// huge and denormal values, signed zeros); then the whole blur, vector against scalar, on odd
// sizes, one-pixel images and both border modes.
#include "d2d/support/LayerFixture.h"

#include "core/CpuFeatures.h"
#include "platform/d2d/D2DCompat.h"
#include "platform/d2d/builtin/Builtins.h"
#include "platform/d2d/builtin/RecursiveGaussian.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace d2dtest;
using d2d::RecursiveGaussian;

namespace {

double FromBits(uint64_t bits) {
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
uint64_t BitsOf(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}
uint32_t BitsOf(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

// Values in [-1, 2) from a fixed sequence; with `adversarial`, about one value in `every` is
// taken from a list of NaNs (quiet and signalling, both signs, several payloads), infinities,
// huge, denormal and signed-zero values, so that unlike NaNs meet in one sum.
class Values {
 public:
  Values(uint32_t seed, bool adversarial, uint32_t every = 6) : state_(seed), adversarial_(adversarial), every_(every) {}
  double Next() {
    state_ = state_ * 1664525u + 1013904223u;
    const uint32_t r = state_ >> 8;
    static const double kSpecial[] = {
        FromBits(0x7FF8000000000000ull), FromBits(0xFFF8000000000000ull), FromBits(0x7FF80000DEADBEEFull),
        FromBits(0xFFF4000000000123ull), FromBits(0x7FF0000000000001ull), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), 3.4e38, -1.0e300, 4.9e-324, -0.0, 0.0};
    if (adversarial_ && r % every_ == 0) return kSpecial[(r / every_) % (sizeof kSpecial / sizeof kSpecial[0])];
    return double(r % 3000000) / 1000000.0 - 1.0;
  }

 private:
  uint32_t state_;
  bool adversarial_;
  uint32_t every_;
};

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

// The whole blur through the layer, AVX2 passes against the scalar ones.
class RecursiveBlurVectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(MakeLayer(layer_, error)) << error;
  }
  void TearDown() override { d2d::SetScalarBlurPassesForTesting(false); }
  std::vector<float> Render(ID2D1Image* image, LONG x, LONG y, UINT32 w, UINT32 h) {
    ComPtr<ID2D1Bitmap1> target =
        MakeBitmap(layer_.dc.Get(), w, h, DXGI_FORMAT_R32G32B32A32_FLOAT, D2D1_BITMAP_OPTIONS_TARGET);
    layer_.dc->SetTarget(target.Get());
    layer_.dc->BeginDraw();
    D2D1_POINT_2F at{float(-x), float(-y)};
    layer_.dc->DrawImage(image, &at, nullptr, D2D1_INTERPOLATION_MODE_LINEAR, D2D1_COMPOSITE_MODE_SOURCE_COPY);
    EXPECT_EQ(S_OK, layer_.dc->EndDraw(nullptr, nullptr));
    return ReadFloats(layer_.dc.Get(), target.Get());
  }
  Layer layer_;
};

TEST_F(RecursiveBlurVectorTest, BlurIsTheScalarBlurToTheBit) {
  if (!Avx2()) GTEST_SKIP() << "no AVX2 on this CPU: only the scalar passes run";
  struct Case {
    UINT32 w, h;
    float sigma;
    bool hard;
    bool adversarial;
    LONG x, y;
    UINT32 drawW, drawH;
  };
  // Drawn windows inside, across and beyond the image; widths over one column block.
  const Case cases[] = {
      {1, 1, 6.0f, true, false, 0, 0, 1, 1},       {1, 1, 6.0f, false, false, -20, -20, 41, 41},
      {1, 9, 7.5f, true, true, 0, 0, 1, 9},        {9, 1, 7.5f, false, true, -3, 0, 15, 1},
      {37, 23, 6.0f, true, false, 0, 0, 37, 23},   {37, 23, 12.0f, false, false, -40, -40, 117, 103},
      {37, 23, 10.0f, true, true, 5, 3, 19, 17},   {53, 19, 250.0f, false, true, -7, -2, 60, 30},
      {70, 41, 9.0f, true, false, 16, 0, 33, 41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << ", deviation " << c.sigma << (c.hard ? " hard" : " soft")
                                    << (c.adversarial ? ", adversarial" : "") << ", drawn at " << c.x << "," << c.y);
    Values values(c.w * 131 + c.h, c.adversarial, 97);
    std::vector<float> px(size_t(c.w) * c.h * 4);
    for (float& v : px) v = float(values.Next());
    ComPtr<ID2D1Bitmap1> source =
        MakeBitmap(layer_.dc.Get(), c.w, c.h, DXGI_FORMAT_R32G32B32A32_FLOAT, D2D1_BITMAP_OPTIONS_NONE, px.data(), c.w * 16);
    ComPtr<ID2D1Effect> blur;
    ASSERT_EQ(S_OK, layer_.dc->CreateEffect(CLSID_D2D1GaussianBlur, blur.GetAddressOf()));
    blur->SetInput(0, source.Get(), TRUE);
    ASSERT_EQ(S_OK, blur->SetValue(D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION, c.sigma));
    ASSERT_EQ(S_OK, blur->SetValue(D2D1_GAUSSIANBLUR_PROP_BORDER_MODE,
                                   UINT32(c.hard ? D2D1_BORDER_MODE_HARD : D2D1_BORDER_MODE_SOFT)));
    ComPtr<ID2D1Image> image;
    blur->GetOutput(image.GetAddressOf());
    d2d::SetScalarBlurPassesForTesting(true);
    const std::vector<float> scalar = Render(image.Get(), c.x, c.y, c.drawW, c.drawH);
    d2d::SetScalarBlurPassesForTesting(false);
    const std::vector<float> vector = Render(image.Get(), c.x, c.y, c.drawW, c.drawH);
    ASSERT_EQ(scalar.size(), vector.size());
    for (size_t i = 0; i < scalar.size(); ++i)
      ASSERT_EQ(BitsOf(scalar[i]), BitsOf(vector[i])) << "pixel " << i / 4 << ", channel " << i % 4;
  }
}

}  // namespace
