// Stroke outlines: the union of the polygons, measured by sampling in the test, is the stroke's
// area worked out by hand from its rectangles and joins.
#include "platform/d2d/draw/Stroke.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using d2d::FlatFigure;
using d2d::FlatPoint;

namespace {

// The winding number of p around a polygon.
int Winding(const std::vector<FlatPoint>& polygon, FlatPoint p) {
  int winding = 0;
  for (size_t i = 0; i < polygon.size(); ++i) {
    const FlatPoint a = polygon[i], b = polygon[(i + 1) % polygon.size()];
    const double side = (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
    if (a.y <= p.y && b.y > p.y && side > 0) ++winding;
    if (b.y <= p.y && a.y > p.y && side < 0) --winding;
  }
  return winding;
}

// The area where the summed winding is not zero, sampled once in each cell of a fine grid at a
// point jittered inside the cell (a grid of cell centres would be biased along 45-degree edges).
double UnionArea(const std::vector<std::vector<FlatPoint>>& polygons, double left, double top, double right,
                 double bottom, double step = 0.01) {
  long inside = 0;
  unsigned state = 12345;
  auto jitter = [&state] {
    state = state * 1103515245u + 12345u;
    return ((state >> 8) & 0xFFFF) / 65536.0;
  };
  const long columns = std::lround((right - left) / step), rows = std::lround((bottom - top) / step);
  for (long j = 0; j < rows; ++j)
    for (long i = 0; i < columns; ++i) {
      const FlatPoint p{left + (i + jitter()) * step, top + (j + jitter()) * step};
      int winding = 0;
      for (const auto& polygon : polygons) winding += Winding(polygon, p);
      if (winding != 0) ++inside;
    }
  return inside * step * step;
}

FlatFigure Figure(std::vector<FlatPoint> points, bool closed) {
  FlatFigure figure;
  figure.points = std::move(points);
  figure.closed = closed;
  return figure;
}

}  // namespace

TEST(Stroke, AreasOfStrokesWorkedOutByHand) {
  struct Case {
    const char* what;
    FlatFigure figure;
    double width, area;
  };
  const double sqrt2 = std::sqrt(2.0);
  const Case cases[] = {
      // Outer 12 x 12 less inner 8 x 8: the corners are full miters.
      {"closed square", Figure({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true), 2, 144 - 64},
      // The same square drawn open: at the first corner only three of its four units are covered.
      {"open square", Figure({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, false), 2, 80 - 1},
      {"line with flat ends", Figure({{0, 0}, {10, 0}}, false), 2, 20},
      // Two rectangles of 20 overlapping by 1, the miter's corner square of 1 added.
      {"right angle", Figure({{0, 0}, {10, 0}, {10, 10}}, false), 2, 40},
      // A 45-degree diamond's miters are within the limit: the outer diamond's area less the inner's.
      {"diamond", Figure({{0, -10}, {10, 0}, {0, 10}, {-10, 0}}, true), 2,
       2 * (10 + sqrt2) * (10 + sqrt2) - 2 * (10 - sqrt2) * (10 - sqrt2)},
      {"a point", Figure({{3, 3}}, false), 2, 0},
      {"no width", Figure({{0, 0}, {10, 0}}, false), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<FlatPoint>> polygons;
    d2d::StrokePolygons({c.figure}, c.width, d2d::kDefaultMiterLimit, polygons);
    EXPECT_NEAR(UnionArea(polygons, -15, -15, 15, 15, 0.01), c.area, 0.1);
  }
}

TEST(Stroke, ASharpCornerIsCutAtTheMiterLimit) {
  // Two edges meeting at (0, 0) at a tenth of a radian: the miter would reach h / sin(0.05) = 20 h.
  const double angle = 0.1;
  FlatFigure figure = Figure({{-10, 0}, {0, 0}, {-10 * std::cos(angle), 10 * std::sin(angle)}}, false);
  std::vector<std::vector<FlatPoint>> polygons;
  d2d::StrokePolygons({figure}, 2, d2d::kDefaultMiterLimit, polygons);
  // Along the outer bisector (away from both edges) nothing reaches beyond the cut at 10 h = 10;
  // with a limit of 30 the whole miter, h / sin(angle / 2), is drawn.
  const FlatPoint d0{1, 0}, d1{-std::cos(angle), std::sin(angle)};
  const double norm = std::hypot(d0.x - d1.x, d0.y - d1.y);
  const FlatPoint out{(d0.x - d1.x) / norm, (d0.y - d1.y) / norm};
  auto reach = [&](const std::vector<std::vector<FlatPoint>>& stroke) {
    double farthest = -1e9;
    for (const auto& polygon : stroke)
      for (const FlatPoint& p : polygon) farthest = std::max(farthest, p.x * out.x + p.y * out.y);
    return farthest;
  };
  EXPECT_NEAR(reach(polygons), 10.0, 1e-9);
  d2d::StrokePolygons({figure}, 2, 30, polygons);
  EXPECT_NEAR(reach(polygons), 1.0 / std::sin(angle / 2), 1e-9);
}
