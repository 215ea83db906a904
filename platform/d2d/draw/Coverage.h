// The coverage of pixels by polygons: closed contours of straight edges in device pixels, filled
// by the non-zero or the even-odd rule, either as each pixel's exact covered area (antialiased)
// or as 1 for the pixels whose centre lies inside (aliased, the top-left rule: a centre on a left
// or top edge is inside, on a right or bottom edge outside). Rows are independent of each other,
// so they may be worked out on any threads in any order with the same results. Fills of
// rectangles use it; path geometries and glyph outlines, flattened into contours, use it too.
#pragma once

#include <windows.h>

#include <d2d1.h>

#include <cstdint>
#include <vector>

namespace d2d {

class CoverageRasteriser {
 public:
  struct Point {
    double x, y;
  };

  // Adds a closed contour (its last point joins its first). False, adding nothing, when a point
  // is not finite; contours of fewer than two points add nothing.
  bool AddContour(const Point* points, size_t count);
  // The pixels the contours reach, rounded out; empty when there is nothing to fill.
  D2D1_RECT_L Bounds() const;
  bool Empty() const { return edges_.empty(); }

  // A thread's working memory for Row.
  struct Scratch {
    std::vector<size_t> active;
    std::vector<double> ys;
    struct Crossing {
      double key, xa, xb;
      int dir;
      size_t order;
    };
    std::vector<Crossing> crossings;
    // A stretch of an edge inside a strip [ya, yb] of a row where the fill starts (sign 1, to its
    // right) or stops (-1), as AreaRow's column sums use it: its height yb - ya, least and greatest
    // x, rate (height / (hi - lo), 0 when upright) and sign.
    struct Term {
      double h, lo, hi, rate, sign;
    };
    std::vector<Term> terms;
    // The columns where AreaRow's column sums change their terms: a flag a column, or sorted.
    std::vector<uint8_t> cuts;
    std::vector<LONG> breaks;
    std::vector<int> reach;
  };
  // The coverage of pixels [left, right) of row y in [0, 1], one value each, into coverage.
  // Throws std::bad_alloc when the scratch cannot grow.
  void Row(LONG y, LONG left, LONG right, D2D1_FILL_MODE rule, bool aliased, Scratch& scratch,
           float* coverage) const;

 private:
  struct Edge {
    double x0, y0, x1, y1;  // y0 < y1
    double slope;           // dx / dy
    int dir;                // +1 where the contour runs down, -1 up
    double XAt(double y) const { return x0 + (y - y0) * slope; }
  };
  // The edges whose rows reach [top, bottom), into active.
  void ActiveEdges(double top, double bottom, std::vector<size_t>& active) const;
  void AreaRow(LONG y, LONG left, LONG right, D2D1_FILL_MODE rule, Scratch& scratch, float* coverage) const;
  void AliasedRow(LONG y, LONG left, LONG right, D2D1_FILL_MODE rule, Scratch& scratch, float* coverage) const;

  std::vector<Edge> edges_;  // sorted by y0
  double tallest_ = 0;       // the greatest y1 - y0
  double top_ = 0, bottom_ = 0, left_ = 0, right_ = 0;
};

}  // namespace d2d
