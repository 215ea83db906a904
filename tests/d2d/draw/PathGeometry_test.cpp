// Path geometries of the CPU layer: the sink's order rules, the bounds, length, point and tangent
// at a length and the flattening, against curves integrated and sampled in the test.
#include "platform/d2d/draw/PathGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "platform/d2d/Factory.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr HRESULT kWrongState = HRESULT(D2DERR_WRONG_STATE);
constexpr double kPi = 3.14159265358979323846;
// The control length of a cubic quarter circle of radius 1.
constexpr float kKappa = 0.5522847498f;

struct P {
  double x, y;
};

// A cubic's point and derivative, in double, for the test's own integration.
P Cubic(const P c[4], double t) {
  const double s = 1 - t;
  return P{s * s * s * c[0].x + 3 * s * s * t * c[1].x + 3 * s * t * t * c[2].x + t * t * t * c[3].x,
           s * s * s * c[0].y + 3 * s * s * t * c[1].y + 3 * s * t * t * c[2].y + t * t * t * c[3].y};
}
P CubicDerivative(const P c[4], double t) {
  const double s = 1 - t;
  return P{3 * s * s * (c[1].x - c[0].x) + 6 * s * t * (c[2].x - c[1].x) + 3 * t * t * (c[3].x - c[2].x),
           3 * s * s * (c[1].y - c[0].y) + 6 * s * t * (c[2].y - c[1].y) + 3 * t * t * (c[3].y - c[2].y)};
}
// Arc length by Simpson's rule over the parameter.
double ArcLength(const P c[4], double from = 0, double to = 1, int steps = 20000) {
  auto speed = [&](double t) {
    const P d = CubicDerivative(c, t);
    return std::hypot(d.x, d.y);
  };
  const double h = (to - from) / steps;
  double sum = speed(from) + speed(to);
  for (int i = 1; i < steps; ++i) sum += speed(from + i * h) * (i % 2 ? 4 : 2);
  return sum * h / 3;
}

class PathGeometryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_HRESULT_SUCCEEDED(
        d2d::CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory1), nullptr, &factoryVoid));
    factory.Attach(static_cast<ID2D1Factory1*>(factoryVoid));
    factory->Release();  // Attach added one
  }
  ComPtr<ID2D1PathGeometry1> Make(const std::function<void(ID2D1GeometrySink*)>& write, HRESULT expectClose = S_OK) {
    ComPtr<ID2D1PathGeometry1> geometry;
    EXPECT_HRESULT_SUCCEEDED(factory->CreatePathGeometry(geometry.GetAddressOf()));
    ComPtr<ID2D1GeometrySink> sink;
    EXPECT_HRESULT_SUCCEEDED(geometry->Open(sink.GetAddressOf()));
    write(sink.Get());
    EXPECT_EQ(sink->Close(), expectClose);
    return geometry;
  }
  ComPtr<ID2D1PathGeometry1> MakeCubic(const P c[4]) {
    return Make([&](ID2D1GeometrySink* sink) {
      sink->BeginFigure(D2D1_POINT_2F{float(c[0].x), float(c[0].y)}, D2D1_FIGURE_BEGIN_HOLLOW);
      const D2D1_BEZIER_SEGMENT bezier{{float(c[1].x), float(c[1].y)},
                                       {float(c[2].x), float(c[2].y)},
                                       {float(c[3].x), float(c[3].y)}};
      sink->AddBezier(&bezier);
      sink->EndFigure(D2D1_FIGURE_END_OPEN);
    });
  }

  void* factoryVoid = nullptr;
  ComPtr<ID2D1Factory1> factory;
};

// A quarter circle of radius 100 from (100, 0) to (0, 100), control points in float as the sink
// keeps them.
const P kQuarter[4] = {{100, 0}, {100, double(100 * kKappa)}, {double(100 * kKappa), 100}, {0, 100}};

}  // namespace

TEST_F(PathGeometryTest, AStraightCubicMeasuresItsExactLength) {
  const P straight[4] = {{0, 0}, {10, 0}, {20, 0}, {100, 0}};
  ComPtr<ID2D1PathGeometry1> geometry = MakeCubic(straight);
  FLOAT length = 0;
  ASSERT_HRESULT_SUCCEEDED(geometry->ComputeLength(nullptr, 0.25f, &length));
  EXPECT_FLOAT_EQ(length, 100.0f);
}

TEST_F(PathGeometryTest, AQuarterCircleMeasuresWithinTheFlatteningError) {
  ComPtr<ID2D1PathGeometry1> geometry = MakeCubic(kQuarter);
  const double exact = ArcLength(kQuarter);
  struct Case {
    float tolerance;
    double within;
  };
  for (const Case& c : {Case{0.25f, 0.2}, Case{0.0f, 0.2}, Case{0.01f, 0.01}}) {
    SCOPED_TRACE(c.tolerance);
    FLOAT length = 0;
    ASSERT_HRESULT_SUCCEEDED(geometry->ComputeLength(nullptr, c.tolerance, &length));
    EXPECT_NEAR(length, exact, c.within);
    EXPECT_LE(length, exact + 1e-3);  // a polygon through the curve is never longer
  }
  // Under a transform the length is measured after it.
  const D2D1_MATRIX_3X2_F twice{2, 0, 0, 2, 7, 9};
  FLOAT scaled = 0;
  ASSERT_HRESULT_SUCCEEDED(geometry->ComputeLength(&twice, 0.25f, &scaled));
  EXPECT_NEAR(scaled, 2 * exact, 0.2);
}

TEST_F(PathGeometryTest, PointAndTangentAtHalfTheLength) {
  ComPtr<ID2D1PathGeometry1> geometry = MakeCubic(kQuarter);
  FLOAT length = 0;
  ASSERT_HRESULT_SUCCEEDED(geometry->ComputeLength(nullptr, 0.25f, &length));
  D2D1_POINT_2F point{}, tangent{};
  ASSERT_HRESULT_SUCCEEDED(geometry->ComputePointAtLength(length / 2, nullptr, 0.25f, &point, &tangent));
  // By symmetry the middle of the length is the curve's point at t = 1/2, its tangent along the
  // curve's derivative there.
  const P mid = Cubic(kQuarter, 0.5);
  const P d = CubicDerivative(kQuarter, 0.5);
  const double norm = std::hypot(d.x, d.y);
  EXPECT_NEAR(point.x, mid.x, 0.05);
  EXPECT_NEAR(point.y, mid.y, 0.05);
  EXPECT_NEAR(tangent.x, d.x / norm, 1e-3);
  EXPECT_NEAR(tangent.y, d.y / norm, 1e-3);
  EXPECT_NEAR(std::hypot(tangent.x, tangent.y), 1.0, 1e-6);

  // A quarter of the way: the point whose arc length from the start is a quarter of the whole.
  const double quarterLength = ArcLength(kQuarter) / 4;
  double lo = 0, hi = 1;
  for (int i = 0; i < 60; ++i) {
    const double t = (lo + hi) / 2;
    (ArcLength(kQuarter, 0, t, 2000) < quarterLength ? lo : hi) = t;
  }
  const P expected = Cubic(kQuarter, lo);
  ASSERT_HRESULT_SUCCEEDED(geometry->ComputePointAtLength(length / 4, nullptr, 0.25f, &point, &tangent));
  EXPECT_NEAR(point.x, expected.x, 0.25);
  EXPECT_NEAR(point.y, expected.y, 0.25);
}

TEST_F(PathGeometryTest, LengthsOutsideThePathGiveItsEnds) {
  ComPtr<ID2D1PathGeometry1> geometry = Make([](ID2D1GeometrySink* sink) {
    sink->BeginFigure({0, 0}, D2D1_FIGURE_BEGIN_FILLED);
    const D2D1_POINT_2F points[] = {{30, 0}, {30, 40}};
    sink->AddLines(points, 2);
    sink->EndFigure(D2D1_FIGURE_END_OPEN);
  });
  struct Case {
    float length;
    float x, y, tx, ty;
  };
  const Case cases[] = {{-5, 0, 0, 1, 0}, {0, 0, 0, 1, 0}, {10, 10, 0, 1, 0}, {30, 30, 0, 1, 0},
                        {50, 30, 20, 0, 1}, {70, 30, 40, 0, 1}, {1e6f, 30, 40, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    D2D1_POINT_2F point{}, tangent{};
    ASSERT_HRESULT_SUCCEEDED(geometry->ComputePointAtLength(c.length, nullptr, 0.25f, &point, &tangent));
    EXPECT_FLOAT_EQ(point.x, c.x);
    EXPECT_FLOAT_EQ(point.y, c.y);
    EXPECT_FLOAT_EQ(tangent.x, c.tx);
    EXPECT_FLOAT_EQ(tangent.y, c.ty);
  }
  // A closed figure counts its closing line.
  ComPtr<ID2D1PathGeometry1> closed = Make([](ID2D1GeometrySink* sink) {
    sink->BeginFigure({0, 0}, D2D1_FIGURE_BEGIN_FILLED);
    const D2D1_POINT_2F points[] = {{30, 0}, {30, 40}};
    sink->AddLines(points, 2);
    sink->EndFigure(D2D1_FIGURE_END_CLOSED);
  });
  FLOAT length = 0;
  ASSERT_HRESULT_SUCCEEDED(closed->ComputeLength(nullptr, 0.25f, &length));
  EXPECT_FLOAT_EQ(length, 120.0f);
  D2D1_POINT_2F point{}, tangent{};
  ASSERT_HRESULT_SUCCEEDED(closed->ComputePointAtLength(95, nullptr, 0.25f, &point, &tangent));
  EXPECT_FLOAT_EQ(point.x, 15.0f);
  EXPECT_FLOAT_EQ(point.y, 20.0f);
  EXPECT_FLOAT_EQ(tangent.x, -0.6f);
  EXPECT_FLOAT_EQ(tangent.y, -0.8f);

  // Nothing to measure: NaN.
  ComPtr<ID2D1PathGeometry1> empty = Make([](ID2D1GeometrySink*) {});
  ASSERT_HRESULT_SUCCEEDED(empty->ComputePointAtLength(1, nullptr, 0.25f, &point, &tangent));
  EXPECT_TRUE(std::isnan(point.x) && std::isnan(point.y));
  EXPECT_TRUE(std::isnan(tangent.x) && std::isnan(tangent.y));
  ASSERT_HRESULT_SUCCEEDED(empty->ComputeLength(nullptr, 0.25f, &length));
  EXPECT_EQ(length, 0.0f);
}

TEST_F(PathGeometryTest, BoundsHoldTheCurvesExtremes) {
  const P arch[4] = {{0, 0}, {0, 100}, {100, 100}, {100, 0}};
  ComPtr<ID2D1PathGeometry1> geometry = MakeCubic(arch);
  D2D1_RECT_F bounds{};
  ASSERT_HRESULT_SUCCEEDED(geometry->GetBounds(nullptr, &bounds));
  EXPECT_FLOAT_EQ(bounds.left, 0);
  EXPECT_FLOAT_EQ(bounds.top, 0);
  EXPECT_FLOAT_EQ(bounds.right, 100);
  EXPECT_FLOAT_EQ(bounds.bottom, 75);  // y at t = 1/2: 3/8 * 100 * 2
  // Rotated a quarter turn and moved: x' = -y + 10, y' = x + 20.
  const D2D1_MATRIX_3X2_F turn{0, 1, -1, 0, 10, 20};
  ASSERT_HRESULT_SUCCEEDED(geometry->GetBounds(&turn, &bounds));
  EXPECT_FLOAT_EQ(bounds.left, -65);
  EXPECT_FLOAT_EQ(bounds.right, 10);
  EXPECT_FLOAT_EQ(bounds.top, 20);
  EXPECT_FLOAT_EQ(bounds.bottom, 120);

  // A quadratic through (50, 100) peaks at 50.
  ComPtr<ID2D1PathGeometry1> quadratic = Make([](ID2D1GeometrySink* sink) {
    sink->BeginFigure({0, 0}, D2D1_FIGURE_BEGIN_FILLED);
    const D2D1_QUADRATIC_BEZIER_SEGMENT q{{50, 100}, {100, 0}};
    sink->AddQuadraticBezier(&q);
    sink->EndFigure(D2D1_FIGURE_END_OPEN);
  });
  ASSERT_HRESULT_SUCCEEDED(quadratic->GetBounds(nullptr, &bounds));
  EXPECT_NEAR(bounds.bottom, 50, 1e-4);
  EXPECT_FLOAT_EQ(bounds.right, 100);

  ComPtr<ID2D1PathGeometry1> empty = Make([](ID2D1GeometrySink*) {});
  ASSERT_HRESULT_SUCCEEDED(empty->GetBounds(nullptr, &bounds));
  EXPECT_GT(bounds.left, bounds.right);
  EXPECT_GT(bounds.top, bounds.bottom);
}

TEST_F(PathGeometryTest, TheFlatteningStaysWithinTheTolerance) {
  ComPtr<ID2D1PathGeometry1> geometry = MakeCubic(kQuarter);
  for (float tolerance : {0.25f, 1.0f, 0.02f}) {
    SCOPED_TRACE(tolerance);
    std::vector<d2d::FlatFigure> figures;
    D2D1_FILL_MODE mode = D2D1_FILL_MODE_WINDING;
    ASSERT_HRESULT_SUCCEEDED(d2d::FlattenPathGeometry(geometry.Get(), nullptr, tolerance, figures, &mode));
    EXPECT_EQ(mode, D2D1_FILL_MODE_ALTERNATE);
    ASSERT_EQ(figures.size(), 1u);
    EXPECT_FALSE(figures[0].filled);
    const std::vector<d2d::FlatPoint>& pts = figures[0].points;
    ASSERT_GE(pts.size(), 2u);
    EXPECT_EQ(pts.front().x, 100);
    EXPECT_EQ(pts.back().y, 100);
    // Every point of the curve lies within the tolerance of the polygon.
    double worst = 0;
    for (int i = 0; i <= 4000; ++i) {
      const P c = Cubic(kQuarter, i / 4000.0);
      double best = INFINITY;
      for (size_t k = 0; k + 1 < pts.size(); ++k) {
        const double ex = pts[k + 1].x - pts[k].x, ey = pts[k + 1].y - pts[k].y;
        const double u = std::clamp(((c.x - pts[k].x) * ex + (c.y - pts[k].y) * ey) / (ex * ex + ey * ey), 0.0, 1.0);
        best = std::min(best, std::hypot(c.x - pts[k].x - u * ex, c.y - pts[k].y - u * ey));
      }
      worst = std::max(worst, best);
    }
    EXPECT_LE(worst, tolerance);
    // And it does not use many more points than that needs (an arc's sagitta gives the count).
    const double perPiece = 2 * std::acos(1 - tolerance / 100.0);
    EXPECT_LE(pts.size() - 1, 2 * std::ceil(kPi / 2 / perPiece) + 1);
  }
}

TEST_F(PathGeometryTest, TheSinkFailsItsCloseWhenUsedOutOfOrder) {
  struct Case {
    const char* what;
    std::function<void(ID2D1GeometrySink*)> write;
    HRESULT close;
  };
  const D2D1_ARC_SEGMENT arc{{10, 10}, {5, 5}, 0, D2D1_SWEEP_DIRECTION_CLOCKWISE, D2D1_ARC_SIZE_SMALL};
  const Case cases[] = {
      {"a figure inside a figure",
       [](ID2D1GeometrySink* s) {
         s->BeginFigure({0, 0}, D2D1_FIGURE_BEGIN_FILLED);
         s->BeginFigure({0, 0}, D2D1_FIGURE_BEGIN_FILLED);
         s->EndFigure(D2D1_FIGURE_END_OPEN);
       },
       kWrongState},
      {"a line outside a figure", [](ID2D1GeometrySink* s) { s->AddLine({1, 1}); }, kWrongState},
      {"an end outside a figure", [](ID2D1GeometrySink* s) { s->EndFigure(D2D1_FIGURE_END_OPEN); },
       kWrongState},
      {"a figure left open", [](ID2D1GeometrySink* s) { s->BeginFigure({0, 0}, D2D1_FIGURE_BEGIN_FILLED); },
       kWrongState},
      {"an arc",
       [&arc](ID2D1GeometrySink* s) {
         s->BeginFigure({0, 0}, D2D1_FIGURE_BEGIN_FILLED);
         s->AddArc(&arc);
         s->EndFigure(D2D1_FIGURE_END_OPEN);
       },
       E_NOTIMPL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<ID2D1PathGeometry1> geometry = Make(c.write, c.close);
    FLOAT length = 0;
    EXPECT_EQ(geometry->ComputeLength(nullptr, 0.25f, &length), kWrongState);
  }
}

TEST_F(PathGeometryTest, AGeometryOpensOnceAndMeasuresOnlyWhenClosed) {
  ComPtr<ID2D1PathGeometry> geometry;
  ASSERT_HRESULT_SUCCEEDED(factory->CreatePathGeometry(geometry.GetAddressOf()));
  ComPtr<ID2D1PathGeometry1> version1;
  EXPECT_HRESULT_SUCCEEDED(geometry.As(&version1));
  ComPtr<ID2D1GeometrySink> sink, second;
  ASSERT_HRESULT_SUCCEEDED(geometry->Open(sink.GetAddressOf()));
  EXPECT_EQ(geometry->Open(second.GetAddressOf()), kWrongState);
  sink->SetFillMode(D2D1_FILL_MODE_WINDING);
  sink->BeginFigure({0, 0}, D2D1_FIGURE_BEGIN_FILLED);
  const D2D1_POINT_2F square[] = {{10, 0}, {10, 10}, {0, 10}};
  sink->AddLines(square, 3);
  sink->EndFigure(D2D1_FIGURE_END_CLOSED);
  sink->BeginFigure({20, 20}, D2D1_FIGURE_BEGIN_HOLLOW);
  const D2D1_BEZIER_SEGMENT bezier{{21, 20}, {22, 21}, {23, 23}};
  sink->AddBeziers(&bezier, 1);
  sink->EndFigure(D2D1_FIGURE_END_OPEN);
  UINT32 count = 0;
  EXPECT_EQ(geometry->GetFigureCount(&count), kWrongState);
  ASSERT_HRESULT_SUCCEEDED(sink->Close());
  EXPECT_EQ(sink->Close(), kWrongState);
  EXPECT_EQ(geometry->Open(second.GetAddressOf()), kWrongState);
  ASSERT_HRESULT_SUCCEEDED(geometry->GetFigureCount(&count));
  EXPECT_EQ(count, 2u);
  ASSERT_HRESULT_SUCCEEDED(geometry->GetSegmentCount(&count));
  EXPECT_EQ(count, 4u);

  std::vector<d2d::FlatFigure> figures;
  D2D1_FILL_MODE mode = D2D1_FILL_MODE_ALTERNATE;
  ASSERT_HRESULT_SUCCEEDED(d2d::FlattenPathGeometry(geometry.Get(), nullptr, 0.25f, figures, &mode));
  EXPECT_EQ(mode, D2D1_FILL_MODE_WINDING);
  ASSERT_EQ(figures.size(), 2u);
  EXPECT_TRUE(figures[0].closed);
  EXPECT_TRUE(figures[0].filled);
  EXPECT_EQ(figures[0].points.size(), 4u);  // the closing line does not repeat the start
  EXPECT_FALSE(figures[1].closed);
  EXPECT_FALSE(figures[1].filled);

  // Streamed into a new geometry, the same figures come back.
  ComPtr<ID2D1PathGeometry1> copy;
  ASSERT_HRESULT_SUCCEEDED(factory->CreatePathGeometry(copy.GetAddressOf()));
  ComPtr<ID2D1GeometrySink> copySink;
  ASSERT_HRESULT_SUCCEEDED(copy->Open(copySink.GetAddressOf()));
  ASSERT_HRESULT_SUCCEEDED(geometry->Stream(copySink.Get()));
  ASSERT_HRESULT_SUCCEEDED(copySink->Close());
  FLOAT a = 0, b = 0;
  ASSERT_HRESULT_SUCCEEDED(geometry->ComputeLength(nullptr, 0.25f, &a));
  ASSERT_HRESULT_SUCCEEDED(copy->ComputeLength(nullptr, 0.25f, &b));
  EXPECT_EQ(a, b);
  ComPtr<ID2D1Factory> owner;
  copy->GetFactory(owner.GetAddressOf());
  EXPECT_TRUE(owner);
}
