// Brushes and fills of the device context against values worked out here: a rectangle's exact
// pixel coverage (per primitive) or its pixel centres (aliased) times a solid colour, composed
// source-over and quantised once, on 8-bit, 16-bit and alpha-only targets; an image brush copying
// a source rectangle, halved by its opacity, sampled between pixels and clamped at its edges, and
// painting an effect's output; FillOpacityMask's alpha sampled from a stretched mask; the errors
// each fill latches; the same pixels for one and for all threads; and the recorder's transcript of
// a layer style's graph and an image-brush fill.
#include "d2d/support/AdversarialValues.h"
#include "d2d/support/EffectFixture.h"
#include "d2d/support/PolygonArea.h"

#include "platform/d2d/DeviceContext.h"
#include "platform/d2d/draw/Brush.h"
#include "platform/d2d/Recorder.h"
#include "platform/d2d/draw/Fill.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace d2dtest;

namespace {

class FillTest : public EffectTest {
 protected:
  // A target of the format, cleared to clear (premultiplied from the straight colour).
  ComPtr<ID2D1Bitmap1> Target(UINT32 w, UINT32 h, DXGI_FORMAT format, const D2D1_COLOR_F& clear = {0, 0, 0, 0}) {
    ComPtr<ID2D1Bitmap1> t = MakeBitmap(layer_.dc.Get(), w, h, format, D2D1_BITMAP_OPTIONS_TARGET);
    layer_.dc->SetTarget(t.Get());
    layer_.dc->BeginDraw();
    layer_.dc->Clear(&clear);
    EXPECT_EQ(S_OK, layer_.dc->EndDraw(nullptr, nullptr));
    return t;
  }
  ComPtr<ID2D1SolidColorBrush> Solid(const D2D1_COLOR_F& c, float opacity = 1.0f) {
    ComPtr<ID2D1SolidColorBrush> b;
    const D2D1_BRUSH_PROPERTIES p{opacity, D2D1_MATRIX_3X2_F{1, 0, 0, 1, 0, 0}};
    EXPECT_EQ(S_OK, layer_.dc->CreateSolidColorBrush(&c, &p, b.GetAddressOf()));
    return b;
  }
  ComPtr<ID2D1ImageBrush> ImageBrushOf(ID2D1Image* image, const D2D1_RECT_F& source,
                                       D2D1_INTERPOLATION_MODE mode = D2D1_INTERPOLATION_MODE_LINEAR) {
    ComPtr<ID2D1ImageBrush> b;
    const D2D1_IMAGE_BRUSH_PROPERTIES p{source, D2D1_EXTEND_MODE_CLAMP, D2D1_EXTEND_MODE_CLAMP, mode};
    EXPECT_EQ(S_OK, layer_.dc->CreateImageBrush(image, &p, nullptr, b.GetAddressOf()));
    return b;
  }
  // Draws with draw() between BeginDraw and EndDraw on target; EndDraw's result.
  template <class Draw>
  HRESULT DrawOn(ID2D1Bitmap1* target, Draw draw) {
    layer_.dc->SetTarget(target);
    layer_.dc->BeginDraw();
    draw();
    return layer_.dc->EndDraw(nullptr, nullptr);
  }
};

// The byte a value in [0, 1] is stored as.
int Byte(double v) { return int(std::floor(std::min(1.0, std::max(0.0, v)) * 255 + 0.5)); }

// Premultiplied B, G, R, A bytes of w x h varied pixels.
std::vector<BYTE> VariedBytes(UINT32 w, UINT32 h) {
  std::vector<BYTE> px;
  for (UINT32 y = 0; y < h; ++y)
    for (UINT32 x = 0; x < w; ++x) {
      const BYTE a = BYTE(128 + (x * 7 + y * 3) % 128);
      px.insert(px.end(), {BYTE((x * 13 + y) % (a + 1)), BYTE((x + y * 11) % (a + 1)), BYTE((x * y) % (a + 1)), a});
    }
  return px;
}

// A premultiplied B8G8R8A8 bitmap of w x h VariedBytes.
ComPtr<ID2D1Bitmap1> VariedBitmapOn(ID2D1DeviceContext* dc, UINT32 w, UINT32 h) {
  const std::vector<BYTE> px = VariedBytes(w, h);
  return MakeBitmap(dc, w, h, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_NONE, px.data(), w * 4);
}

// An A8 mask of w x h bytes, the i-th (row by row) i x step mod 251.
ComPtr<ID2D1Bitmap1> StripedMaskOn(ID2D1DeviceContext* dc, UINT32 w, UINT32 h, size_t step) {
  std::vector<BYTE> mask(size_t(w) * h);
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = BYTE(i * step % 251);
  return MakeBitmap(dc, w, h, DXGI_FORMAT_A8_UNORM, D2D1_BITMAP_OPTIONS_NONE, mask.data(), w);
}

TEST_F(FillTest, ARectangleFromHalfPixelsCoversItsEndsByHalfOrItsCentresWhole) {
  const D2D1_COLOR_F background{0.2f, 0.4f, 0.6f, 1.0f}, colour{1.0f, 0.5f, 0.25f, 0.8f};
  for (bool aliased : {false, true}) {
    SCOPED_TRACE(aliased);
    ComPtr<ID2D1Bitmap1> t = Target(13, 2, DXGI_FORMAT_B8G8R8A8_UNORM, background);
    ComPtr<ID2D1SolidColorBrush> brush = Solid(colour);
    ASSERT_EQ(S_OK, DrawOn(t.Get(), [&] {
                layer_.dc->SetAntialiasMode(aliased ? D2D1_ANTIALIAS_MODE_ALIASED : D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
                const D2D1_RECT_F r{0.5f, 0.0f, 10.5f, 1.0f};
                layer_.dc->FillRectangle(&r, brush.Get());
              }));
    const std::vector<BYTE> out = ReadBack(layer_.dc.Get(), t.Get());
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 13; ++x) {
        double cover = 0;
        if (y == 0) cover = aliased ? (x < 10 ? 1 : 0) : (x == 0 || x == 10 ? 0.5 : (x < 10 ? 1 : 0));
        const double a = colour.a * cover;
        const double rgb[3] = {colour.r * a + background.r * (1 - a), colour.g * a + background.g * (1 - a),
                               colour.b * a + background.b * (1 - a)};
        const BYTE* p = &out[size_t(y * 13 + x) * 4];
        EXPECT_NEAR(Byte(rgb[2]), p[0], 1) << x << "," << y;
        EXPECT_NEAR(Byte(rgb[1]), p[1], 1) << x << "," << y;
        EXPECT_NEAR(Byte(rgb[0]), p[2], 1) << x << "," << y;
        EXPECT_EQ(255, p[3]);
      }
  }
}

TEST_F(FillTest, ATransformedRectangleCoversEachPixelByItsOverlapOnEveryTargetFormat) {
  const double a = 0.4;
  const D2D1_MATRIX_3X2_F m{
      float(std::cos(a)), float(std::sin(a)), float(-std::sin(a)), float(std::cos(a)), 7.25f, 1.5f};
  const D2D1_RECT_F r{0.5f, 0.25f, 9.75f, 6.5f};
  std::vector<Point> corners;
  for (int i = 0; i < 4; ++i) {
    const double x = i == 1 || i == 2 ? r.right : r.left, y = i >= 2 ? r.bottom : r.top;
    corners.push_back({x * m._11 + y * m._21 + m._31, x * m._12 + y * m._22 + m._32});
  }
  const D2D1_COLOR_F colour{0.25f, 0.75f, 1.0f, 1.0f};
  for (DXGI_FORMAT format : {DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM, DXGI_FORMAT_A8_UNORM}) {
    SCOPED_TRACE(format);
    ComPtr<ID2D1Bitmap1> t = Target(16, 14, format);
    ComPtr<ID2D1SolidColorBrush> brush = Solid(colour, 0.5f);
    ASSERT_EQ(S_OK, DrawOn(t.Get(), [&] {
                layer_.dc->SetTransform(&m);
                layer_.dc->FillRectangle(&r, brush.Get());
                const D2D1_MATRIX_3X2_F identity{1, 0, 0, 1, 0, 0};
                layer_.dc->SetTransform(&identity);
              }));
    const std::vector<BYTE> out = ReadBack(layer_.dc.Get(), t.Get());
    for (int y = 0; y < 14; ++y)
      for (int x = 0; x < 16; ++x) {
        const double alpha = 0.5 * OverlapOfConvex(corners, x, y);
        const double v[4] = {colour.r * alpha, colour.g * alpha, colour.b * alpha, alpha};
        if (format == DXGI_FORMAT_B8G8R8A8_UNORM) {
          const BYTE* p = &out[size_t(y * 16 + x) * 4];
          ASSERT_NEAR(Byte(v[2]), p[0], 1) << x << "," << y;
          ASSERT_NEAR(Byte(v[1]), p[1], 1) << x << "," << y;
          ASSERT_NEAR(Byte(v[0]), p[2], 1) << x << "," << y;
          ASSERT_NEAR(Byte(v[3]), p[3], 1) << x << "," << y;
        } else if (format == DXGI_FORMAT_A8_UNORM) {
          ASSERT_NEAR(Byte(v[3]), out[size_t(y * 16 + x)], 1) << x << "," << y;
        } else {
          uint16_t q[4];
          std::memcpy(q, &out[size_t(y * 16 + x) * 8], 8);
          for (int k = 0; k < 4; ++k) ASSERT_NEAR(std::floor(v[k] * 65535 + 0.5), q[k], 1) << x << "," << y;
        }
      }
  }
}

TEST_F(FillTest, AnImageBrushCopiesItsSourceRectangleAndItsOpacityHalvesIt) {
  const std::vector<BYTE> px = VariedBytes(128, 80);
  ComPtr<ID2D1Bitmap1> source =
      MakeBitmap(layer_.dc.Get(), 128, 80, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_NONE, px.data(), 128 * 4);
  for (float opacity : {1.0f, 0.5f}) {
    SCOPED_TRACE(opacity);
    ComPtr<ID2D1ImageBrush> brush = ImageBrushOf(source.Get(), D2D1_RECT_F{10, 20, 110, 70});
    brush->SetOpacity(opacity);
    ComPtr<ID2D1Bitmap1> t = Target(100, 50, DXGI_FORMAT_B8G8R8A8_UNORM);
    ASSERT_EQ(S_OK, DrawOn(t.Get(), [&] {
                const D2D1_RECT_F r{0, 0, 100, 50};
                layer_.dc->FillRectangle(&r, brush.Get());
              }));
    const std::vector<BYTE> out = ReadBack(layer_.dc.Get(), t.Get());
    for (int y = 0; y < 50; ++y)
      for (int x = 0; x < 100; ++x)
        for (int k = 0; k < 4; ++k) {
          const BYTE v = px[size_t((y + 20) * 128 + x + 10) * 4 + size_t(k)];
          if (opacity == 1.0f) {
            ASSERT_EQ(v, out[size_t(y * 100 + x) * 4 + size_t(k)]) << x << "," << y;
          } else {
            ASSERT_NEAR(v / 2.0, out[size_t(y * 100 + x) * 4 + size_t(k)], 0.5 + 1e-9) << x << "," << y;
          }
        }
  }
}

// An 8-bit bitmap whose pixel centres land on the target's is read row by row; the same pixels in
// a float bitmap go through the samplers: the fills must agree to the bit, edges repeated beyond
// the source rectangle and opacity included.
TEST_F(FillTest, AnImageBrushReadsAShiftedBitmapAsItsSamplersWould) {
  const std::vector<BYTE> bytes = VariedBytes(40, 30);
  std::vector<float> floats;
  for (size_t i = 0; i < bytes.size(); i += 4)
    floats.insert(floats.end(),
                  {bytes[i + 2] / 255.0f, bytes[i + 1] / 255.0f, bytes[i] / 255.0f, bytes[i + 3] / 255.0f});
  ComPtr<ID2D1Bitmap1> eight =
      MakeBitmap(layer_.dc.Get(), 40, 30, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_NONE, bytes.data(), 40 * 4);
  ComPtr<ID2D1Bitmap1> wide = Floats(40, 30, floats);
  for (D2D1_INTERPOLATION_MODE mode : {D2D1_INTERPOLATION_MODE_LINEAR, D2D1_INTERPOLATION_MODE_NEAREST_NEIGHBOR}) {
    std::vector<float> results[2];
    for (int k = 0; k < 2; ++k) {
      ComPtr<ID2D1ImageBrush> brush = ImageBrushOf(k ? wide.Get() : eight.Get(), D2D1_RECT_F{5, 4, 33, 27}, mode);
      brush->SetOpacity(0.75f);
      const D2D1_MATRIX_3X2_F shift{1, 0, 0, 1, -3, 2};
      brush->SetTransform(&shift);
      ComPtr<ID2D1Bitmap1> t = Target(48, 40, DXGI_FORMAT_R32G32B32A32_FLOAT);
      ASSERT_EQ(S_OK, DrawOn(t.Get(), [&] {
                  const D2D1_MATRIX_3X2_F world{1, 0, 0, 1, 6, -1};
                  layer_.dc->SetTransform(&world);
                  const D2D1_RECT_F r{-6, 1, 40, 40};
                  layer_.dc->FillRectangle(&r, brush.Get());
                  const D2D1_MATRIX_3X2_F identity{1, 0, 0, 1, 0, 0};
                  layer_.dc->SetTransform(&identity);
                }));
      results[k] = ReadFloats(layer_.dc.Get(), t.Get());
    }
    ASSERT_EQ(results[0].size(), results[1].size());
    for (size_t i = 0; i < results[0].size(); ++i)
      ASSERT_EQ(BitsOf(results[1][i]), BitsOf(results[0][i])) << "pixel " << i / 4 << " channel " << i % 4;
  }
}

TEST_F(FillTest, AnImageBrushSamplesBetweenPixelsAndRepeatsItsEdgesOutsideItsSource) {
  std::vector<float> px;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      const float v = float(x * 4 + y) / 32.0f;
      px.insert(px.end(), {v, v / 2, 0.25f, 1.0f});
    }
  ComPtr<ID2D1Bitmap1> source = Floats(6, 4, px);
  // The source rectangle (1, 1, 5, 3) moved by (0.5, 0.25) in brush space and then by the drawing
  // transform's (2, 3): target pixel centre (x + 0.5, y + 0.5) samples image point
  // (x - 1.5 + 1, y + 0.25 - 3.25 + 1), held to [1.5, 4.5] x [1.5, 2.5].
  ComPtr<ID2D1ImageBrush> brush = ImageBrushOf(source.Get(), D2D1_RECT_F{1, 1, 5, 3});
  const D2D1_MATRIX_3X2_F shift{1, 0, 0, 1, 0.5f, 0.25f}, world{1, 0, 0, 1, 2, 3};
  brush->SetTransform(&shift);
  ComPtr<ID2D1Bitmap1> t = Target(12, 10, DXGI_FORMAT_R32G32B32A32_FLOAT);
  ASSERT_EQ(S_OK, DrawOn(t.Get(), [&] {
              layer_.dc->SetTransform(&world);
              const D2D1_RECT_F r{-2, -3, 10, 7};
              layer_.dc->FillRectangle(&r, brush.Get());
              const D2D1_MATRIX_3X2_F identity{1, 0, 0, 1, 0, 0};
              layer_.dc->SetTransform(&identity);
            }));
  const std::vector<float> out = ReadFloats(layer_.dc.Get(), t.Get());
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) {
      const double u = std::min(4.5, std::max(1.5, x + 0.5 - 2.5 + 1)),
                   v = std::min(2.5, std::max(1.5, y + 0.5 - 3.25 + 1));
      const double fx = u - 0.5, fy = v - 0.5, x0 = std::floor(fx), y0 = std::floor(fy), tx = fx - x0, ty = fy - y0;
      for (int k = 0; k < 4; ++k) {
        auto at = [&](int i, int j) { return double(PixelAt(px, 6, i, j)[k]); };
        const int i = int(x0), j = int(y0);
        const double expected = (1 - tx) * (1 - ty) * at(i, j) + tx * (1 - ty) * at(i + 1, j) +
                                (1 - tx) * ty * at(i, j + 1) + tx * ty * at(i + 1, j + 1);
        ASSERT_NEAR(expected, PixelAt(out, 12, x, y)[k], 1e-5) << x << "," << y << "," << k;
      }
    }
}

TEST_F(FillTest, AnImageBrushOnAnEffectPaintsItsOutputRenderedOncePerFill) {
  const std::vector<float> px = VariedPixels(24, 16, 5);
  ComPtr<ID2D1Effect> blur = EffectOn(CLSID_D2D1DirectionalBlur, 24, 16, px);
  ASSERT_EQ(S_OK, Set(blur.Get(), 0, 1.5f));
  ASSERT_EQ(S_OK, Set(blur.Get(), 1, 20.0f));
  ComPtr<ID2D1Image> output;
  blur->GetOutput(output.GetAddressOf());
  // The effect drawn itself, from (-2, -1) of its plane.
  const std::vector<float> drawn = Render(output.Get(), -2, -1, 20, 14);
  ComPtr<ID2D1ImageBrush> brush = ImageBrushOf(output.Get(), D2D1_RECT_F{-2, -1, 30, 20});
  ComPtr<ID2D1Bitmap1> t = Target(20, 14, DXGI_FORMAT_R32G32B32A32_FLOAT);
  d2d::Recorder* recorder = d2d::RecorderOf(layer_.dc.Get());
  recorder->Start(false);
  ASSERT_EQ(S_OK, DrawOn(t.Get(), [&] {
              const D2D1_RECT_F r{0, 0, 20, 14};
              layer_.dc->FillRectangle(&r, brush.Get());
            }));
  const std::vector<std::string> transcript = recorder->Stop();
  EXPECT_EQ(1, std::count_if(transcript.begin(), transcript.end(),
                             [](const std::string& s) { return s.rfind("Run ", 0) == 0; }));
  EXPECT_EQ(drawn, ReadFloats(layer_.dc.Get(), t.Get()));
}

TEST_F(FillTest, AnOpacityMaskWeighsTheBrushByItsAlphaSampledLinearly) {
  // A uniform mask over its own size, and a ramp stretched from a part of the mask.
  const std::vector<BYTE> uniform(20 * 10, 128);
  std::vector<BYTE> ramp(8 * 4);
  for (int i = 0; i < 32; ++i) ramp[size_t(i)] = BYTE(i * 8);
  ComPtr<ID2D1Bitmap1> flat =
      MakeBitmap(layer_.dc.Get(), 20, 10, DXGI_FORMAT_A8_UNORM, D2D1_BITMAP_OPTIONS_NONE, uniform.data(), 20);
  ComPtr<ID2D1Bitmap1> ramped =
      MakeBitmap(layer_.dc.Get(), 8, 4, DXGI_FORMAT_A8_UNORM, D2D1_BITMAP_OPTIONS_NONE, ramp.data(), 8);
  const D2D1_COLOR_F red{1.0f, 0.0f, 0.0f, 1.0f};
  ComPtr<ID2D1SolidColorBrush> brush = Solid(red);
  ComPtr<ID2D1Bitmap1> t = Target(24, 16, DXGI_FORMAT_B8G8R8A8_UNORM);
  ASSERT_EQ(S_OK, DrawOn(t.Get(), [&] {
              layer_.dc->SetAntialiasMode(D2D1_ANTIALIAS_MODE_ALIASED);
              const D2D1_MATRIX_3X2_F at{1, 0, 0, 1, 2, 3};
              layer_.dc->SetTransform(&at);
              layer_.dc->FillOpacityMask(flat.Get(), brush.Get(), nullptr, nullptr);
              const D2D1_MATRIX_3X2_F identity{1, 0, 0, 1, 0, 0};
              layer_.dc->SetTransform(&identity);
            }));
  std::vector<BYTE> out = ReadBack(layer_.dc.Get(), t.Get());
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) {
      const bool in = x >= 2 && x < 22 && y >= 3 && y < 13;
      const int a = in ? Byte(128 / 255.0) : 0;
      ASSERT_EQ(a, out[size_t(y * 24 + x) * 4 + 2]) << x << "," << y;
      ASSERT_EQ(a, out[size_t(y * 24 + x) * 4 + 3]) << x << "," << y;
      ASSERT_EQ(0, out[size_t(y * 24 + x) * 4]);
    }
  // Destination (1, 2, 13.5, 10.5) from source (1, 0, 7, 4): target centre (x + 0.5, y + 0.5)
  // samples (1 + (x + 0.5 - 1) 6 / 12.5, (y + 0.5 - 2) 4 / 8.5), held to [1.5, 6.5] x [0.5, 3.5].
  t = Target(16, 12, DXGI_FORMAT_B8G8R8A8_UNORM);
  ASSERT_EQ(S_OK, DrawOn(t.Get(), [&] {
              layer_.dc->SetAntialiasMode(D2D1_ANTIALIAS_MODE_ALIASED);
              const D2D1_RECT_F dest{1, 2, 13.5f, 10.5f}, src{1, 0, 7, 4};
              layer_.dc->FillOpacityMask(ramped.Get(), brush.Get(), &dest, &src);
            }));
  out = ReadBack(layer_.dc.Get(), t.Get());
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool in = x + 0.5 >= 1 && x + 0.5 < 13.5 && y + 0.5 >= 2 && y + 0.5 < 10.5;
      double a = 0;
      if (in) {
        const double u = std::min(6.5, std::max(1.5, 1 + (x + 0.5 - 1) * 6 / 12.5));
        const double v = std::min(3.5, std::max(0.5, (y + 0.5 - 2) * 4 / 8.5));
        const double fx = u - 0.5, fy = v - 0.5, x0 = std::floor(fx), y0 = std::floor(fy), tx = fx - x0, ty = fy - y0;
        auto m = [&](int i, int j) {
          i = std::min(7, i), j = std::min(3, j);
          return ramp[size_t(j * 8 + i)] / 255.0;
        };
        const int i = int(x0), j = int(y0);
        a = (1 - tx) * (1 - ty) * m(i, j) + tx * (1 - ty) * m(i + 1, j) + (1 - tx) * ty * m(i, j + 1) +
            tx * ty * m(i + 1, j + 1);
      }
      ASSERT_NEAR(Byte(a), out[size_t(y * 16 + x) * 4 + 3], 1) << x << "," << y;
    }
}

TEST_F(FillTest, FillsLatchTheirErrors) {
  ComPtr<ID2D1Bitmap1> t = Target(8, 8, DXGI_FORMAT_B8G8R8A8_UNORM);
  ComPtr<ID2D1SolidColorBrush> brush = Solid(D2D1_COLOR_F{1, 1, 1, 1});
  const std::vector<BYTE> mask(64, 255);
  ComPtr<ID2D1Bitmap1> m =
      MakeBitmap(layer_.dc.Get(), 8, 8, DXGI_FORMAT_A8_UNORM, D2D1_BITMAP_OPTIONS_NONE, mask.data(), 8);
  const D2D1_RECT_F r{0, 0, 4, 4};
  // Per primitive, an opacity mask is the wrong state; nothing is drawn.
  EXPECT_EQ(D2DERR_WRONG_STATE,
            DrawOn(t.Get(), [&] { layer_.dc->FillOpacityMask(m.Get(), brush.Get(), nullptr, nullptr); }));
  EXPECT_EQ(std::vector<BYTE>(256, 0), ReadBack(layer_.dc.Get(), t.Get()));
  EXPECT_EQ(HRESULT(0x88990001), D2DERR_WRONG_STATE);
  EXPECT_EQ(E_INVALIDARG, DrawOn(t.Get(), [&] { layer_.dc->FillRectangle(&r, nullptr); }));
  EXPECT_EQ(E_INVALIDARG, DrawOn(t.Get(), [&] { layer_.dc->FillRectangle(nullptr, brush.Get()); }));
  ComPtr<ID2D1ImageBrush> wrapping = ImageBrushOf(m.Get(), D2D1_RECT_F{0, 0, 8, 8});
  wrapping->SetExtendModeX(D2D1_EXTEND_MODE_WRAP);
  EXPECT_EQ(E_NOTIMPL, DrawOn(t.Get(), [&] { layer_.dc->FillRectangle(&r, wrapping.Get()); }));
  ComPtr<ID2D1ImageBrush> cubic = ImageBrushOf(m.Get(), D2D1_RECT_F{0, 0, 8, 8}, D2D1_INTERPOLATION_MODE_CUBIC);
  EXPECT_EQ(E_NOTIMPL, DrawOn(t.Get(), [&] { layer_.dc->FillRectangle(&r, cubic.Get()); }));
  EXPECT_EQ(E_NOTIMPL, DrawOn(t.Get(), [&] {
              layer_.dc->SetPrimitiveBlend(D2D1_PRIMITIVE_BLEND_COPY);
              layer_.dc->FillRectangle(&r, brush.Get());
              layer_.dc->SetPrimitiveBlend(D2D1_PRIMITIVE_BLEND_SOURCE_OVER);
            }));
  // Outside BeginDraw and EndDraw a fill draws nothing.
  layer_.dc->SetTarget(t.Get());
  layer_.dc->FillRectangle(&r, brush.Get());
  EXPECT_EQ(std::vector<BYTE>(256, 0), ReadBack(layer_.dc.Get(), t.Get()));
  ComPtr<ID2D1SolidColorBrush> none;
  EXPECT_EQ(E_INVALIDARG, layer_.dc->CreateSolidColorBrush(nullptr, nullptr, none.GetAddressOf()));
  EXPECT_EQ(nullptr, none.Get());
  ComPtr<ID2D1ImageBrush> noProperties;
  EXPECT_EQ(E_INVALIDARG, layer_.dc->CreateImageBrush(m.Get(), nullptr, nullptr, noProperties.GetAddressOf()));
}

TEST_F(FillTest, FillsGiveTheSamePixelsOnOneThreadAndOnAll) {
  ComPtr<ID2D1Bitmap1> source = VariedBitmapOn(layer_.dc.Get(), 300, 200);
  ComPtr<ID2D1Bitmap1> m = StripedMaskOn(layer_.dc.Get(), 300, 200, 37);
  ComPtr<ID2D1ImageBrush> brush = ImageBrushOf(source.Get(), D2D1_RECT_F{3, 5, 290, 190});
  auto draw = [&] {
    ComPtr<ID2D1Bitmap1> t = Target(320, 240, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_COLOR_F{0.1f, 0.2f, 0.3f, 0.5f});
    EXPECT_EQ(S_OK, DrawOn(t.Get(), [&] {
                const D2D1_MATRIX_3X2_F turn{0.96f, 0.28f, -0.28f, 0.96f, 40.3f, -10.7f};
                layer_.dc->SetTransform(&turn);
                const D2D1_RECT_F r{0.5f, 1.5f, 270.25f, 190.75f};
                layer_.dc->FillRectangle(&r, brush.Get());
                layer_.dc->SetAntialiasMode(D2D1_ANTIALIAS_MODE_ALIASED);
                const D2D1_RECT_F dest{10, 20, 250.5f, 170.5f};
                layer_.dc->FillOpacityMask(m.Get(), brush.Get(), &dest, nullptr);
                layer_.dc->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
                const D2D1_MATRIX_3X2_F identity{1, 0, 0, 1, 0, 0};
                layer_.dc->SetTransform(&identity);
              }));
    return ReadBack(layer_.dc.Get(), t.Get());
  };
  const int all = omp_get_max_threads();
  omp_set_num_threads(1);
  const std::vector<BYTE> one = draw();
  omp_set_num_threads(all);
  EXPECT_EQ(one, draw());
}

// A closed polygon of n points round (cx, cy), its radius r at even points and r * inner at odd
// ones (a star; inner 1 is a regular polygon), turned by turn radians.
std::vector<d2d::CoverageRasteriser::Point> Star(double cx, double cy, double r, double inner, int n, double turn) {
  std::vector<d2d::CoverageRasteriser::Point> p;
  for (int i = 0; i < n; ++i) {
    const double a = turn + 6.283185307179586 * i / n, k = i % 2 ? r * inner : r;
    p.push_back({cx + k * std::cos(a), cy + k * std::sin(a)});
  }
  return p;
}

// Shapes filled together (the rows of all of them spread over the threads) give the bytes of
// the same shapes filled one after another, on one thread and on all: overlapping translucent
// shapes (where the order of composing shows), both fill rules, aliased, under a layer's clip,
// shapes partly or wholly off the target, an empty one, small sets below the spreading size and
// every target format.
TEST_F(FillTest, ShapesFilledTogetherGiveTheBytesOfOneFillAfterAnother) {
  using Contour = std::vector<d2d::CoverageRasteriser::Point>;
  const std::vector<std::vector<Contour>> big = {
      {Star(80.3, 70.6, 64, 0.45, 14, 0.1)},
      {Star(130.7, 90.2, 70, 1.0, 40, 0.0), Star(130.7, 90.2, 30, 1.0, 24, 0.3)},  // a ring
      {Star(190.1, 60.9, 75, 0.3, 10, 0.5)},
      {},
      {Star(250.5, 110.4, 80, 0.7, 18, 0.2)},
      {Star(330.0, -20.0, 60, 0.5, 12, 0.0)},  // partly above the target
      {Star(900.0, 50.0, 30, 1.0, 8, 0.0)},    // off the target
      {Star(150.25, 150.75, 100, 0.55, 22, 0.7)},
  };
  const std::vector<std::vector<Contour>> small = {
      {Star(20.5, 20.5, 9, 0.5, 10, 0.0)}, {Star(28.25, 22.0, 10, 1.0, 12, 0.0)}, {Star(40.0, 18.5, 8, 0.4, 6, 0.2)}};
  d2d::LayerClip clip;
  const d2d::CoverageRasteriser::Point turned[] = {{30.5, 10.25}, {350.75, 40.5}, {330.5, 190.25}, {10.25, 170.5}};
  ASSERT_TRUE(clip.shape.AddContour(turned, 4));
  const std::vector<d2d::LayerClip> clips = {clip};
  const struct {
    const std::vector<std::vector<Contour>>* shapes;
    D2D1_FILL_MODE rule;
    bool aliased, clipped;
    DXGI_FORMAT format;
  } cases[] = {
      {&big, D2D1_FILL_MODE_WINDING, false, false, DXGI_FORMAT_B8G8R8A8_UNORM},
      {&big, D2D1_FILL_MODE_ALTERNATE, false, false, DXGI_FORMAT_R8G8B8A8_UNORM},
      {&big, D2D1_FILL_MODE_WINDING, true, false, DXGI_FORMAT_B8G8R8A8_UNORM},
      {&big, D2D1_FILL_MODE_ALTERNATE, false, true, DXGI_FORMAT_B8G8R8A8_UNORM},
      {&big, D2D1_FILL_MODE_WINDING, false, false, DXGI_FORMAT_R16G16B16A16_UNORM},
      {&big, D2D1_FILL_MODE_WINDING, false, true, DXGI_FORMAT_R32G32B32A32_FLOAT},
      {&small, D2D1_FILL_MODE_WINDING, false, false, DXGI_FORMAT_B8G8R8A8_UNORM},
  };
  const int all = omp_get_max_threads();
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    SCOPED_TRACE(testing::Message() << "case " << k);
    const auto& c = cases[k];
    std::vector<d2d::CoverageRasteriser> shapes(c.shapes->size());
    for (size_t i = 0; i < shapes.size(); ++i)
      for (const Contour& contour : (*c.shapes)[i]) ASSERT_TRUE(shapes[i].AddContour(contour.data(), contour.size()));
    ComPtr<ID2D1SolidColorBrush> brush = Solid(D2D1_COLOR_F{0.9f, 0.35f, 0.6f, 0.55f}, 0.8f);
    d2d::DeviceState state;
    // On a target with a translucent background where the top rows hold bytes and the others none.
    enum How { kNone, kApart, kTogether };
    auto fill = [&](How how) {
      ComPtr<ID2D1Bitmap1> target = Target(360, 240, c.format);
      EXPECT_EQ(S_OK, DrawOn(target.Get(), [&] {
                  ComPtr<ID2D1SolidColorBrush> under = Solid(D2D1_COLOR_F{0.1f, 0.5f, 0.3f, 0.7f});
                  const D2D1_RECT_F band{0, 0, 360, 60.5f};
                  layer_.dc->FillRectangle(&band, under.Get());
                }));
      ComPtr<d2d::Bitmap> bitmap = d2d::LayerCast<d2d::Bitmap>(target.Get());
      d2d::FillTarget t;
      t.target = bitmap.Get();
      t.aliased = c.aliased;
      t.state = &state;
      t.clips = c.clipped ? &clips : nullptr;
      if (how == kTogether) {
        EXPECT_EQ(S_OK, d2d::FillShapes(t, shapes.data(), shapes.size(), c.rule, brush.Get()));
      } else if (how == kApart) {
        for (const d2d::CoverageRasteriser& shape : shapes) EXPECT_EQ(S_OK, d2d::FillShape(t, shape, c.rule, brush.Get()));
      }
      return ReadBack(layer_.dc.Get(), target.Get());
    };
    omp_set_num_threads(1);
    const std::vector<BYTE> one = fill(kTogether), apart = fill(kApart), background = fill(kNone);
    omp_set_num_threads(all);
    const std::vector<BYTE> many = fill(kTogether);
    ASSERT_EQ(apart.size(), one.size());
    size_t differing = 0;
    for (size_t i = 0; i < apart.size(); ++i) differing += apart[i] != one[i] || apart[i] != many[i];
    EXPECT_EQ(0u, differing);
    // The shapes cover much of the target.
    size_t drawn = 0;
    for (size_t i = 0; i < apart.size(); ++i) drawn += apart[i] != background[i];
    EXPECT_GT(drawn, c.shapes == &big ? 20000u : 400u);
  }
}

// An image brush on an effect whose pixels come from the same place of its inputs (saturation,
// then a crop) renders its image a band of the fill's rows at a time when the fill is taller than
// the tile area the context was given allows: turned and scaled, through a stretched mask, it
// paints the bytes of the image rendered once for the whole fill (a tile area larger than the
// target) at every band height, down to a row.
TEST_F(FillTest, AnImageBrushOnAPointEffectPaintsTheSameBytesBandByBand) {
  ComPtr<ID2D1Bitmap1> source = VariedBitmapOn(layer_.dc.Get(), 300, 200);
  ComPtr<ID2D1Bitmap1> m = StripedMaskOn(layer_.dc.Get(), 60, 40, 53);
  ComPtr<ID2D1Effect> saturation = Effect(CLSID_D2D1Saturation);
  saturation->SetInput(0, source.Get(), TRUE);
  ASSERT_EQ(S_OK, Set(saturation.Get(), D2D1_SATURATION_PROP_SATURATION, 0.3f));
  ComPtr<ID2D1Effect> crop = Effect(CLSID_D2D1Crop);
  ComPtr<ID2D1Image> saturated;
  saturation->GetOutput(saturated.GetAddressOf());
  crop->SetInput(0, saturated.Get(), TRUE);
  ASSERT_EQ(S_OK, Set(crop.Get(), D2D1_CROP_PROP_RECT, D2D1_VECTOR_4F{7.5f, 3.0f, 281.0f, 190.25f}));
  ComPtr<ID2D1Image> image;
  crop->GetOutput(image.GetAddressOf());
  ComPtr<ID2D1ImageBrush> brush = ImageBrushOf(image.Get(), D2D1_RECT_F{2, 1, 296, 198});
  brush->SetOpacity(0.8f);
  const D2D1_MATRIX_3X2_F turn{0.9f, 0.35f, -0.3f, 1.1f, 50.25f, -20.5f};
  const D2D1_MATRIX_3X2_F identity{1, 0, 0, 1, 0, 0};
  const auto draw = [&](UINT32 tile) {
    const D2D1_RENDERING_CONTROLS controls{D2D1_BUFFER_PRECISION_8BPC_UNORM, D2D1_SIZE_U{tile, tile}};
    layer_.dc->SetRenderingControls(&controls);
    ComPtr<ID2D1Bitmap1> t = Target(320, 260, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_COLOR_F{0.1f, 0.2f, 0.3f, 0.5f});
    EXPECT_EQ(S_OK, DrawOn(t.Get(), [&] {
                layer_.dc->SetTransform(&turn);
                const D2D1_RECT_F r{0.5f, 1.5f, 270.25f, 190.75f};
                layer_.dc->FillRectangle(&r, brush.Get());
                layer_.dc->SetAntialiasMode(D2D1_ANTIALIAS_MODE_ALIASED);
                const D2D1_RECT_F dest{10, 20, 250.5f, 170.5f}, src{3, 2, 55, 37};
                layer_.dc->FillOpacityMask(m.Get(), brush.Get(), &dest, &src);
                layer_.dc->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
                layer_.dc->SetTransform(&identity);
              }));
    return ReadBack(layer_.dc.Get(), t.Get());
  };
  const std::vector<BYTE> whole = draw(4096);
  for (UINT32 tile : {64u, 8u}) {
    SCOPED_TRACE(tile);
    // The fill's rows are banded at this tile area.
    const D2D1_RENDERING_CONTROLS controls{D2D1_BUFFER_PRECISION_8BPC_UNORM, D2D1_SIZE_U{tile, tile}};
    layer_.dc->SetRenderingControls(&controls);
    ComPtr<d2d::DeviceContext> dc = d2d::LayerCast<d2d::DeviceContext>(layer_.dc.Get());
    ASSERT_TRUE(dc != nullptr);
    d2d::BrushPaint paint;
    ASSERT_EQ(S_OK, paint.Prepare(brush.Get(), turn, D2D1_RECT_L{0, 0, 320, 260}, dc->State(), false));
    EXPECT_EQ(LONG(std::max<UINT32>(1, tile * tile / 320)), paint.BandRows());
    EXPECT_EQ(whole, draw(tile));
  }
  const D2D1_RENDERING_CONTROLS usual{D2D1_BUFFER_PRECISION_8BPC_UNORM, D2D1_SIZE_U{1024, 1024}};
  layer_.dc->SetRenderingControls(&usual);
}

// A drop shadow's graph (shadow of deviation 1, moved by (2, 2), the layer composed over it) as
// an image brush's image at half opacity, filled over an 8 x 8 target: the shadow reaches 3
// pixels, so its bounds are (-3, -3, 7, 7) and the graph's (-1, -1, 9, 9); the brush's source
// (-1, -1, 7, 7) puts image point (-0.5, -0.5) at the first pixel's centre, so the fill asks for
// (-1, -1, 8, 8), and the shadow is asked for what the moved shadow needs of it. In record-only
// mode the same transcript is written and the target stays as it was.
TEST_F(FillTest, TheTranscriptHoldsADropShadowGraphAndAnImageBrushFill) {
  const std::vector<float> px = VariedPixels(4, 4, 1);
  ComPtr<ID2D1Bitmap1> layer = Floats(4, 4, px);
  d2d::Recorder* recorder = d2d::RecorderOf(layer_.dc.Get());
  ComPtr<ID2D1Bitmap1> t = Target(8, 8, DXGI_FORMAT_B8G8R8A8_UNORM);
  const std::vector<std::string> expected = {
      "LoadPixelShader {8D1C3E52-6F0A-4B7E-A1D2-3B4C5D6E7F05} size=16 -> 0x00000000",
      "SetPixelShader info#1 {8D1C3E52-6F0A-4B7E-A1D2-3B4C5D6E7F05} -> 0x00000000",
      "SetDrawInfo graph#2 node#3 info#1 -> 0x00000000",
      "SetSingleTransformNode graph#2 node#3 -> 0x00000000",
      "Initialize effect#4 -> 0x00000000",
      "CreateEffect {C67EA361-1863-4E69-89DB-695D3E9A5B6B} effect#4 -> 0x00000000",
      "SetInput effect#4 0 image#5 -> 0x00000000",
      "SetValue effect#4 0 0000803f -> 0x00000000",
      "LoadPixelShader {8D1C3E52-6F0A-4B7E-A1D2-3B4C5D6E7F06} size=16 -> 0x00000000",
      "SetPixelShader info#6 {8D1C3E52-6F0A-4B7E-A1D2-3B4C5D6E7F06} -> 0x00000000",
      "SetDrawInfo graph#7 node#8 info#6 -> 0x00000000",
      "SetSingleTransformNode graph#7 node#8 -> 0x00000000",
      "Initialize effect#9 -> 0x00000000",
      "CreateEffect {6AA97485-6354-4CFC-908C-E4A74F62C96C} effect#9 -> 0x00000000",
      "SetInput effect#9 0 effect#4 -> 0x00000000",
      "SetValue effect#9 2 0000803f00000000000000000000803f0000004000000040 -> 0x00000000",
      "LoadPixelShader {8D1C3E52-6F0A-4B7E-A1D2-3B4C5D6E7F07} size=16 -> 0x00000000",
      "SetPixelShader info#10 {8D1C3E52-6F0A-4B7E-A1D2-3B4C5D6E7F07} -> 0x00000000",
      "SetDrawInfo graph#11 node#12 info#10 -> 0x00000000",
      "SetSingleTransformNode graph#11 node#12 -> 0x00000000",
      "Initialize effect#13 -> 0x00000000",
      "CreateEffect {48FC9F51-F6AC-48F1-8B58-3B28AC46F76D} effect#13 -> 0x00000000",
      "SetInput effect#13 0 effect#9 -> 0x00000000",
      "SetInput effect#13 1 image#5 -> 0x00000000",
      "CreateImageBrush brush#14 image effect#13 source=(-1,-1,7,7) extend=0,0 interpolation=1 -> 0x00000000",
      // Composite: source over (mode 0).
      "SetPixelShaderConstantBuffer info#10 00000000 -> 0x00000000",
      "PrepareForRender effect#13 0 -> 0x00000000",
      // The matrix (1, 0, 0, 1, 2, 2), linear (1), soft border (0).
      "SetPixelShaderConstantBuffer info#6 0000803f00000000000000000000803f00000040000000400100000000000000 -> "
      "0x00000000",
      "PrepareForRender effect#9 0 -> 0x00000000",
      // Deviation 1, colour (0, 0, 0, 1).
      "SetPixelShaderConstantBuffer info#1 0000803f0000000000000000000000000000803f -> 0x00000000",
      "PrepareForRender effect#4 0 -> 0x00000000",
      "Run info#1 {8D1C3E52-6F0A-4B7E-A1D2-3B4C5D6E7F05} (-3,-3,7,7)",
      "Run info#6 {8D1C3E52-6F0A-4B7E-A1D2-3B4C5D6E7F06} (-1,-1,8,8)",
      "Run info#10 {8D1C3E52-6F0A-4B7E-A1D2-3B4C5D6E7F07} (-1,-1,8,8)",
      "FillRectangle brush#14 image effect#13 source=(-1,-1,7,7) extend=0,0 interpolation=1 (0,0,8,8) antialias=0 "
      "opacity=0.5 brushTransform=[1,0,0,1,0,0] transform=[1,0,0,1,0,0] -> 0x00000000",
  };
  for (bool recordOnly : {false, true}) {
    SCOPED_TRACE(recordOnly);
    recorder->Start(recordOnly);
    ComPtr<ID2D1Effect> shadow = Effect(CLSID_D2D1Shadow);
    shadow->SetInput(0, layer.Get(), TRUE);
    ASSERT_EQ(S_OK, Set(shadow.Get(), D2D1_SHADOW_PROP_BLUR_STANDARD_DEVIATION, 1.0f));
    ComPtr<ID2D1Image> shadowOut, shiftOut, overOut;
    shadow->GetOutput(shadowOut.GetAddressOf());
    ComPtr<ID2D1Effect> shift = Effect(CLSID_D2D12DAffineTransform);
    shift->SetInput(0, shadowOut.Get(), TRUE);
    ASSERT_EQ(S_OK,
              Set(shift.Get(), D2D1_2DAFFINETRANSFORM_PROP_TRANSFORM_MATRIX, D2D1_MATRIX_3X2_F{1, 0, 0, 1, 2, 2}));
    shift->GetOutput(shiftOut.GetAddressOf());
    ComPtr<ID2D1Effect> over = Effect(CLSID_D2D1Composite);
    over->SetInput(0, shiftOut.Get(), TRUE);
    over->SetInput(1, layer.Get(), TRUE);
    over->GetOutput(overOut.GetAddressOf());
    ComPtr<ID2D1ImageBrush> brush = ImageBrushOf(overOut.Get(), D2D1_RECT_F{-1, -1, 7, 7});
    brush->SetOpacity(0.5f);
    const std::vector<BYTE> before = ReadBack(layer_.dc.Get(), t.Get());
    EXPECT_EQ(S_OK, DrawOn(t.Get(), [&] {
                const D2D1_RECT_F r{0, 0, 8, 8};
                layer_.dc->FillRectangle(&r, brush.Get());
              }));
    EXPECT_EQ(expected, recorder->Stop());
    if (recordOnly) {
      EXPECT_EQ(before, ReadBack(layer_.dc.Get(), t.Get()));
    } else {
      EXPECT_NE(before, ReadBack(layer_.dc.Get(), t.Get()));
    }
  }
}

// A stretched or shifted mask without rotation works each column's and each row's sampling out
// once; the fill holds the bits of sampling it pixel by pixel: masks of 8-bit alpha and of colour,
// destinations stretched, shrunk, at half pixels (as the layer passes draw them), from part of the
// mask, under whole and fractional translations and a scale, onto a float target.
TEST_F(FillTest, MaskColumnsAndRowsWorkedOutOnceGiveThePerPixelBits) {
  std::vector<BYTE> alpha(13 * 9), colour(13 * 9 * 4);
  for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = BYTE((i * 37 + 11) % 256);
  for (size_t i = 0; i < colour.size(); ++i) colour[i] = BYTE((i * 53 + 7) % 256);
  for (size_t i = 3; i < colour.size(); i += 4) colour[i] = std::max({colour[i], colour[i - 1], colour[i - 2], colour[i - 3]});
  const ComPtr<ID2D1Bitmap1> masks[] = {
      MakeBitmap(layer_.dc.Get(), 13, 9, DXGI_FORMAT_A8_UNORM, D2D1_BITMAP_OPTIONS_NONE, alpha.data(), 13),
      MakeBitmap(layer_.dc.Get(), 13, 9, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_NONE, colour.data(), 13 * 4)};
  ComPtr<ID2D1SolidColorBrush> brush = Solid(D2D1_COLOR_F{0.9f, 0.5f, 0.25f, 0.8f});
  const struct {
    D2D1_RECT_F dest, src;
    D2D1_MATRIX_3X2_F world;
  } cases[] = {
      {{0, 0, 13.5f, 9.5f}, {0, 0, 13, 9}, {1, 0, 0, 1, 0, 0}},
      {{1, 2, 27.5f, 19}, {0, 0, 13, 9}, {1, 0, 0, 1, 0, 0}},
      {{0, 0, 6.25f, 4}, {2, 1, 11, 8}, {1, 0, 0, 1, 3, 1}},
      {{0.5f, 0.25f, 20, 14}, {1, 0, 12.5f, 9}, {1, 0, 0, 1, 1.75f, 2.5f}},
      {{0, 0, 10, 7}, {0, 0, 13, 9}, {1.5f, 0, 0, 2, 0.5f, 0}},
  };
  for (size_t m = 0; m < 2; ++m)
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
      SCOPED_TRACE(testing::Message() << "mask " << m << ", case " << k);
      std::vector<float> drawn[2];
      for (const bool perPixel : {true, false}) {
        d2d::SetPerPixelMaskSamplingForTesting(perPixel);
        ComPtr<ID2D1Bitmap1> t = Target(32, 24, DXGI_FORMAT_R32G32B32A32_FLOAT);
        ASSERT_EQ(S_OK, DrawOn(t.Get(), [&] {
                    layer_.dc->SetAntialiasMode(D2D1_ANTIALIAS_MODE_ALIASED);
                    layer_.dc->SetTransform(&cases[k].world);
                    layer_.dc->FillOpacityMask(masks[m].Get(), brush.Get(), &cases[k].dest, &cases[k].src);
                    const D2D1_MATRIX_3X2_F identity{1, 0, 0, 1, 0, 0};
                    layer_.dc->SetTransform(&identity);
                  }));
        drawn[perPixel ? 0 : 1] = ReadFloats(layer_.dc.Get(), t.Get());
      }
      d2d::SetPerPixelMaskSamplingForTesting(false);
      ASSERT_EQ(drawn[0].size(), drawn[1].size());
      size_t partial = 0;
      for (size_t i = 0; i < drawn[0].size(); ++i) {
        ASSERT_EQ(0, std::memcmp(&drawn[0][i], &drawn[1][i], sizeof(float))) << "pixel " << i / 4 << ", channel " << i % 4;
        partial += drawn[0][i] > 0;
      }
      EXPECT_GT(partial, 40u);
    }
}

// An 8-bit bitmap read row by row onto target rows of its format that hold no bytes yet is
// written byte by byte; the fill must give the bytes of composing it in floats: opacities, edges of
// fractional coverage, a whole-pixel shift, a mask, rows already drawn (those stay in floats), source
// rows that hold no bytes, and a stretch beyond the source rectangle (its repeated edge pixels keep
// it in floats).
TEST_F(FillTest, ABitmapOntoEmptyRowsWrittenAsBytesGivesTheFloatBytes) {
  const UINT32 w = 40, h = 24, sw = 48, sh = 30;
  const std::vector<BYTE> px = VariedBytes(sw, sh);
  std::vector<BYTE> alpha(13 * 9);
  for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = BYTE((i * 41 + 3) % 256);
  const ComPtr<ID2D1Bitmap1> mask =
      MakeBitmap(layer_.dc.Get(), 13, 9, DXGI_FORMAT_A8_UNORM, D2D1_BITMAP_OPTIONS_NONE, alpha.data(), 13);
  enum Source { kHeld, kPartlyEmpty };
  const struct {
    DXGI_FORMAT format;
    float opacity;
    D2D1_RECT_F rect, source;
    D2D1_MATRIX_3X2_F world;
    bool masked, predrawn;
    Source from;
    bool bytes;  // whether some rows go the byte road
  } cases[] = {
      {DXGI_FORMAT_B8G8R8A8_UNORM, 1.0f, {0, 0, 40, 24}, {0, 0, 40, 24}, {1, 0, 0, 1, 0, 0}, false, false, kHeld, true},
      {DXGI_FORMAT_B8G8R8A8_UNORM, 0.6f, {1.25f, 0.5f, 30.75f, 19.5f}, {0, 0, 48, 30}, {1, 0, 0, 1, 3, 2}, false, false,
       kHeld, true},
      {DXGI_FORMAT_R8G8B8A8_UNORM, 0.35f, {0, 0, 40, 24}, {2, 1, 45, 29}, {1, 0, 0, 1, 0, 0}, false, false, kHeld, true},
      {DXGI_FORMAT_R8G8B8A8_UNORM, 0.35f, {-4, -2, 44, 26}, {5, 4, 33, 27}, {1, 0, 0, 1, 0, 0}, false, false, kHeld,
       false},
      {DXGI_FORMAT_B8G8R8A8_UNORM, 0.75f, {0, 0, 40.5f, 24.5f}, {0, 0, 40, 24}, {1, 0, 0, 1, 0, 0}, true, false, kHeld,
       true},
      {DXGI_FORMAT_B8G8R8A8_UNORM, 0.6f, {0, 0, 40, 24}, {0, 0, 40, 24}, {1, 0, 0, 1, 0, 0}, false, true, kHeld, true},
      {DXGI_FORMAT_B8G8R8A8_UNORM, 0.6f, {0.5f, 0, 39.5f, 24}, {0, 0, 40, 24}, {1, 0, 0, 1, 0, 0}, false, false,
       kPartlyEmpty, true},
  };
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    SCOPED_TRACE(testing::Message() << "case " << k);
    const auto& c = cases[k];
    ComPtr<ID2D1Bitmap1> source;
    if (c.from == kHeld) {
      source = MakeBitmap(layer_.dc.Get(), sw, sh, c.format, D2D1_BITMAP_OPTIONS_NONE, px.data(), sw * 4);
    } else {
      // Rows 8 to 15 drawn, the others never written.
      source = Target(sw, sh, c.format);
      ComPtr<ID2D1Bitmap1> rows = MakeBitmap(layer_.dc.Get(), sw, sh, c.format, D2D1_BITMAP_OPTIONS_NONE, px.data(), sw * 4);
      ComPtr<ID2D1ImageBrush> copy = ImageBrushOf(rows.Get(), D2D1_RECT_F{0, 0, float(sw), float(sh)});
      ASSERT_EQ(S_OK, DrawOn(source.Get(), [&] {
                  const D2D1_RECT_F band{0, 8, float(sw), 16};
                  layer_.dc->FillRectangle(&band, copy.Get());
                }));
    }
    std::vector<BYTE> drawn[2];
    uint64_t byteRows[2] = {0, 0};
    for (const bool floatsOnly : {true, false}) {
      d2d::SetFloatFillsOnlyForTesting(floatsOnly);
      ComPtr<ID2D1Bitmap1> t = Target(w, h, c.format);
      ComPtr<ID2D1ImageBrush> brush = ImageBrushOf(source.Get(), c.source);
      brush->SetOpacity(c.opacity);
      const uint64_t before = d2d::ByteFillRowsForTesting();
      ASSERT_EQ(S_OK, DrawOn(t.Get(), [&] {
                  if (c.predrawn) {
                    ComPtr<ID2D1SolidColorBrush> solid = Solid(D2D1_COLOR_F{0.25f, 0.5f, 1.0f, 0.5f});
                    const D2D1_RECT_F top{0, 0, float(w), 6};
                    layer_.dc->FillRectangle(&top, solid.Get());
                  }
                  layer_.dc->SetTransform(&c.world);
                  if (c.masked) {
                    layer_.dc->SetAntialiasMode(D2D1_ANTIALIAS_MODE_ALIASED);
                    const D2D1_RECT_F whole{0, 0, 13, 9};
                    layer_.dc->FillOpacityMask(mask.Get(), brush.Get(), &c.rect, &whole);
                    layer_.dc->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
                  } else {
                    layer_.dc->FillRectangle(&c.rect, brush.Get());
                  }
                  const D2D1_MATRIX_3X2_F identity{1, 0, 0, 1, 0, 0};
                  layer_.dc->SetTransform(&identity);
                }));
      byteRows[floatsOnly ? 0 : 1] = d2d::ByteFillRowsForTesting() - before;
      drawn[floatsOnly ? 0 : 1] = ReadBack(layer_.dc.Get(), t.Get());
    }
    d2d::SetFloatFillsOnlyForTesting(false);
    EXPECT_EQ(0u, byteRows[0]);
    EXPECT_EQ(c.bytes, byteRows[1] > 0) << byteRows[1];
    ASSERT_EQ(drawn[0].size(), drawn[1].size());
    size_t partial = 0;
    for (size_t i = 0; i < drawn[0].size(); ++i) {
      ASSERT_EQ(int(drawn[0][i]), int(drawn[1][i])) << "pixel " << i / 4 << ", byte " << i % 4;
      partial += drawn[1][i] != 0 && drawn[1][i] != 255;
    }
    EXPECT_GT(partial, 100u);
    if (k == 0) {
      // Opacity 1 over whole pixels: the source's bytes.
      for (UINT32 y = 0; y < h; ++y)
        for (UINT32 x = 0; x < w; ++x)
          for (int b = 0; b < 4; ++b)
            ASSERT_EQ(int(px[(size_t(y) * sw + x) * 4 + size_t(b)]), int(drawn[1][(size_t(y) * w + x) * 4 + size_t(b)]))
                << x << "," << y;
    }
  }
}

}  // namespace
