#include "platform/d2d/draw/Stroke.h"

#include <algorithm>
#include <cmath>

namespace d2d {
namespace {

FlatPoint Add(FlatPoint a, FlatPoint b, double s = 1) { return FlatPoint{a.x + b.x * s, a.y + b.y * s}; }
double Dot(FlatPoint a, FlatPoint b) { return a.x * b.x + a.y * b.y; }
double Cross(FlatPoint a, FlatPoint b) { return a.x * b.y - a.y * b.x; }

double SignedArea(const std::vector<FlatPoint>& polygon) {
  double sum = 0;
  for (size_t i = 0; i < polygon.size(); ++i) sum += Cross(polygon[i], polygon[(i + 1) % polygon.size()]);
  return sum / 2;
}

// Appends the polygon turned to run the positive way round.
void Emit(std::vector<FlatPoint>&& polygon, std::vector<std::vector<FlatPoint>>& polygons) {
  const double area = SignedArea(polygon);
  if (area == 0 || !std::isfinite(area)) return;
  if (area < 0) std::reverse(polygon.begin(), polygon.end());
  polygons.push_back(std::move(polygon));
}

// The outer wedge of the join at v between the directions d0 (coming in) and d1 (going out),
// both of unit length; h is half the width.
void Join(FlatPoint v, FlatPoint d0, FlatPoint d1, double h, double limit,
          std::vector<std::vector<FlatPoint>>& polygons) {
  const double turn = Cross(d0, d1), along = Dot(d0, d1);
  const FlatPoint n0{-d0.y, d0.x}, n1{-d1.y, d1.x};
  if (std::fabs(turn) < 1e-12) {
    if (along > 0) return;  // straight on: the rectangles meet edge to edge
    // Turning back: the miter is endless and is cut at the limit straight ahead.
    const double reach = limit * h;
    Emit({Add(v, n0, h), Add(Add(v, n0, h), d0, reach), Add(Add(v, n0, -h), d0, reach), Add(v, n0, -h)}, polygons);
    return;
  }
  // The outer side is the one the path turns away from.
  const double side = turn > 0 ? -1.0 : 1.0;
  const FlatPoint a = Add(v, n0, side * h), b = Add(v, n1, side * h);
  // The miter's tip lies along the bisector of the normals at h / cos(half the angle between them).
  const FlatPoint bisector{n0.x + n1.x, n0.y + n1.y};
  const double length = std::hypot(bisector.x, bisector.y);
  const FlatPoint u{side * bisector.x / length, side * bisector.y / length};
  const double cosHalf = Dot(u, FlatPoint{side * n0.x, side * n0.y});
  if (cosHalf > 0 && 1.0 / cosHalf <= limit) {
    Emit({v, a, Add(v, u, h / cosHalf), b}, polygons);
    return;
  }
  // Cut across the bisector at limit x h: where the two outer edges' lines meet the cut.
  const double cut = limit * h;
  const double s0 = (cut - Dot(FlatPoint{a.x - v.x, a.y - v.y}, u)) / Dot(d0, u);
  const double s1 = (cut - Dot(FlatPoint{b.x - v.x, b.y - v.y}, u)) / Dot(d1, u);
  if (!std::isfinite(s0) || !std::isfinite(s1)) {
    Emit({v, a, b}, polygons);
    return;
  }
  Emit({v, a, Add(a, d0, s0), Add(b, d1, s1), b}, polygons);
}

}  // namespace

void StrokePolygons(const std::vector<FlatFigure>& figures, double width, double miterLimit,
                    std::vector<std::vector<FlatPoint>>& polygons) {
  polygons.clear();
  if (!(width > 0) || !std::isfinite(width)) return;
  const double h = width / 2;
  const double limit = miterLimit >= 1 ? miterLimit : 1.0;
  for (const FlatFigure& figure : figures) {
    // The figure's corners without repeats (a closed figure's last point is not its first).
    std::vector<FlatPoint> p;
    p.reserve(figure.points.size());
    for (const FlatPoint& q : figure.points)
      if (p.empty() || q.x != p.back().x || q.y != p.back().y) p.push_back(q);
    if (figure.closed && p.size() > 1 && p.back().x == p.front().x && p.back().y == p.front().y) p.pop_back();
    if (p.size() < 2) continue;
    const size_t edges = figure.closed ? p.size() : p.size() - 1;
    std::vector<FlatPoint> directions(edges);
    for (size_t i = 0; i < edges; ++i) {
      const FlatPoint a = p[i], b = p[(i + 1) % p.size()];
      const double length = std::hypot(b.x - a.x, b.y - a.y);
      directions[i] = FlatPoint{(b.x - a.x) / length, (b.y - a.y) / length};
      const FlatPoint n{-directions[i].y * h, directions[i].x * h};
      Emit({Add(a, n), Add(b, n), Add(b, n, -1), Add(a, n, -1)}, polygons);
    }
    for (size_t i = 1; i < edges; ++i) Join(p[i], directions[i - 1], directions[i], h, limit, polygons);
    if (figure.closed) Join(p[0], directions[edges - 1], directions[0], h, limit, polygons);
  }
}

}  // namespace d2d
