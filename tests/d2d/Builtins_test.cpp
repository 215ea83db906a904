// The built-in effects against their published formulas, with expected values computed here:
// Gaussian blur (direct convolution, the recursive form of large deviations against the untruncated
// Gaussian and the direct convolution, bounded deviation), Scale (averaging, bounds, identity,
// flat images in every mode), Border modes, Crop, ArithmeticComposite, the same results for one
// and for all threads, the recursive and the direct blur's vector passes against their scalar ones, and the three-level Laplacian pyramid of the denoise graph rebuilding a
// ramp through pass-through nodes.
#include "d2d/support/AdversarialValues.h"
#include "d2d/support/EffectFixture.h"
#include "d2d/support/LayerFixture.h"

#include "core/CpuFeatures.h"

#include "platform/d2d/D2DCompat.h"
#include "platform/d2d/builtin/Builtins.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <ostream>
#include <cstring>
#include <utility>

using namespace d2dtest;

namespace {

const BYTE kTag[] = "tag";

class BuiltinsTest : public EffectTest {
 protected:
  // Renders e twice, first while the object reference() makes lives (it puts the reference form
  // in force) and then without it, and checks that every float has the same bits.
  template <class Reference>
  void ExpectReferenceBits(Reference reference, ID2D1Effect* e, LONG x, LONG y, UINT32 w, UINT32 h) {
    std::vector<float> scalar;
    {
      const auto inForce = reference();
      scalar = Render(e, x, y, w, h);
    }
    const std::vector<float> vector = Render(e, x, y, w, h);
    ASSERT_EQ(scalar.size(), vector.size());
    for (size_t i = 0; i < scalar.size(); ++i)
      ASSERT_EQ(BitsOf(scalar[i]), BitsOf(vector[i])) << "pixel " << i / 4 << ", channel " << i % 4;
  }
  // The blur of window c over an image of the given pixels.
  ComPtr<ID2D1Effect> LargeBlur(const struct BlurWindow& c, const std::vector<float>& px);
};

// The crop's reference form while it lives.
struct ScalarCropRows {
  ScalarCropRows() { d2d::SetScalarCropRowsForTesting(true); }
  ~ScalarCropRows() { d2d::SetScalarCropRowsForTesting(false); }
  ScalarCropRows(const ScalarCropRows&) = delete;
  ScalarCropRows& operator=(const ScalarCropRows&) = delete;
};

std::vector<float> Grey(const std::vector<float>& values) {
  std::vector<float> px;
  for (float v : values) px.insert(px.end(), {v, v, v, 1.0f});
  return px;
}

TEST_F(BuiltinsTest, BlurOfOnePixelIsTheDirectConvolutionAndSumsToOne) {
  ComPtr<ID2D1Bitmap1> dot = Floats(1, 1, {1, 1, 1, 1});
  ComPtr<ID2D1Effect> blur = Effect(CLSID_D2D1GaussianBlur);
  blur->SetInput(0, dot.Get(), TRUE);
  ASSERT_EQ(S_OK, Set(blur.Get(), D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION, 2.0f));
  D2D1_RECT_F bounds;
  ComPtr<ID2D1Image> image;
  blur->GetOutput(image.GetAddressOf());
  ASSERT_EQ(S_OK, layer_.dc->GetImageLocalBounds(image.Get(), &bounds));
  EXPECT_EQ(-6.0f, bounds.left);
  EXPECT_EQ(7.0f, bounds.right);
  std::vector<float> out = Render(blur.Get(), -8, -8, 17, 17);
  // The kernel: exp(-k^2 / (2 sigma^2)) over |k| <= 3 sigma, normalised.
  double w[13], sum = 0;
  for (int k = -6; k <= 6; ++k) sum += w[k + 6] = std::exp(-k * k / 8.0);
  double total = 0;
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 17; ++x) {
      int dx = x - 8, dy = y - 8;
      double expected = std::abs(dx) <= 6 && std::abs(dy) <= 6 ? w[dx + 6] * w[dy + 6] / (sum * sum) : 0.0;
      float a = out[(y * 17 + x) * 4 + 3];
      ASSERT_NEAR(expected, a, 1e-4) << dx << "," << dy;
      ASSERT_EQ(a, out[(y * 17 + x) * 4]);
      total += a;
    }
  EXPECT_NEAR(1.0, total, 1e-5);
}

TEST_F(BuiltinsTest, BlurDeviationIsBoundedAndNaNRefused) {
  std::vector<float> px = Grey({0.1f, 0.9f, 0.4f, 0.6f, 0.2f, 0.8f, 0.3f, 0.7f, 0.5f});
  ComPtr<ID2D1Bitmap1> source = Floats(3, 3, px);
  ComPtr<ID2D1Effect> blur = Effect(CLSID_D2D1GaussianBlur);
  blur->SetInput(0, source.Get(), TRUE);
  float stored = 0;
  auto read = [&] {
    blur->GetValue(D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION, D2D1_PROPERTY_TYPE_FLOAT, reinterpret_cast<BYTE*>(&stored), 4);
    return stored;
  };
  EXPECT_EQ(3.0f, read());  // the documented default is the constructor's value
  EXPECT_EQ(E_INVALIDARG, Set(blur.Get(), 0, std::nanf("")));
  EXPECT_EQ(3.0f, read());
  ASSERT_EQ(S_OK, Set(blur.Get(), 0, -1.0f));
  EXPECT_EQ(0.0f, read());
  EXPECT_EQ(px, Render(blur.Get(), 0, 0, 3, 3));  // deviation 0: the input itself
  ASSERT_EQ(S_OK, Set(blur.Get(), 0, 250.0f));
  std::vector<float> at250 = Render(blur.Get(), -2, -2, 7, 7);
  ASSERT_EQ(S_OK, Set(blur.Get(), 0, 1250.0f));
  EXPECT_EQ(250.0f, read());
  EXPECT_EQ(at250, Render(blur.Get(), -2, -2, 7, 7));
}

TEST_F(BuiltinsTest, HardBorderBlurKeepsTheSum) {
  std::vector<float> px;
  double sum = 0;
  for (int i = 0; i < 30; ++i) {
    float v = float((i * 7) % 10) / 10.0f;
    px.insert(px.end(), {v, v, v, v});
    sum += v;
  }
  ComPtr<ID2D1Bitmap1> source = Floats(6, 5, px);
  ComPtr<ID2D1Effect> blur = Effect(CLSID_D2D1GaussianBlur);
  blur->SetInput(0, source.Get(), TRUE);
  ASSERT_EQ(S_OK, Set(blur.Get(), 0, 1.5f));
  ASSERT_EQ(S_OK, Set(blur.Get(), D2D1_GAUSSIANBLUR_PROP_BORDER_MODE, UINT32(D2D1_BORDER_MODE_HARD)));
  std::vector<float> out = Render(blur.Get(), -2, -2, 10, 9);
  double inside = 0, outside = 0;
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 10; ++x) {
      bool in = x >= 2 && x < 8 && y >= 2 && y < 7;
      (in ? inside : outside) += out[(y * 10 + x) * 4 + 3];
    }
  EXPECT_NEAR(sum, inside, 1e-4);
  EXPECT_EQ(0.0, outside);
}

// From deviation 6 the blur runs recursively. Its impulse response is the sampled Gaussian over
// every offset (normalised over all integers), within 0.15 % of the peak; the direct kernel, cut
// at 3 sigma, is off by 1.1 % of the peak at its cut.
TEST_F(BuiltinsTest, LargeDeviationBlurOfOnePixelIsTheUntruncatedGaussian) {
  for (float sigma : {6.0f, 17.5f}) {
    SCOPED_TRACE(sigma);
    ComPtr<ID2D1Bitmap1> dot = Floats(1, 1, {1, 1, 1, 1});
    ComPtr<ID2D1Effect> blur = Effect(CLSID_D2D1GaussianBlur);
    blur->SetInput(0, dot.Get(), TRUE);
    ASSERT_EQ(S_OK, Set(blur.Get(), D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION, sigma));
    const int r = int(std::ceil(3.0 * sigma)), size = 2 * r + 1;
    std::vector<float> out = Render(blur.Get(), -r, -r, UINT32(size), UINT32(size));
    double all = 0;
    for (int k = -20 * r; k <= 20 * r; ++k) all += std::exp(-double(k) * k / (2.0 * sigma * sigma));
    auto g = [&](int k) { return std::exp(-double(k) * k / (2.0 * sigma * sigma)) / all; };
    const double peak = g(0) * g(0);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        const double expected = g(x - r) * g(y - r);
        const float* p = &out[size_t(y * size + x) * 4];
        ASSERT_NEAR(expected, p[3], 1.5e-3 * peak) << x - r << "," << y - r;
        ASSERT_EQ(p[3], p[0]);
      }
  }
}

// The recursive blur against the direct convolution, computed here over |k| <= r = ceil(3 sigma)
// with the normalised kernel: zero outside the image for the soft border, the image mirrored at
// its edges for the hard one. They differ by the Gaussian's tails beyond 3 sigma; on values in
// [0, 1] that stays within 3e-3 (under one 8-bit step), also for a rectangle inside the image.
TEST_F(BuiltinsTest, LargeDeviationBlurFollowsTheDirectConvolution) {
  const int w = 21, h = 17;
  std::vector<float> px;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float a = float((x * 5 + y * 3) % 7 + 3) / 9.0f;
      const float v = ((x / 4 + y / 3) % 2) ? 1.0f : float((x * 11 + y * 7) % 13) / 13.0f;
      px.insert(px.end(), {v * a, (1.0f - v) * a, 0.5f * a, a});
    }
  const struct Case {
    float sigma;
    bool hard;
    LONG x, y;
    UINT32 w, h;  // the rendered rectangle; zero for the whole output
  } cases[] = {{6.0f, false, 0, 0, 0, 0},  {6.0f, true, 0, 0, 0, 0},     {20.0f, false, 0, 0, 0, 0},
               {20.0f, true, 0, 0, 0, 0}, {9.5f, true, 5, 4, 9, 7},     {9.5f, false, -12, 3, 20, 6},
               {40.0f, true, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sigma << (c.hard ? " hard" : " soft") << " at " << c.x << "," << c.y);
    const int r = int(std::ceil(3.0 * c.sigma));
    std::vector<double> wk(size_t(2 * r + 1));
    double sum = 0;
    for (int k = -r; k <= r; ++k) sum += wk[size_t(k + r)] = std::exp(-double(k) * k / (2.0 * c.sigma * c.sigma));
    for (double& v : wk) v /= sum;
    auto mirror = [](int v, int n) {
      int m = ((v % (2 * n)) + 2 * n) % (2 * n);
      return m < n ? m : 2 * n - 1 - m;
    };
    // Source value at (x, y) of the plane, channel ch, as each border reads it.
    auto source = [&](int x, int y, int ch) -> double {
      if (c.hard) x = mirror(x, w), y = mirror(y, h);
      if (x < 0 || y < 0 || x >= w || y >= h) return 0.0;
      return px[size_t(y * w + x) * 4 + size_t(ch)];
    };
    LONG x0 = c.x, y0 = c.y;
    UINT32 rw = c.w, rh = c.h;
    if (rw == 0) {
      x0 = c.hard ? 0 : -r, y0 = c.hard ? 0 : -r;
      rw = UINT32(c.hard ? w : w + 2 * r), rh = UINT32(c.hard ? h : h + 2 * r);
    }
    ComPtr<ID2D1Bitmap1> bitmap = Floats(w, h, px);
    ComPtr<ID2D1Effect> blur = Effect(CLSID_D2D1GaussianBlur);
    blur->SetInput(0, bitmap.Get(), TRUE);
    ASSERT_EQ(S_OK, Set(blur.Get(), D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION, c.sigma));
    ASSERT_EQ(S_OK, Set(blur.Get(), D2D1_GAUSSIANBLUR_PROP_BORDER_MODE,
                        UINT32(c.hard ? D2D1_BORDER_MODE_HARD : D2D1_BORDER_MODE_SOFT)));
    std::vector<float> out = Render(blur.Get(), x0, y0, rw, rh);
    // Rows first (every source row the columns need), then columns.
    const int rows = int(rh) + 2 * r;
    std::vector<double> across(size_t(rows) * rw * 4, 0.0);
    for (int j = 0; j < rows; ++j)
      for (UINT32 i = 0; i < rw; ++i)
        for (int ch = 0; ch < 4; ++ch)
          for (int k = -r; k <= r; ++k)
            across[(size_t(j) * rw + i) * 4 + size_t(ch)] +=
                wk[size_t(k + r)] * source(x0 + int(i) - k, y0 - r + j, ch);
    double worst = 0;
    for (UINT32 j = 0; j < rh; ++j)
      for (UINT32 i = 0; i < rw; ++i)
        for (int ch = 0; ch < 4; ++ch) {
          double expected = 0;
          for (int k = -r; k <= r; ++k)
            expected += wk[size_t(k + r)] * across[(size_t(int(j) + r - k) * rw + i) * 4 + size_t(ch)];
          worst = std::max(worst, std::fabs(expected - out[size_t(j * rw + i) * 4 + size_t(ch)]));
        }
    EXPECT_LT(worst, 3e-3);
  }
}

TEST_F(BuiltinsTest, LargeDeviationHardBorderKeepsAFlatImageFlat) {
  for (float sigma : {7.0f, 250.0f}) {
    SCOPED_TRACE(sigma);
    ComPtr<ID2D1Bitmap1> flat = Floats(9, 5, Grey(std::vector<float>(45, 0.6f)));
    ComPtr<ID2D1Effect> blur = Effect(CLSID_D2D1GaussianBlur);
    blur->SetInput(0, flat.Get(), TRUE);
    ASSERT_EQ(S_OK, Set(blur.Get(), 0, sigma));
    ASSERT_EQ(S_OK, Set(blur.Get(), D2D1_GAUSSIANBLUR_PROP_BORDER_MODE, UINT32(D2D1_BORDER_MODE_HARD)));
    std::vector<float> out = Render(blur.Get(), 0, 0, 9, 5);
    for (size_t i = 0; i < 45; ++i) {
      ASSERT_NEAR(0.6, out[i * 4], 1e-6) << i;
      ASSERT_NEAR(1.0, out[i * 4 + 3], 1e-6) << i;
    }
  }
}

TEST_F(BuiltinsTest, ResultsAreTheSameForOneAndForAllThreads) {
  std::vector<float> px;
  for (int i = 0; i < 48 * 40; ++i) {
    float v = float((i * 37) % 101) / 100.0f;
    px.insert(px.end(), {v * 0.5f, v, v * 0.25f, 1.0f});
  }
  ComPtr<ID2D1Bitmap1> source = Floats(48, 40, px);
  // 3.3 runs the direct passes, 20 the recursive ones.
  for (float sigma : {3.3f, 20.0f}) {
    SCOPED_TRACE(sigma);
    ComPtr<ID2D1Effect> blur = Effect(CLSID_D2D1GaussianBlur);
    blur->SetInput(0, source.Get(), TRUE);
    ASSERT_EQ(S_OK, Set(blur.Get(), 0, sigma));
    ComPtr<ID2D1Effect> scale = Effect(CLSID_D2D1Scale);
    ComPtr<ID2D1Image> blurred;
    blur->GetOutput(blurred.GetAddressOf());
    scale->SetInput(0, blurred.Get(), TRUE);
    const float factors[2] = {0.61f, 0.77f};
    ASSERT_EQ(S_OK, Set(scale.Get(), D2D1_SCALE_PROP_SCALE, factors));
    ASSERT_EQ(S_OK, Set(scale.Get(), D2D1_SCALE_PROP_INTERPOLATION_MODE, UINT32(D2D1_SCALE_INTERPOLATION_MODE_HIGH_QUALITY_CUBIC)));
    const int all = omp_get_max_threads();
    omp_set_num_threads(1);
    std::vector<float> one = Render(scale.Get(), -5, -5, 40, 40);
    omp_set_num_threads(all);
    std::vector<float> many = Render(scale.Get(), -5, -5, 40, 40);
    EXPECT_EQ(0, std::memcmp(one.data(), many.data(), one.size() * 4));
  }
}

// A large-deviation blur drawn through a window: the image's size, deviation and border, whether
// its values are adversarial ones, the window, and for the banded passes the rows of a band.
struct BlurWindow {
  UINT32 w, h;
  float sigma;
  bool hard;
  bool adversarial;
  LONG x, y;
  UINT32 drawW, drawH;
  int bandRows = 0;
};

ComPtr<ID2D1Effect> BuiltinsTest::LargeBlur(const BlurWindow& c, const std::vector<float>& px) {
  ComPtr<ID2D1Bitmap1> source = Floats(c.w, c.h, px);
  ComPtr<ID2D1Effect> blur = Effect(CLSID_D2D1GaussianBlur);
  blur->SetInput(0, source.Get(), TRUE);
  EXPECT_EQ(S_OK, blur->SetValue(D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION, c.sigma));
  EXPECT_EQ(S_OK, blur->SetValue(D2D1_GAUSSIANBLUR_PROP_BORDER_MODE,
                                 UINT32(c.hard ? D2D1_BORDER_MODE_HARD : D2D1_BORDER_MODE_SOFT)));
  return blur;
}

// The large-deviation blur's AVX2 passes against its scalar passes, bit for bit, through the layer:
// one-pixel and odd images, windows inside, across and beyond them, both border modes, a few
// adversarial values (d2d/support/AdversarialValues.h).
TEST_F(BuiltinsTest, LargeDeviationVectorPassesAreTheScalarPassesToTheBit) {
  if (!CpuSupportsAvx2()) GTEST_SKIP() << "no AVX2 on this CPU: only the scalar passes run";
  // The vector form, even where TRELMO_ISA asks for the baseline.
  const ScopedIsa vectorForm(Isa::Avx2);
  // Drawn windows inside, across and beyond the image; widths over one column block.
  const BlurWindow cases[] = {
      {1, 1, 6.0f, true, false, 0, 0, 1, 1},       {1, 1, 6.0f, false, false, -20, -20, 41, 41},
      {1, 9, 7.5f, true, true, 0, 0, 1, 9},        {9, 1, 7.5f, false, true, -3, 0, 15, 1},
      {37, 23, 6.0f, true, false, 0, 0, 37, 23},   {37, 23, 12.0f, false, false, -40, -40, 117, 103},
      {37, 23, 10.0f, true, true, 5, 3, 19, 17},   {53, 19, 250.0f, false, true, -7, -2, 60, 30},
      {70, 41, 9.0f, true, false, 16, 0, 33, 41},
      // Rows and columns of several segments of the vector passes.
      {150, 133, 6.5f, true, false, 0, 0, 150, 133}, {150, 133, 8.0f, false, true, -10, 20, 170, 90},
  };
  for (const BlurWindow& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << ", deviation " << c.sigma << (c.hard ? " hard" : " soft")
                                    << (c.adversarial ? ", adversarial" : "") << ", drawn at " << c.x << "," << c.y);
    Values values(c.w * 131 + c.h, c.adversarial, 97);
    std::vector<float> px(size_t(c.w) * c.h * 4);
    for (float& v : px) v = float(values.Next());
    ComPtr<ID2D1Effect> blur = LargeBlur(c, px);
    ExpectReferenceBits([] { return ScopedIsa(Isa::Baseline); }, blur.Get(), c.x, c.y, c.drawW, c.drawH);
  }
}

// The direct blur's (deviation under 6) AVX2 passes against its SSE2 passes, bit for bit, through
// the layer: images narrower than a vector's pixels and wider than a strip of columns, windows
// inside, across and beyond them, both border modes, adversarial values, and images whose colour is
// zero throughout (a mask's), which the passes sum as alphas alone.
TEST_F(BuiltinsTest, DirectBlurVectorPassesAreTheSse2PassesToTheBit) {
  if (!CpuSupportsAvx2()) GTEST_SKIP() << "no AVX2 on this CPU: only the SSE2 passes run";
  const ScopedIsa vectorForm(Isa::Avx2);
  struct Case {
    BlurWindow window;
    bool colourless;
  };
  const Case cases[] = {
      {{1, 1, 0.4f, true, false, 0, 0, 1, 1}, false},        {{3, 2, 1.0f, false, false, -4, -4, 11, 10}, false},
      {{17, 5, 2.5f, true, true, 0, 0, 17, 5}, false},       {{37, 23, 4.0f, false, true, -13, -13, 63, 49}, false},
      {{301, 19, 5.9f, true, false, 0, 0, 301, 19}, false},  {{290, 31, 3.0f, false, true, -9, 2, 308, 20}, false},
      {{5, 3, 2.0f, false, false, -7, -7, 19, 17}, true},    {{301, 21, 4.0f, true, true, 0, 0, 301, 21}, true},
      {{263, 33, 5.0f, false, false, -16, -16, 295, 65}, true},
  };
  for (const Case& c : cases) {
    const BlurWindow& b = c.window;
    SCOPED_TRACE(testing::Message() << b.w << " x " << b.h << ", deviation " << b.sigma << (b.hard ? " hard" : " soft")
                                    << (b.adversarial ? ", adversarial" : "") << (c.colourless ? ", colourless" : ""));
    Values values(b.w * 37 + b.h, b.adversarial, 89);
    std::vector<float> px(size_t(b.w) * b.h * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = c.colourless && i % 4 != 3 ? 0.0f : float(values.Next());
    ComPtr<ID2D1Effect> blur = LargeBlur(b, px);
    ExpectReferenceBits([] { return ScopedIsa(Isa::Baseline); }, blur.Get(), b.x, b.y, b.drawW, b.drawH);
  }
}

// The large-deviation blur's value at a pixel depends on the input alone: every rectangle drawn
// (one pixel, a row, a column, rectangles inside, across and beyond the image, crossing the
// recursions' cells anywhere) gives the bits of the same pixels of the whole drawing, for both
// border modes, NaN and infinite inputs, an image at an offset, the vector and the scalar passes.
// Each image of the check below is a test of its own, so that its many drawings spread over the
// suite's processes.
struct LargeDeviationCase {
  UINT32 w, h;
  float sigma;
  bool hard, adversarial;
};
void PrintTo(const LargeDeviationCase& c, std::ostream* os) {
  *os << c.w << " x " << c.h << ", deviation " << c.sigma << (c.hard ? " hard" : " soft")
      << (c.adversarial ? ", adversarial" : "");
}

class LargeDeviationBlurTest : public BuiltinsTest, public ::testing::WithParamInterface<LargeDeviationCase> {};

TEST_P(LargeDeviationBlurTest, SubRectanglesAreTheWholeDrawingToTheBit) {
  const LargeDeviationCase& c = GetParam();
  {
    for (const bool scalar : {false, true}) {
      if (!scalar && !CpuSupportsAvx2()) continue;
      SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << ", deviation " << c.sigma << (c.hard ? " hard" : " soft")
                                      << (c.adversarial ? ", adversarial" : "") << (scalar ? ", scalar" : ", vector"));
      const ScopedIsa form(scalar ? Isa::Baseline : Isa::Avx2);
      // Adversarial values in the red channel only: a NaN reaches every pixel of a channel
      // through the recursions, and the other channels keep finite values to compare.
      Values values(c.w * 17 + c.h, c.adversarial, 7), plain(c.w + c.h, false);
      std::vector<float> px(size_t(c.w) * c.h * 4);
      for (size_t i = 0; i < px.size(); ++i) px[i] = float(i % 4 == 0 ? values.Next() : plain.Next());
      ComPtr<ID2D1Effect> blur = LargeBlur(BlurWindow{c.w, c.h, c.sigma, c.hard, c.adversarial, 0, 0, 0, 0}, px);
      const LONG r = LONG(std::ceil(3.0 * c.sigma));
      const LONG x0 = c.hard ? 0 : -r, y0 = c.hard ? 0 : -r;
      const LONG w = LONG(c.w) + (c.hard ? 0 : 2 * r), h = LONG(c.h) + (c.hard ? 0 : 2 * r);
      const std::vector<float> whole = Render(blur.Get(), x0, y0, UINT32(w), UINT32(h));
      ASSERT_EQ(size_t(w) * size_t(h) * 4, whole.size());
      size_t finite = 0;
      for (float v : whole) finite += std::isfinite(v) && v != 0.0f;
      EXPECT_GT(finite, whole.size() / 4);
      const struct {
        LONG x, y, w, h;
      } parts[] = {{0, 0, 1, 1},         {w / 2, h / 3, 1, 1},     {0, h / 2, w, 1},   {w / 3, 0, 1, h},
                   {w / 4, h / 4, w / 2, h / 2}, {r / 2 + 1, r + 2, 2 * r + 3, r + 1}, {w - 5, h - 4, 9, 7},
                   {-3, -2, 7, 5},       {1, 1, w - 2, h - 2}};
      for (const auto& part : parts) {
        const LONG pw = std::max<LONG>(1, part.w), ph = std::max<LONG>(1, part.h);
        SCOPED_TRACE(testing::Message() << "drawn at " << part.x << "," << part.y << " " << pw << " x " << ph);
        const std::vector<float> drawn = Render(blur.Get(), x0 + part.x, y0 + part.y, UINT32(pw), UINT32(ph));
        for (LONG y = 0; y < ph; ++y)
          for (LONG x = 0; x < pw; ++x)
            for (int k = 0; k < 4; ++k) {
              const LONG wx = part.x + x, wy = part.y + y;
              const float got = drawn[(size_t(y) * size_t(pw) + size_t(x)) * 4 + size_t(k)];
              if (wx < 0 || wy < 0 || wx >= w || wy >= h) {
                ASSERT_EQ(0.0f, got);
                continue;
              }
              ASSERT_EQ(BitsOf(whole[(size_t(wy) * size_t(w) + size_t(wx)) * 4 + size_t(k)]), BitsOf(got))
                  << "pixel " << wx << "," << wy << " channel " << k;
            }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Images, LargeDeviationBlurTest,
                         ::testing::Values(LargeDeviationCase{20, 1, 6.0f, true, false},
                                           LargeDeviationCase{30, 40, 7.0f, true, true},
                                           LargeDeviationCase{37, 61, 6.0f, false, true},
                                           LargeDeviationCase{3, 200, 9.5f, true, false},
                                           LargeDeviationCase{300, 6, 6.5f, false, false},
                                           LargeDeviationCase{90, 70, 10.0f, true, true},
                                           LargeDeviationCase{70, 150, 8.0f, false, false},
                                           LargeDeviationCase{53, 19, 250.0f, false, false}));

// The direct passes to the bit: the horizontal then the vertical sum over taps -r..r in double
// from 0, worked here over an image of several strips of rows and odd width, soft and hard
// borders, drawn at an offset.
TEST_F(BuiltinsTest, DirectBlurIsTheSeparableDoubleSumToTheBit) {
  const int w = 37, h = 150;
  std::vector<float> px;
  for (int i = 0; i < w * h; ++i) {
    const float a = float((i * 13) % 7 + 1) / 7.0f;
    px.insert(px.end(), {a * float((i * 37) % 101) / 100.0f, a * float((i * 53) % 89) / 88.0f,
                         a * float((i * 7) % 5) / 4.0f, a});
  }
  ComPtr<ID2D1Bitmap1> source = Floats(w, h, px);
  for (float sigma : {1.3f, 3.3f}) {
    for (bool hard : {false, true}) {
      SCOPED_TRACE(testing::Message() << "deviation " << sigma << (hard ? ", hard" : ", soft"));
      const int r = int(std::ceil(3.0 * sigma));
      std::vector<double> weight(size_t(2 * r + 1));
      double sum = 0;
      for (int k = -r; k <= r; ++k) sum += weight[size_t(k + r)] = std::exp(-double(k) * k / (2.0 * sigma * sigma));
      for (double& v : weight) v /= sum;
      const auto mirror = [](int v, int n) {
        while (v < 0 || v >= n) v = v < 0 ? -1 - v : 2 * n - 1 - v;
        return v;
      };
      const auto at = [&](int x, int y, int c) -> double {
        if (hard) return px[size_t(mirror(y, h) * w + mirror(x, w)) * 4 + size_t(c)];
        if (x < 0 || x >= w || y < 0 || y >= h) return 0.0;
        return px[size_t(y * w + x) * 4 + size_t(c)];
      };
      const auto across = [&](int x, int y, int c) {
        double acc = 0;
        for (int k = -r; k <= r; ++k) acc += weight[size_t(k + r)] * at(x - k, y, c);
        return acc;
      };
      ComPtr<ID2D1Effect> blur = Effect(CLSID_D2D1GaussianBlur);
      blur->SetInput(0, source.Get(), TRUE);
      ASSERT_EQ(S_OK, Set(blur.Get(), D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION, sigma));
      ASSERT_EQ(S_OK, Set(blur.Get(), D2D1_GAUSSIANBLUR_PROP_BORDER_MODE, UINT32(hard ? D2D1_BORDER_MODE_HARD : D2D1_BORDER_MODE_SOFT)));
      const int left = hard ? 0 : -r, top = hard ? 0 : -r;
      const int ow = hard ? w : w + 2 * r, oh = hard ? h : h + 2 * r;
      std::vector<float> out = Render(blur.Get(), left, top, UINT32(ow), UINT32(oh));
      int differ = 0;
      for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x)
          for (int c = 0; c < 4; ++c) {
            double acc = 0;
            for (int k = -r; k <= r; ++k) acc += weight[size_t(k + r)] * across(left + x, top + y - k, c);
            const float expected = float(acc), got = out[size_t(y * ow + x) * 4 + size_t(c)];
            if (std::memcmp(&expected, &got, 4) != 0 && ++differ <= 3)
              ADD_FAILURE() << "(" << left + x << ", " << top + y << ") channel " << c << ": " << got << ", the sum "
                            << expected;
          }
      EXPECT_EQ(0, differ);
    }
  }
}

TEST_F(BuiltinsTest, ScaleByOneHalfAveragesACheckerboard) {
  std::vector<float> cells;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) cells.push_back(float((x + y) % 2));
  ComPtr<ID2D1Bitmap1> source = Floats(4, 4, Grey(cells));
  ComPtr<ID2D1Effect> scale = Effect(CLSID_D2D1Scale);
  scale->SetInput(0, source.Get(), TRUE);
  const float half[2] = {0.5f, 0.5f};
  ASSERT_EQ(S_OK, Set(scale.Get(), D2D1_SCALE_PROP_SCALE, half));
  std::vector<float> out = Render(scale.Get(), 0, 0, 2, 2);
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(0.5f, out[i * 4]);
    EXPECT_FLOAT_EQ(1.0f, out[i * 4 + 3]);
  }
}

// A scale whose mapped edges leave what a LONG holds keeps them at the layer's infinite edges, on
// the side they went: the bounds never wrap to the other end (or to nothing).
TEST_F(BuiltinsTest, ScaleBoundsSaturateBeyondTheLongRange) {
  ComPtr<ID2D1Bitmap1> source = MakeBitmap(layer_.dc.Get(), 4, 4, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_NONE);
  ComPtr<ID2D1Effect> scale = Effect(CLSID_D2D1Scale);
  scale->SetInput(0, source.Get(), TRUE);
  const float factors[2] = {1e30f, 3e9f};
  const float centre[2] = {2.0f, 2.0f};
  ASSERT_EQ(S_OK, Set(scale.Get(), D2D1_SCALE_PROP_SCALE, factors));
  ASSERT_EQ(S_OK, Set(scale.Get(), D2D1_SCALE_PROP_CENTER_POINT, centre));
  ComPtr<ID2D1Image> image;
  scale->GetOutput(image.GetAddressOf());
  D2D1_RECT_F bounds;
  ASSERT_EQ(S_OK, layer_.dc->GetImageLocalBounds(image.Get(), &bounds));
  // (0 - 2) x s + 2 and (4 - 2) x s + 2: far below and far above the range on both axes.
  EXPECT_EQ(-INFINITY, bounds.left);
  EXPECT_EQ(-INFINITY, bounds.top);
  EXPECT_EQ(INFINITY, bounds.right);
  EXPECT_EQ(INFINITY, bounds.bottom);
}

TEST_F(BuiltinsTest, ScaleBoundsRoundOutwardWithATolerance) {
  struct Row {
    UINT32 width;
    float factor;
    float right;
  } rows[] = {{1001, 501.0f / 1001.0f, 501}, {1000, 0.063f, 63}, {1000, 0.0635f, 64}, {10, 2.0f, 20}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.width);
    ComPtr<ID2D1Bitmap1> source = MakeBitmap(layer_.dc.Get(), row.width, 1, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_NONE);
    ComPtr<ID2D1Effect> scale = Effect(CLSID_D2D1Scale);
    scale->SetInput(0, source.Get(), TRUE);
    const float factors[2] = {row.factor, 1.0f};
    ASSERT_EQ(S_OK, Set(scale.Get(), D2D1_SCALE_PROP_SCALE, factors));
    ComPtr<ID2D1Image> image;
    scale->GetOutput(image.GetAddressOf());
    D2D1_RECT_F bounds;
    ASSERT_EQ(S_OK, layer_.dc->GetImageLocalBounds(image.Get(), &bounds));
    EXPECT_EQ(0.0f, bounds.left);
    EXPECT_EQ(row.right, bounds.right);
    EXPECT_EQ(1.0f, bounds.bottom);
  }
}

TEST_F(BuiltinsTest, ScaleByOneIsAnExactCopyInEveryMode) {
  const UINT32 w = 7, h = 5;
  std::vector<BYTE> px(w * h * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    BYTE a = BYTE(100 + (i * 13) % 156);
    px[i] = BYTE((i * 29) % (a + 1)), px[i + 1] = BYTE((i * 7) % (a + 1)), px[i + 2] = BYTE((i * 3) % (a + 1)), px[i + 3] = a;
  }
  ComPtr<ID2D1Bitmap1> source =
      MakeBitmap(layer_.dc.Get(), w, h, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_NONE, px.data(), w * 4);
  for (UINT32 mode = 0; mode <= D2D1_SCALE_INTERPOLATION_MODE_HIGH_QUALITY_CUBIC; ++mode) {
    SCOPED_TRACE(mode);
    ComPtr<ID2D1Effect> scale = Effect(CLSID_D2D1Scale);
    scale->SetInput(0, source.Get(), TRUE);
    ASSERT_EQ(S_OK, Set(scale.Get(), D2D1_SCALE_PROP_INTERPOLATION_MODE, mode));
    const float centre[2] = {2.3f, 1.7f};
    ASSERT_EQ(S_OK, Set(scale.Get(), D2D1_SCALE_PROP_CENTER_POINT, centre));
    ComPtr<ID2D1Bitmap1> target = MakeBitmap(layer_.dc.Get(), w, h, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_TARGET);
    ComPtr<ID2D1Image> image;
    scale->GetOutput(image.GetAddressOf());
    layer_.dc->SetTarget(target.Get());
    layer_.dc->BeginDraw();
    layer_.dc->DrawImage(image.Get(), nullptr, nullptr, D2D1_INTERPOLATION_MODE_LINEAR, D2D1_COMPOSITE_MODE_SOURCE_COPY);
    ASSERT_EQ(S_OK, layer_.dc->EndDraw(nullptr, nullptr));
    EXPECT_EQ(px, ReadBack(layer_.dc.Get(), target.Get()));
  }
}

TEST_F(BuiltinsTest, ScaleKeepsAFlatImageFlatInEveryMode) {
  ComPtr<ID2D1Bitmap1> source = Floats(9, 7, std::vector<float>(9 * 7 * 4, 0.375f));
  for (float factor : {0.37f, 1.7f}) {
    for (UINT32 mode = 0; mode <= D2D1_SCALE_INTERPOLATION_MODE_HIGH_QUALITY_CUBIC; ++mode) {
      SCOPED_TRACE(std::to_string(factor) + " mode " + std::to_string(mode));
      ComPtr<ID2D1Effect> scale = Effect(CLSID_D2D1Scale);
      scale->SetInput(0, source.Get(), TRUE);
      const float factors[2] = {factor, factor};
      ASSERT_EQ(S_OK, Set(scale.Get(), D2D1_SCALE_PROP_SCALE, factors));
      ASSERT_EQ(S_OK, Set(scale.Get(), D2D1_SCALE_PROP_INTERPOLATION_MODE, mode));
      ASSERT_EQ(S_OK, Set(scale.Get(), D2D1_SCALE_PROP_BORDER_MODE, UINT32(D2D1_BORDER_MODE_HARD)));
      ComPtr<ID2D1Image> image;
      scale->GetOutput(image.GetAddressOf());
      D2D1_RECT_F b;
      ASSERT_EQ(S_OK, layer_.dc->GetImageLocalBounds(image.Get(), &b));
      UINT32 w = UINT32(b.right - b.left), h = UINT32(b.bottom - b.top);
      std::vector<float> out = Render(image.Get(), LONG(b.left), LONG(b.top), w, h);
      for (float v : out) ASSERT_NEAR(0.375f, v, 1e-6f);
    }
  }
}

TEST_F(BuiltinsTest, BorderModesExtendTheImageBeyondItsEdges) {
  ComPtr<ID2D1Bitmap1> row = Floats(3, 1, Grey({0.1f, 0.5f, 0.9f}));
  struct Mode {
    UINT32 mode;
    float expected[9];  // x from -3 to 5
  } modes[] = {
      {D2D1_BORDER_EDGE_MODE_CLAMP, {0.1f, 0.1f, 0.1f, 0.1f, 0.5f, 0.9f, 0.9f, 0.9f, 0.9f}},
      {D2D1_BORDER_EDGE_MODE_WRAP, {0.1f, 0.5f, 0.9f, 0.1f, 0.5f, 0.9f, 0.1f, 0.5f, 0.9f}},
      {D2D1_BORDER_EDGE_MODE_MIRROR, {0.9f, 0.5f, 0.1f, 0.1f, 0.5f, 0.9f, 0.9f, 0.5f, 0.1f}},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.mode);
    ComPtr<ID2D1Effect> border = Effect(CLSID_D2D1Border);
    border->SetInput(0, row.Get(), TRUE);
    ASSERT_EQ(S_OK, Set(border.Get(), D2D1_BORDER_PROP_EDGE_MODE_X, m.mode));
    std::vector<float> out = Render(border.Get(), -3, -2, 9, 3);
    for (int y = 0; y < 3; ++y)  // every row repeats the single row (clamp in y)
      for (int x = 0; x < 9; ++x) ASSERT_EQ(m.expected[x], out[(y * 9 + x) * 4]) << x << "," << y;
  }
  ComPtr<ID2D1Effect> border = Effect(CLSID_D2D1Border);
  EXPECT_EQ(E_INVALIDARG, Set(border.Get(), D2D1_BORDER_PROP_EDGE_MODE_Y, UINT32(3)));
}

// A hard-border blur over an input of infinite bounds (a border effect's output) has nothing to
// mirror: it is the plain convolution of the extended image, for the direct and the recursive form.
TEST_F(BuiltinsTest, HardBorderBlurOfAnInfiniteInputConvolvesTheExtension) {
  ComPtr<ID2D1Bitmap1> row = Floats(3, 1, Grey({0.1f, 0.5f, 0.9f}));
  auto extended = [](int x) { return x <= 0 ? 0.1 : (x == 1 ? 0.5 : 0.9); };  // clamp at both ends
  for (const auto& c : {std::pair<float, double>{2.0f, 1e-5}, std::pair<float, double>{8.0f, 3e-3}}) {
    const float sigma = c.first;
    SCOPED_TRACE(sigma);
    ComPtr<ID2D1Effect> border = Effect(CLSID_D2D1Border);
    border->SetInput(0, row.Get(), TRUE);
    ComPtr<ID2D1Image> extendedImage;
    border->GetOutput(extendedImage.GetAddressOf());
    ComPtr<ID2D1Effect> blur = Effect(CLSID_D2D1GaussianBlur);
    blur->SetInput(0, extendedImage.Get(), TRUE);
    ASSERT_EQ(S_OK, Set(blur.Get(), 0, sigma));
    ASSERT_EQ(S_OK, Set(blur.Get(), D2D1_GAUSSIANBLUR_PROP_BORDER_MODE, UINT32(D2D1_BORDER_MODE_HARD)));
    std::vector<float> out = Render(blur.Get(), -3, -2, 9, 3);
    const int r = int(std::ceil(3.0 * sigma));
    double sum = 0;
    for (int k = -r; k <= r; ++k) sum += std::exp(-double(k) * k / (2.0 * sigma * sigma));
    for (int x = 0; x < 9; ++x) {
      double expected = 0;
      for (int k = -r; k <= r; ++k) expected += std::exp(-double(k) * k / (2.0 * sigma * sigma)) / sum * extended(x - 3 - k);
      for (int y = 0; y < 3; ++y) {
        ASSERT_NEAR(expected, out[size_t(y * 9 + x) * 4], c.second) << x - 3 << "," << y - 2;
        ASSERT_NEAR(1.0, out[size_t(y * 9 + x) * 4 + 3], 1e-6);
      }
    }
  }
}

TEST_F(BuiltinsTest, CropOutsideItsRectangleIsTransparent) {
  ComPtr<ID2D1Bitmap1> source = Floats(6, 6, std::vector<float>(6 * 6 * 4, 0.8f));
  ComPtr<ID2D1Effect> crop = Effect(CLSID_D2D1Crop);
  crop->SetInput(0, source.Get(), TRUE);
  const float rect[4] = {1.0f, 2.0f, 4.5f, 5.0f};
  ASSERT_EQ(S_OK, Set(crop.Get(), D2D1_CROP_PROP_RECT, rect));
  std::vector<float> out = Render(crop.Get(), 0, 0, 6, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      double coverX = std::max(0.0, std::min(x + 1.0, 4.5) - std::max(double(x), 1.0));
      double coverY = std::max(0.0, std::min(y + 1.0, 5.0) - std::max(double(y), 2.0));
      ASSERT_NEAR(0.8 * coverX * coverY, out[(y * 6 + x) * 4 + 3], 1e-6) << x << "," << y;
    }
}

// The crop's runs of whole coverage in vector lanes give the pixel-by-pixel crop's bits: soft and
// hard edges at fractions (a row scaled by 0.7f - 0.1f, which no float holds), whole pixels and a
// denormal beside 0, rectangles beyond the image and
// empty ones, odd widths, drawn windows wider than the image, adversarial values (NaN payloads,
// infinities, huge, denormal, signed zeros) at float precision so that nothing is clamped.
TEST_F(BuiltinsTest, CropRunsInLanesAreThePixelByPixelCropToTheBit) {
  const D2D1_RENDERING_CONTROLS floats{D2D1_BUFFER_PRECISION_32BPC_FLOAT, D2D1_SIZE_U{1024, 1024}};
  layer_.dc->SetRenderingControls(&floats);
  struct Case {
    UINT32 w, h;
    float rect[4];
    bool hard;
    LONG x, y;
    UINT32 drawW, drawH;
  };
  const float big = FLT_MAX;
  const Case cases[] = {
      {1, 1, {-big, -big, big, big}, false, 0, 0, 1, 1},
      {37, 5, {-big, -big, big, big}, false, -3, -1, 43, 8},
      {37, 5, {1.25f, 0.3f, 30.75f, 4.9f}, false, 0, 0, 37, 5},
      {37, 5, {1.25f, 0.5f, 30.75f, 4.5f}, true, -2, 0, 40, 5},
      {61, 3, {1e-45f, 0.0f, 59.0f, 3.0f}, false, 0, 0, 61, 3},
      {29, 2, {0.0f, 0.1f, 29.0f, 0.7f}, false, 0, 0, 29, 2},
      {61, 3, {-1e-45f, -1.0f, 2.5f, 2.0f}, true, 0, 0, 61, 3},
      {17, 4, {3.0f, 1.0f, 3.5f, 2.0f}, false, 0, 0, 17, 4},
      {17, 4, {5.5f, 0.0f, 5.5f, 4.0f}, false, 0, 0, 17, 4},
      {17, 4, {-40.0f, -2.0f, 90.0f, 9.0f}, false, -5, -5, 27, 14},
      {9, 3, {2.4f, 0.6f, 6.6f, 2.4f}, true, 0, 0, 9, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " rect " << c.rect[0] << "," << c.rect[1] << ","
                                    << c.rect[2] << "," << c.rect[3] << (c.hard ? " hard" : " soft"));
    Values values(c.w * 7 + c.h, true, 5);
    std::vector<float> px(size_t(c.w) * c.h * 4);
    for (float& v : px) v = float(values.Next());
    // Denormal floats too (the double list's smallest values become zeros as floats).
    for (size_t i = 5; i < px.size(); i += 13) px[i] = i % 2 ? 1e-40f : -2.5e-39f;
    ComPtr<ID2D1Bitmap1> source = Floats(c.w, c.h, px);
    ComPtr<ID2D1Effect> crop = Effect(CLSID_D2D1Crop);
    crop->SetInput(0, source.Get(), TRUE);
    ASSERT_EQ(S_OK, Set(crop.Get(), D2D1_CROP_PROP_RECT, c.rect));
    ASSERT_EQ(S_OK, Set(crop.Get(), D2D1_CROP_PROP_BORDER_MODE, UINT32(c.hard ? D2D1_BORDER_MODE_HARD : D2D1_BORDER_MODE_SOFT)));
    ExpectReferenceBits([] { return ScalarCropRows(); }, crop.Get(), c.x, c.y, c.drawW, c.drawH);
  }
}

TEST_F(BuiltinsTest, ArithmeticCompositeWeighsItsTwoInputs) {
  ComPtr<ID2D1Bitmap1> a = Floats(2, 2, std::vector<float>(16, 0.2f));
  ComPtr<ID2D1Bitmap1> b = Floats(2, 2, std::vector<float>(16, 0.6f));
  struct Row {
    float c[4];
    float expected;
  } rows[] = {
      {{0, -0.5f, 0.5f, 0.5f}, 0.7f},  // 0.5 + 0.5 (B - A)
      {{1, 0, 0, 0}, 0.12f},           // A B
      {{0, 1, 2, -1}, 0.4f},           // A + 2 B - 1
  };
  for (const Row& row : rows) {
    ComPtr<ID2D1Effect> composite = Effect(CLSID_D2D1ArithmeticComposite);
    composite->SetInput(0, a.Get(), TRUE);
    composite->SetInput(1, b.Get(), TRUE);
    ASSERT_EQ(S_OK, Set(composite.Get(), D2D1_ARITHMETICCOMPOSITE_PROP_COEFFICIENTS, row.c));
    for (float v : Render(composite.Get(), 0, 0, 2, 2)) EXPECT_NEAR(row.expected, v, 1e-6f);
  }
}

TEST_F(BuiltinsTest, LaplacianPyramidWithPassThroughLevelsRebuildsARamp) {
  ASSERT_EQ(S_OK, ProbeEffect::Register(layer_.factory.Get(), ProbeClsid(60), 1));
  const UINT32 W = 20, H = 12;
  const float w1 = std::ceil(W * 0.5f), h1 = std::ceil(H * 0.5f), w2 = std::ceil(W * 0.25f), h2 = std::ceil(H * 0.25f);
  std::vector<ComPtr<ID2D1Effect>> keep;
  std::vector<ComPtr<ProbeTransform>> levels;
  ProbeBehaviour b;
  b.initialize = [&](ID2D1EffectContext* ctx, ID2D1TransformGraph* g) -> HRESULT {
    ctx->LoadPixelShader(kCopyShader, kTag, sizeof kTag);
    auto scale = [&](float sx, float sy) {
      ComPtr<ID2D1Effect> e;
      ctx->CreateEffect(CLSID_D2D1Scale, e.GetAddressOf());
      const float f[2] = {sx, sy};
      e->SetValue(D2D1_SCALE_PROP_SCALE, D2D1_PROPERTY_TYPE_UNKNOWN, reinterpret_cast<const BYTE*>(f), 8);
      const UINT32 hard = D2D1_BORDER_MODE_HARD;
      e->SetValue(D2D1_SCALE_PROP_BORDER_MODE, D2D1_PROPERTY_TYPE_UNKNOWN, reinterpret_cast<const BYTE*>(&hard), 4);
      keep.push_back(e);
      ComPtr<ID2D1TransformNode> n;
      ctx->CreateTransformNodeFromEffect(e.Get(), n.GetAddressOf());
      g->AddNode(n.Get());
      return n;
    };
    auto composite = [&](float c1, float c2, float c3, float c4) {
      ComPtr<ID2D1Effect> e;
      ctx->CreateEffect(CLSID_D2D1ArithmeticComposite, e.GetAddressOf());
      const float c[4] = {c1, c2, c3, c4};
      e->SetValue(D2D1_ARITHMETICCOMPOSITE_PROP_COEFFICIENTS, D2D1_PROPERTY_TYPE_UNKNOWN,
                  reinterpret_cast<const BYTE*>(c), 16);
      keep.push_back(e);
      ComPtr<ID2D1TransformNode> n;
      ctx->CreateTransformNodeFromEffect(e.Get(), n.GetAddressOf());
      g->AddNode(n.Get());
      return n;
    };
    auto level = [&](const char* name) {
      ComPtr<ProbeTransform> t;
      t = d2d::Adopt(new ProbeTransform(name, 1, kCopyShader));
      levels.push_back(t);
      g->AddNode(t.Get());
      return ComPtr<ID2D1TransformNode>(t.Get());
    };
    auto A1 = scale(w1 / W, h1 / H);
    g->ConnectToEffectInput(0, A1.Get(), 0);
    auto A2 = scale(W / w1, H / h1);
    g->ConnectNode(A1.Get(), A2.Get(), 0);
    auto L0 = composite(0, -0.5f, 0.5f, 0.5f);
    g->ConnectNode(A2.Get(), L0.Get(), 0);
    g->ConnectToEffectInput(0, L0.Get(), 1);
    auto B1 = scale(w2 / w1, h2 / h1);
    g->ConnectNode(A1.Get(), B1.Get(), 0);
    auto B2 = scale(w1 / w2, h1 / h2);
    g->ConnectNode(B1.Get(), B2.Get(), 0);
    auto L1 = composite(0, -0.5f, 0.5f, 0.5f);
    g->ConnectNode(B2.Get(), L1.Get(), 0);
    g->ConnectNode(A1.Get(), L1.Get(), 1);
    auto D0 = level("D0");
    g->ConnectNode(B1.Get(), D0.Get(), 0);
    auto U1 = scale(w1 / w2, h1 / h2);
    g->ConnectNode(D0.Get(), U1.Get(), 0);
    auto R1 = composite(0, 1, 2, -1);
    g->ConnectNode(U1.Get(), R1.Get(), 0);
    g->ConnectNode(L1.Get(), R1.Get(), 1);
    auto D1 = level("D1");
    g->ConnectNode(R1.Get(), D1.Get(), 0);
    auto U0 = scale(W / w1, H / h1);
    g->ConnectNode(D1.Get(), U0.Get(), 0);
    auto R0 = composite(0, 1, 2, -1);
    g->ConnectNode(U0.Get(), R0.Get(), 0);
    g->ConnectNode(L0.Get(), R0.Get(), 1);
    auto D2 = level("D2");
    g->ConnectNode(R0.Get(), D2.Get(), 0);
    return g->SetOutputNode(D2.Get());
  };
  ProbeEffect::Next() = b;
  ComPtr<ID2D1Effect> pyramid;
  ASSERT_EQ(S_OK, layer_.dc->CreateEffect(ProbeClsid(60), pyramid.GetAddressOf()));
  std::vector<BYTE> ramp(W * H * 4);
  for (UINT32 y = 0; y < H; ++y)
    for (UINT32 x = 0; x < W; ++x) {
      BYTE v = BYTE(std::lround(255.0 * (x + y) / (W + H - 2)));
      BYTE* p = &ramp[(y * W + x) * 4];
      p[0] = p[1] = p[2] = v, p[3] = 255;
    }
  ComPtr<ID2D1Bitmap1> source =
      MakeBitmap(layer_.dc.Get(), W, H, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_NONE, ramp.data(), W * 4);
  pyramid->SetInput(0, source.Get(), TRUE);
  ComPtr<ID2D1Bitmap1> target = MakeBitmap(layer_.dc.Get(), W, H, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_TARGET);
  ComPtr<ID2D1Image> image;
  pyramid->GetOutput(image.GetAddressOf());
  layer_.dc->SetTarget(target.Get());
  layer_.dc->BeginDraw();
  layer_.dc->DrawImage(image.Get(), nullptr, nullptr, D2D1_INTERPOLATION_MODE_LINEAR, D2D1_COMPOSITE_MODE_SOURCE_COPY);
  ASSERT_EQ(S_OK, layer_.dc->EndDraw(nullptr, nullptr));
  std::vector<BYTE> out = ReadBack(layer_.dc.Get(), target.Get());
  for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(int(ramp[i]), int(out[i]), 1) << i;
}

}  // namespace
