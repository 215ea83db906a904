// Geometry fills and strokes, glyph runs and layers on the device context: covered areas against
// areas worked out here, a glyph run's coverage against DirectWrite's own rasterisation of the
// same run, layers clipping what is drawn inside them, the errors each call latches and the
// recorder's lines.
#include "d2d/support/GlyphSupport.h"
#include "d2d/support/LayerFixture.h"

#include "platform/d2d/DeviceContext.h"
#include "platform/d2d/Recorder.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

using namespace d2dtest;

namespace {

constexpr HRESULT kWrongState = HRESULT(D2DERR_WRONG_STATE);

// Tests draw opaque white on a cleared, transparent target, so a pixel's alpha is the share of it
// that was covered and the sum of the alphas is the area drawn, in pixels. GoogleTest builds a new
// fixture for each test, so one test's context, brush and latched errors never reach the next.
class GeometryFillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so the tests can use the context and
    // the brush without checking them again.
    std::string error;
    ASSERT_TRUE(MakeLayer(layer_, error)) << error;
    const D2D1_COLOR_F white{1, 1, 1, 1};
    ASSERT_EQ(S_OK, layer_.dc->CreateSolidColorBrush(&white, nullptr, white_.GetAddressOf()));
  }
  // Builds a closed geometry from what write() sends to the sink. The callback must end each
  // figure it begins, because Close comes straight after it and fails on a figure left open. The
  // checks are EXPECT because ASSERT can't be used in a function that returns a value.
  ComPtr<ID2D1PathGeometry> Path(const std::function<void(ID2D1GeometrySink*)>& write) {
    ComPtr<ID2D1PathGeometry> g;
    EXPECT_EQ(S_OK, layer_.factory->CreatePathGeometry(g.GetAddressOf()));
    ComPtr<ID2D1GeometrySink> sink;
    EXPECT_EQ(S_OK, g->Open(sink.GetAddressOf()));
    write(sink.Get());
    EXPECT_EQ(S_OK, sink->Close());
    return g;
  }
  // A transparent w x h target drawn on by draw(); EndDraw's result in hr; the alpha of each
  // pixel in [0, 1].
  std::vector<double> Draw(UINT32 w, UINT32 h, const std::function<void()>& draw, HRESULT* hr = nullptr) {
    // Each call gets a bitmap of its own, so the alphas come from this draw() alone.
    ComPtr<ID2D1Bitmap1> t = MakeBitmap(layer_.dc.Get(), w, h, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_TARGET);
    layer_.dc->SetTarget(t.Get());
    layer_.dc->BeginDraw();
    const D2D1_COLOR_F clear{0, 0, 0, 0};
    layer_.dc->Clear(&clear);
    // Draw sets no transform itself: a callback that needs a particular one has to set it.
    draw();
    // The drawing calls return nothing; the error they latch comes out here. A caller that passes
    // hr takes over the check, otherwise a failure is reported at once.
    const HRESULT result = layer_.dc->EndDraw(nullptr, nullptr);
    if (hr) *hr = result;
    else EXPECT_EQ(S_OK, result);
    layer_.dc->SetTarget(nullptr);
    const std::vector<BYTE> bytes = ReadBack(layer_.dc.Get(), t.Get());
    std::vector<double> alpha(size_t(w) * h);
    // Alpha is the last of the four bytes of a B8G8R8A8 pixel. The index takes the rows to follow
    // one another without padding: in a target 40 wide, pixel (0, 1) is i = 40, its alpha at byte
    // 163.
    for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = bytes[4 * i + 3] / 255.0;
    return alpha;
  }
  static double Sum(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return s;
  }
  // Three lines are enough, as ending the figure closed adds the fourth side back to (x, y). The
  // begin flag decides whether the figure counts in a fill.
  ComPtr<ID2D1PathGeometry> Square(float x, float y, float side, D2D1_FIGURE_BEGIN begin = D2D1_FIGURE_BEGIN_FILLED) {
    return Path([=](ID2D1GeometrySink* s) {
      s->BeginFigure({x, y}, begin);
      const D2D1_POINT_2F p[] = {{x + side, y}, {x + side, y + side}, {x, y + side}};
      s->AddLines(p, 3);
      s->EndFigure(D2D1_FIGURE_END_CLOSED);
    });
  }

  Layer layer_;
  ComPtr<ID2D1SolidColorBrush> white_;
};

}  // namespace

TEST_F(GeometryFillTest, AStrokedSquareOfWidthTwoCoversEightySquarePixels) {
  // The stroke lies half inside and half outside the 10 x 10 outline: 12 x 12 less 8 x 8 is 80.
  // That needs mitred corners, the default without a stroke style; round ones would lose about
  // 0.86, more than the tolerance. The fractional position puts the edges inside pixels, so
  // partial coverage is tested too.
  ComPtr<ID2D1PathGeometry> square = Square(10.3f, 10.6f, 10.0f);
  // The second matrix is a quarter turn taking (x, y) to (40 - y, x). The outline then spans 19.4
  // to 29.4 across and 10.3 to 20.3 down, still wholly on the target.
  for (const D2D1_MATRIX_3X2_F& m : {D2D1_MATRIX_3X2_F{1, 0, 0, 1, 0, 0}, D2D1_MATRIX_3X2_F{0, 1, -1, 0, 40, 0}}) {
    const std::vector<double> alpha = Draw(40, 40, [&] {
      layer_.dc->SetTransform(&m);
      layer_.dc->DrawGeometry(square.Get(), white_.Get(), 2.0f, nullptr);
    });
    EXPECT_NEAR(Sum(alpha), 80.0, 0.5);
  }
  // Scaled by 2 the stroke is scaled too: outer 24 x 24 less inner 16 x 16.
  const D2D1_MATRIX_3X2_F twice{2, 0, 0, 2, -15, -15};
  // The shift by -15 keeps the doubled shape on the target: the outline's left edge goes from 10.3
  // to 5.6 and its right edge from 20.3 to 25.6, with 2 more pixels of stroke outside each.
  const std::vector<double> scaled = Draw(40, 40, [&] {
    layer_.dc->SetTransform(&twice);
    layer_.dc->DrawGeometry(square.Get(), white_.Get(), 2.0f, nullptr);
  });
  EXPECT_NEAR(Sum(scaled), 24.0 * 24.0 - 16.0 * 16.0, 0.5);
}

TEST_F(GeometryFillTest, AFilledQuarterDiscCoversTheCurvesArea) {
  // The area under a cubic quarter circle of radius 30 about (2, 2), by Green's theorem along
  // the cubic and the two radii.
  const double k = 0.5522847498 * 30;
  // The cubic's four control points, the same ones that are given to the sink below.
  const double c[4][2] = {{32, 2}, {32, 2 + k}, {2 + k, 32}, {2, 32}};
  double area = 0;
  const int steps = 100000;
  for (int i = 0; i < steps; ++i) {
    auto at = [&](double t, int axis) {
      const double s = 1 - t;
      return s * s * s * c[0][axis] + 3 * s * s * t * c[1][axis] + 3 * s * t * t * c[2][axis] + t * t * t * c[3][axis];
    };
    const double t0 = double(i) / steps, t1 = double(i + 1) / steps;
    // Cross product of two neighbouring points taken from the corner (2, 2), which is twice the
    // area of the thin triangle they make with it. Both radii run through that corner, so they add
    // nothing and the sum needs the curve alone.
    area += (at(t0, 0) - 2) * (at(t1, 1) - 2) - (at(t1, 0) - 2) * (at(t0, 1) - 2);
  }
  // Halving turns the doubled triangles into area; fabs makes the result independent of the
  // direction in which the curve is walked.
  area = std::fabs(area) / 2;
  ComPtr<ID2D1PathGeometry> disc = Path([&](ID2D1GeometrySink* s) {
    s->BeginFigure({2, 2}, D2D1_FIGURE_BEGIN_FILLED);
    s->AddLine({32, 2});
    const D2D1_BEZIER_SEGMENT b{{32, float(2 + k)}, {float(2 + k), 32}, {2, 32}};
    s->AddBezier(&b);
    s->EndFigure(D2D1_FIGURE_END_CLOSED);
  });
  const std::vector<double> alpha = Draw(36, 36, [&] { layer_.dc->FillGeometry(disc.Get(), white_.Get(), nullptr); });
  // The polygon drawn lies inside the curve, within a tenth of a pixel of it: it loses at most
  // two thirds of that times the arc's length (47.1).
  EXPECT_LE(Sum(alpha), area + 0.05);
  // The lower bound allows about 3.15 for the flattening, plus 0.05 for alphas rounded to 8 bits.
  // The upper bound has the rounding allowance alone.
  EXPECT_GE(Sum(alpha), area - 2.0 / 3.0 * 0.1 * 47.2 - 0.05);
}

TEST_F(GeometryFillTest, FillRulesAndHollowFigures) {
  // Two overlapping squares run the same way: the overlap is filled by the non-zero rule only.
  auto twoSquares = [&](D2D1_FILL_MODE mode, D2D1_FIGURE_BEGIN second) {
    return Path([=](ID2D1GeometrySink* s) {
      // Direct2D wants the fill mode set before the first figure begins.
      s->SetFillMode(mode);
      for (int k = 0; k < 2; ++k) {
        const float o = 2.0f + 4.0f * float(k);
        s->BeginFigure({o, o}, k == 1 ? second : D2D1_FIGURE_BEGIN_FILLED);
        const D2D1_POINT_2F p[] = {{o + 8, o}, {o + 8, o + 8}, {o, o + 8}};
        s->AddLines(p, 3);
        s->EndFigure(D2D1_FIGURE_END_CLOSED);
      }
    });
  };
  struct Case {
    D2D1_FILL_MODE mode;
    D2D1_FIGURE_BEGIN second;
    double area;
  };
  // The squares span 2 to 10 and 6 to 14 on both axes, so they share 4 x 4 = 16 pixels. Winding
  // counts the overlap once (112), alternate drops it from both squares (96), and a hollow second
  // square leaves the first alone (64).
  for (const Case& c : {Case{D2D1_FILL_MODE_WINDING, D2D1_FIGURE_BEGIN_FILLED, 64 + 64 - 16},
                        Case{D2D1_FILL_MODE_ALTERNATE, D2D1_FIGURE_BEGIN_FILLED, 64 + 64 - 32},
                        Case{D2D1_FILL_MODE_WINDING, D2D1_FIGURE_BEGIN_HOLLOW, 64}}) {
    ComPtr<ID2D1PathGeometry> g = twoSquares(c.mode, c.second);
    // All edges lie on whole pixels, so each pixel is either full or empty and the tolerance can
    // be tiny.
    EXPECT_NEAR(Sum(Draw(20, 20, [&] { layer_.dc->FillGeometry(g.Get(), white_.Get(), nullptr); })), c.area, 1e-6);
  }
}

TEST_F(GeometryFillTest, AGlyphRunCoversWhatDirectWriteRasterisesForIt) {
  TestGlyphRun glyphs;
  std::string error;
  ASSERT_TRUE(MakeGlyphRun(L"Arial", L"Hamburgefonstiv", 48.0f, glyphs, error)) << error;
  // Whole-pixel advances: the oracle places each glyph at a whole pixel.
  for (FLOAT& advance : glyphs.advances) advance = std::round(advance);
  const float originX = 6.0f, originY = 52.0f;
  const UINT32 w = 400, h = 70;
  const std::vector<double> ours = Draw(w, h, [&] {
    layer_.dc->DrawGlyphRun({originX, originY}, &glyphs.run, white_.Get(), DWRITE_MEASURING_MODE_NATURAL);
  });
  AnalysisCoverage oracle;
  ASSERT_TRUE(AnalyseGlyphRun(glyphs, originX, originY, nullptr, DWRITE_RENDERING_MODE_NATURAL, oracle));
  double difference = 0, inkOurs = 0, inkOracle = 0;
  size_t counted = 0;
  for (UINT32 y = 0; y < h; ++y)
    for (UINT32 x = 0; x < w; ++x) {
      double theirs = 0;
      // The oracle's alphas cover just its own bounds, row by row, so a pixel outside them counts
      // as zero. The casts keep the comparison signed: against an unsigned x, a left bound of -1
      // would turn into a huge number and exclude the whole row.
      if (LONG(x) >= oracle.bounds.left && LONG(x) < oracle.bounds.right && LONG(y) >= oracle.bounds.top &&
          LONG(y) < oracle.bounds.bottom)
        theirs = oracle.alpha[size_t(y - oracle.bounds.top) * size_t(oracle.bounds.right - oracle.bounds.left) +
                              size_t(x - oracle.bounds.left)] /
                 255.0;
      const double mine = ours[size_t(y) * w + x];
      inkOurs += mine, inkOracle += theirs;
      // Pixels blank in both images are left out, since the large empty background would otherwise
      // pull the mean difference towards zero.
      if (mine > 0 || theirs > 0) {
        difference += std::fabs(mine - theirs);
        ++counted;
      }
    }
  // Makes sure that there is ink to compare; with none on either side the mean below would be 0 /
  // 0.
  ASSERT_GT(inkOracle, 1000.0);
  EXPECT_LT(difference / double(counted), 0.08);
  // Complements the mean difference: a slight but steady excess or lack of weight passes per
  // pixel, yet shows in the total.
  EXPECT_NEAR(inkOurs, inkOracle, 0.04 * inkOracle);
}

// A run's glyphs, filled together, give the bytes of each glyph drawn as a run of its own at its
// place, on one thread and on all: large glyphs pushed into one another (where the order in which
// they are composed shows), translucent, under a turned and stretched transform.
TEST_F(GeometryFillTest, AGlyphRunGivesTheBytesOfItsGlyphsDrawnOneByOne) {
  TestGlyphRun glyphs;
  std::string error;
  ASSERT_TRUE(MakeGlyphRun(L"Arial", L"WAVY Hamburgefonstiv", 96.0f, glyphs, error)) << error;
  // Shorter advances push neighbouring glyphs into one another, and the translucent brush makes
  // each overlap visible in the bytes.
  for (FLOAT& advance : glyphs.advances) advance *= 0.7f;
  const D2D1_COLOR_F colour{0.8f, 0.3f, 0.55f, 0.6f};
  ComPtr<ID2D1SolidColorBrush> brush;
  ASSERT_EQ(S_OK, layer_.dc->CreateSolidColorBrush(&colour, nullptr, brush.GetAddressOf()));
  const D2D1_MATRIX_3X2_F world{1.1f, 0.12f, -0.2f, 0.95f, 14.5f, 3.25f};
  const D2D1_POINT_2F origin{8.5f, 110.25f};
  auto draw = [&](bool oneByOne) {
    ComPtr<ID2D1Bitmap1> t = MakeBitmap(layer_.dc.Get(), 1000, 200, DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_BITMAP_OPTIONS_TARGET);
    layer_.dc->SetTarget(t.Get());
    layer_.dc->BeginDraw();
    const D2D1_COLOR_F clear{0.2f, 0.1f, 0.4f, 0.5f};
    layer_.dc->Clear(&clear);
    layer_.dc->SetTransform(&world);
    if (oneByOne) {
      // The run's own place for each glyph: the origin moved by the advances before it, summed
      // in floats as the run sums them.
      float x = 0;
      for (UINT32 i = 0; i < glyphs.run.glyphCount; ++i) {
        // A shallow copy: the font face, size and other settings stay those of the run, while the
        // count and the index and advance pointers are narrowed to glyph i.
        DWRITE_GLYPH_RUN one = glyphs.run;
        one.glyphCount = 1;
        one.glyphIndices = glyphs.indices.data() + i;
        one.glyphAdvances = glyphs.advances.data() + i;
        layer_.dc->DrawGlyphRun({origin.x + x, origin.y}, &one, brush.Get(), DWRITE_MEASURING_MODE_NATURAL);
        x += glyphs.advances[i];
      }
    } else {
      layer_.dc->DrawGlyphRun(origin, &glyphs.run, brush.Get(), DWRITE_MEASURING_MODE_NATURAL);
    }
    const D2D1_MATRIX_3X2_F identity{1, 0, 0, 1, 0, 0};
    layer_.dc->SetTransform(&identity);
    EXPECT_EQ(S_OK, layer_.dc->EndDraw(nullptr, nullptr));
    layer_.dc->SetTarget(nullptr);
    return ReadBack(layer_.dc.Get(), t.Get());
  };
  const int all = omp_get_max_threads();
  // The thread count is process state that outlives this test, so the old value is put back before
  // the last drawing, which is the one made with all threads.
  omp_set_num_threads(1);
  const std::vector<BYTE> apart = draw(true), one = draw(false);
  omp_set_num_threads(all);
  const std::vector<BYTE> many = draw(false);
  ASSERT_EQ(apart.size(), one.size());
  size_t differing = 0, inked = 0;
  for (size_t i = 0; i < apart.size(); i += 4) {
    // A pixel counts once, whether it differs from the single-threaded run, the multi-threaded one
    // or both.
    differing += std::memcmp(&apart[i], &one[i], 4) != 0 || std::memcmp(&apart[i], &many[i], 4) != 0;
    // The clear's alpha of 0.5 is stored as 128 (127.5 rounded up), so another value means that a
    // glyph was drawn there. Without this count, three blank images would pass as equal.
    inked += apart[i + 3] != 128;
  }
  EXPECT_EQ(0u, differing);
  EXPECT_GT(inked, 15000u);
}

TEST_F(GeometryFillTest, ALayerClipsToItsBoundsUnderTheTransformOfItsPush) {
  const D2D1_LAYER_PARAMETERS1 layer{D2D1_RECT_F{-5, -5, 5, 5}, nullptr, D2D1_ANTIALIAS_MODE_PER_PRIMITIVE,
                                     D2D1_MATRIX_3X2_F{1, 0, 0, 1, 0, 0}, 1.0f, nullptr, D2D1_LAYER_OPTIONS1_NONE};
  const double c = std::cos(0.5), s = std::sin(0.5);
  // Turns the 10 x 10 layer by half a radian about its centre and puts that centre at (15.5,
  // 14.25). Its corners reach about 7.07 from there, so it stays inside the 30 x 30 target and
  // keeps its area of 100.
  const D2D1_MATRIX_3X2_F turned{float(c), float(s), float(-s), float(c), 15.5f, 14.25f};
  const D2D1_MATRIX_3X2_F identity{1, 0, 0, 1, 0, 0};
  const D2D1_RECT_F everything{0, 0, 30, 30};
  const std::vector<double> alpha = Draw(30, 30, [&] {
    layer_.dc->SetTransform(&turned);
    layer_.dc->PushLayer(&layer, nullptr);
    layer_.dc->SetTransform(&identity);  // the clip stays where it was pushed
    layer_.dc->FillRectangle(&everything, white_.Get());
    layer_.dc->PopLayer();
  });
  EXPECT_NEAR(Sum(alpha), 100.0, 0.5);
  // The target's corner lies far outside the turned square, while pixel (15, 14) lies at its
  // middle and must be fully covered.
  EXPECT_EQ(alpha[0], 0.0);
  EXPECT_EQ(alpha[size_t(14) * 30 + 15], 1.0);
  // Layers inside layers clip to both; after the pops nothing is clipped.
  const D2D1_LAYER_PARAMETERS1 inner{D2D1_RECT_F{12, 0, 40, 40}, nullptr, D2D1_ANTIALIAS_MODE_PER_PRIMITIVE,
                                     D2D1_MATRIX_3X2_F{1, 0, 0, 1, 0, 0}, 1.0f, nullptr, D2D1_LAYER_OPTIONS1_NONE};
  const D2D1_LAYER_PARAMETERS1 outer{D2D1_RECT_F{0, 10, 20, 20}, nullptr, D2D1_ANTIALIAS_MODE_PER_PRIMITIVE,
                                     D2D1_MATRIX_3X2_F{1, 0, 0, 1, 0, 0}, 1.0f, nullptr, D2D1_LAYER_OPTIONS1_NONE};
  const std::vector<double> nested = Draw(30, 30, [&] {
    layer_.dc->PushLayer(&outer, nullptr);
    layer_.dc->PushLayer(&inner, nullptr);
    layer_.dc->FillRectangle(&everything, white_.Get());
    layer_.dc->PopLayer();
    layer_.dc->PopLayer();
    const D2D1_RECT_F corner{25, 25, 30, 30};
    layer_.dc->FillRectangle(&corner, white_.Get());
  });
  // The two layers share x from 12 to 20 and y from 10 to 20, which is 80 pixels. The 5 x 5 corner
  // lies outside both, so its 25 pixels appear only if the pops really lifted the clips.
  EXPECT_NEAR(Sum(nested), 8.0 * 10.0 + 25.0, 1e-6);
}

TEST_F(GeometryFillTest, WhatIsNotBuiltOrOutOfOrderFailsAtEndDraw) {
  ComPtr<ID2D1PathGeometry> square = Square(1, 1, 4);
  ComPtr<ID2D1PathGeometry> open;
  // Never opened or given a sink, so it has no closed figure data to fill.
  ASSERT_EQ(S_OK, layer_.factory->CreatePathGeometry(open.GetAddressOf()));
  const D2D1_LAYER_PARAMETERS1 plain{D2D1_RECT_F{0, 0, 4, 4}, nullptr, D2D1_ANTIALIAS_MODE_PER_PRIMITIVE,
                                     D2D1_MATRIX_3X2_F{1, 0, 0, 1, 0, 0}, 1.0f, nullptr, D2D1_LAYER_OPTIONS1_NONE};
  D2D1_LAYER_PARAMETERS1 half = plain;
  half.opacity = 0.5f;
  ComPtr<ID2D1StrokeStyle> style;
  struct Case {
    const char* what;
    std::function<void()> draw;
    HRESULT result;
  };
  // Each case runs on the same context, so its expected code also relies on the previous case's
  // error and any layer it left pushed being gone by the next BeginDraw.
  const Case cases[] = {
      {"an opacity brush", [&] { layer_.dc->FillGeometry(square.Get(), white_.Get(), white_.Get()); }, E_NOTIMPL},
      {"a geometry not closed", [&] { layer_.dc->FillGeometry(open.Get(), white_.Get(), nullptr); }, kWrongState},
      {"no geometry", [&] { layer_.dc->DrawGeometry(nullptr, white_.Get(), 1, nullptr); }, E_INVALIDARG},
      {"a layer at half opacity", [&] { layer_.dc->PushLayer(&half, nullptr); }, E_NOTIMPL},
      {"a pop without a push", [&] { layer_.dc->PopLayer(); }, HRESULT(D2DERR_POP_CALL_DID_NOT_MATCH_PUSH)},
      {"a layer left pushed", [&] { layer_.dc->PushLayer(&plain, nullptr); }, HRESULT(D2DERR_PUSH_POP_UNBALANCED)},
      {"a clear inside a layer",
       [&] {
         // Push and pop match here, so the error expected can come from the Clear between them and
         // not from an unbalanced stack.
         layer_.dc->PushLayer(&plain, nullptr);
         layer_.dc->Clear(nullptr);
         layer_.dc->PopLayer();
       },
       E_NOTIMPL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HRESULT hr = S_OK;
    // Passing hr keeps Draw from expecting success itself.
    Draw(8, 8, c.draw, &hr);
    EXPECT_EQ(hr, c.result);
  }
}

TEST_F(GeometryFillTest, TheRecorderLogsEveryCall) {
  ComPtr<ID2D1PathGeometry> square = Square(1, 1, 4);
  TestGlyphRun glyphs;
  std::string error;
  ASSERT_TRUE(MakeGlyphRun(L"Arial", L"Hi", 10.0f, glyphs, error)) << error;
  d2d::Recorder* recorder = d2d::RecorderOf(layer_.dc.Get());
  ASSERT_NE(recorder, nullptr);
  const D2D1_LAYER_PARAMETERS1 plain{D2D1_RECT_F{0, 0, 4, 4}, nullptr, D2D1_ANTIALIAS_MODE_PER_PRIMITIVE,
                                     D2D1_MATRIX_3X2_F{1, 0, 0, 1, 0, 0}, 1.0f, nullptr, D2D1_LAYER_OPTIONS1_NONE};
  Draw(8, 8, [&] {
    // Started inside the callback, after BeginDraw and Clear, so those two leave no lines.
    recorder->Start(false);
    layer_.dc->PushLayer(&plain, nullptr);
    layer_.dc->DrawGeometry(square.Get(), white_.Get(), 3.5f, nullptr);
    layer_.dc->FillGeometry(square.Get(), white_.Get(), nullptr);
    layer_.dc->DrawGlyphRun({1, 7}, &glyphs.run, white_.Get(), DWRITE_MEASURING_MODE_NATURAL);
    layer_.dc->PopLayer();
  });
  const std::vector<std::string> lines = recorder->Stop();
  // Recording goes on until Draw has returned, so the count also requires that EndDraw, the change
  // of target and the read-back add no lines.
  ASSERT_EQ(lines.size(), 5u);
  // rfind from position 0 can match just at the start, which makes this a prefix test; the rest of
  // the line is left free.
  EXPECT_EQ(lines[0].rfind("PushLayer (0,0,4,4) transform=[1,0,0,1,0,0]", 0), 0u) << lines[0];
  EXPECT_TRUE(std::regex_search(lines[1], std::regex("^DrawGeometry brush#[0-9]+ solid \\(1,1,1,1\\) geometry#1 "
                                                       "width=3.5 .* -> 0x00000000$")))
      << lines[1];
  // The same geometry must keep the number 1 it had in the line before, while the brush's number
  // may be any.
  EXPECT_TRUE(std::regex_search(lines[2], std::regex("^FillGeometry brush#[0-9]+ solid \\(1,1,1,1\\) geometry#1 ")))
      << lines[2];
  // The run's "Hi" gives two glyphs, and the size of 10 is logged in exponent form, whose plus
  // sign has to be escaped in the pattern.
  EXPECT_TRUE(std::regex_search(
      lines[3], std::regex("^DrawGlyphRun brush#[0-9]+ solid \\(1,1,1,1\\) origin=1,7 glyphs=2 size=1e\\+01 ")))
      << lines[3];
  EXPECT_EQ(lines[4], "PopLayer -> 0x00000000");
}
