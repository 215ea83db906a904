// The coverage rasteriser against areas worked out here: each pixel square's overlap with a
// convex polygon by clipping the polygon to the square (the shoelace area of what is left), and
// with any polygon, self-crossing ones under either fill rule, by counting the winding number
// at a fine grid of points in the pixel; the aliased mode's pixel centres and its top-left rule;
// rows asked for in any order and clip giving the same values.
#include "d2d/support/PolygonArea.h"

#include "platform/d2d/draw/Coverage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using d2d::CoverageRasteriser;
using d2dtest::Area;
using d2dtest::OverlapOfConvex;
using d2dtest::Point;
using d2dtest::Winding;

// Coverage of pixels [left, right) of rows [top, bottom).
std::vector<float> Rasterise(const CoverageRasteriser& r, LONG left, LONG top, LONG right, LONG bottom,
                             D2D1_FILL_MODE rule, bool aliased) {
  std::vector<float> out(size_t(right - left) * size_t(bottom - top));
  CoverageRasteriser::Scratch scratch;
  for (LONG y = top; y < bottom; ++y)
    r.Row(y, left, right, rule, aliased, scratch, out.data() + size_t(y - top) * size_t(right - left));
  return out;
}

TEST(CoverageRasteriserTest, ARectangleFromHalfPixelsCoversItsEndPixelsByHalf) {
  CoverageRasteriser r;
  const Point rect[4] = {{0.5, 0}, {10.5, 0}, {10.5, 1}, {0.5, 1}};
  ASSERT_TRUE(r.AddContour(rect, 4));
  const std::vector<float> area = Rasterise(r, -1, 0, 13, 1, D2D1_FILL_MODE_WINDING, false);
  for (LONG x = -1; x < 13; ++x) {
    const float expected = x == 0 || x == 10 ? 0.5f : (x > 0 && x < 10 ? 1.0f : 0.0f);
    EXPECT_EQ(expected, area[size_t(x + 1)]) << x;
  }
  // Aliased: the centres 0.5 .. 9.5 lie in [0.5, 10.5); 10.5 lies on the right edge, outside.
  const std::vector<float> aliased = Rasterise(r, -1, 0, 13, 1, D2D1_FILL_MODE_WINDING, true);
  for (LONG x = -1; x < 13; ++x) EXPECT_EQ(x >= 0 && x < 10 ? 1.0f : 0.0f, aliased[size_t(x + 1)]) << x;
  const D2D1_RECT_L b = r.Bounds();
  EXPECT_EQ(0, b.left);
  EXPECT_EQ(11, b.right);
}

TEST(CoverageRasteriserTest, ConvexPolygonsCoverEachPixelByItsExactOverlap) {
  const std::vector<std::vector<Point>> shapes = {
      {{1.2, 0.7}, {9.6, 2.1}, {6.3, 8.9}},                      // a triangle, clockwise
      {{2.5, 1.5}, {2.5, 6.25}, {7.75, 6.25}, {7.75, 1.5}},      // a rectangle, counter-clockwise
      {{5, 0.3}, {9.4, 4}, {7.1, 9.2}, {2.2, 8.6}, {0.6, 3.3}},  // a pentagon
      {{3.1, 0.2}, {3.4, 9.8}, {3.7, 0.2}},                      // a thin sliver
  };
  for (size_t s = 0; s < shapes.size(); ++s) {
    SCOPED_TRACE(s);
    CoverageRasteriser r;
    ASSERT_TRUE(r.AddContour(shapes[s].data(), shapes[s].size()));
    for (D2D1_FILL_MODE rule : {D2D1_FILL_MODE_WINDING, D2D1_FILL_MODE_ALTERNATE}) {
      const std::vector<float> c = Rasterise(r, -1, -1, 11, 11, rule, false);
      double total = 0;
      for (LONG y = -1; y < 11; ++y)
        for (LONG x = -1; x < 11; ++x) {
          const double expected = OverlapOfConvex(shapes[s], x, y);
          ASSERT_NEAR(expected, c[size_t(y + 1) * 12 + size_t(x + 1)], 1e-6) << x << "," << y;
          total += c[size_t(y + 1) * 12 + size_t(x + 1)];
        }
      EXPECT_NEAR(Area(shapes[s]), total, 1e-5);
    }
  }
}

TEST(CoverageRasteriserTest, SelfCrossingShapesFollowTheirFillRule) {
  // A five-pointed star drawn in one stroke: its centre winds twice, so non-zero fills it and
  // even-odd leaves it empty; and two overlapping squares of the same direction.
  std::vector<Point> star;
  for (int i = 0; i < 5; ++i) {
    const double a = -3.14159265358979323846 / 2 + i * 4 * 3.14159265358979323846 / 5;
    star.push_back({8 + 7 * std::cos(a), 8 + 7 * std::sin(a)});
  }
  const std::vector<Point> squareA = {{1.5, 1.5}, {9.5, 1.5}, {9.5, 9.5}, {1.5, 9.5}},
                           squareB = {{5.25, 5.25}, {13.25, 5.25}, {13.25, 13.25}, {5.25, 13.25}};
  struct Case {
    std::vector<std::vector<Point>> contours;
  };
  const Case cases[] = {{{star}}, {{squareA, squareB}}};
  for (const Case& c : cases) {
    CoverageRasteriser r;
    for (const auto& contour : c.contours) ASSERT_TRUE(r.AddContour(contour.data(), contour.size()));
    for (D2D1_FILL_MODE rule : {D2D1_FILL_MODE_WINDING, D2D1_FILL_MODE_ALTERNATE}) {
      SCOPED_TRACE(rule);
      const std::vector<float> cov = Rasterise(r, 0, 0, 16, 16, rule, false);
      const std::vector<float> aliased = Rasterise(r, 0, 0, 16, 16, rule, true);
      const int n = 64;  // samples a side
      for (LONG y = 0; y < 16; ++y)
        for (LONG x = 0; x < 16; ++x) {
          auto inside = [&](double px, double py) {
            int w = 0;
            for (const auto& contour : c.contours) w += Winding(contour, px, py);
            return rule == D2D1_FILL_MODE_WINDING ? w != 0 : (w & 1) != 0;
          };
          int hits = 0;
          for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) hits += inside(x + (i + 0.5) / n, y + (j + 0.5) / n);
          // The samples' count is within about a row of samples per edge crossing the pixel.
          ASSERT_NEAR(double(hits) / (n * n), cov[size_t(y) * 16 + size_t(x)], 0.04) << x << "," << y;
          ASSERT_EQ(inside(x + 0.5, y + 0.5) ? 1.0f : 0.0f, aliased[size_t(y) * 16 + size_t(x)]) << x << "," << y;
        }
      if (c.contours.size() == 1) {
        EXPECT_EQ(rule == D2D1_FILL_MODE_WINDING ? 1.0f : 0.0f, cov[8 * 16 + 8]);
      }
    }
  }
}

TEST(CoverageRasteriserTest, AliasedPixelsOnLeftAndTopEdgesAreInThoseOnRightAndBottomOut) {
  CoverageRasteriser r;
  const Point rect[4] = {{0.5, 0.5}, {2.5, 0.5}, {2.5, 2.5}, {0.5, 2.5}};
  ASSERT_TRUE(r.AddContour(rect, 4));
  const std::vector<float> c = Rasterise(r, 0, 0, 4, 4, D2D1_FILL_MODE_WINDING, true);
  for (LONG y = 0; y < 4; ++y)
    for (LONG x = 0; x < 4; ++x) EXPECT_EQ(x < 2 && y < 2 ? 1.0f : 0.0f, c[size_t(y) * 4 + size_t(x)]) << x << "," << y;
}

TEST(CoverageRasteriserTest, RowsAreTheSameWhateverTheirOrderAndClip) {
  const std::vector<Point> shape = {{0.3, 2.2}, {30.7, 0.4}, {25.1, 19.9}, {12.6, 8.8}, {3.3, 17.1}};
  CoverageRasteriser r;
  ASSERT_TRUE(r.AddContour(shape.data(), shape.size()));
  const std::vector<float> whole = Rasterise(r, 0, 0, 32, 20, D2D1_FILL_MODE_WINDING, false);
  CoverageRasteriser::Scratch scratch;
  std::vector<float> part(9);
  for (LONG y = 19; y >= 0; y -= 3) {
    r.Row(y, 11, 20, D2D1_FILL_MODE_WINDING, false, scratch, part.data());
    for (LONG x = 11; x < 20; ++x) EXPECT_EQ(whole[size_t(y) * 32 + size_t(x)], part[size_t(x - 11)]) << x << "," << y;
  }
  const Point bad[3] = {{0, 0}, {NAN, 1}, {1, 1}};
  EXPECT_FALSE(r.AddContour(bad, 3));
  EXPECT_EQ(whole, Rasterise(r, 0, 0, 32, 20, D2D1_FILL_MODE_WINDING, false));
}

// A whole row gives each column the bits that asking for that column alone gives, for shapes
// whose columns share values over long stretches: rectangles on whole and on fractional pixels,
// vertical edges on whole pixels, sloped and crossing edges, and a frame (a rectangle with a
// rectangular hole, both fill rules).
TEST(CoverageRasteriserTest, AWholeRowHoldsTheBitsOfEachColumnAskedAlone) {
  const std::vector<std::vector<std::vector<Point>>> shapes = {
      {{{0, 0}, {40, 0}, {40, 9}, {0, 9}}},
      {{{3, 1}, {37, 1}, {37, 8}, {3, 8}}},
      {{{2.25, 0.5}, {31.75, 0.5}, {31.75, 7.5}, {2.25, 7.5}}},
      {{{5, 0}, {5.5, 9}, {36, 9}, {36, 0}}},
      {{{0.5, 0.2}, {39.5, 8.7}, {39.5, 0.2}, {0.5, 8.7}}},
      {{{1, 1}, {39, 1}, {39, 8}, {1, 8}}, {{10, 3}, {10, 6}, {30.5, 6}, {30.5, 3}}},
      // Rows wider than a glyph's, worked out from cut to cut rather than column by column.
      {{{2.25, 0.5}, {1500.75, 0.5}, {1500.75, 7.5}, {2.25, 7.5}}},
      {{{-1, 0.2}, {1501.5, 8.7}, {1501.5, 0.2}, {-1, 8.7}}},
      {{{1, 1}, {1499, 1}, {1499, 8}, {1, 8}}, {{700, 3}, {700, 6}, {730.5, 6}, {730.5, 3}}},
  };
  for (size_t k = 0; k < shapes.size(); ++k) {
    CoverageRasteriser r;
    for (const std::vector<Point>& contour : shapes[k]) ASSERT_TRUE(r.AddContour(contour.data(), contour.size()));
    for (const D2D1_FILL_MODE rule : {D2D1_FILL_MODE_WINDING, D2D1_FILL_MODE_ALTERNATE}) {
      SCOPED_TRACE(testing::Message() << "shape " << k << ", rule " << rule);
      const LONG right = k < 6 ? 44 : 1504, span = right + 2;
      const std::vector<float> whole = Rasterise(r, -2, 0, right, 10, rule, false);
      CoverageRasteriser::Scratch scratch;
      size_t partial = 0;
      for (LONG y = 0; y < 10; ++y)
        for (LONG x = -2; x < right; ++x) {
          float alone = -1;
          r.Row(y, x, x + 1, rule, false, scratch, &alone);
          const float got = whole[size_t(y) * size_t(span) + size_t(x + 2)];
          ASSERT_EQ(0, std::memcmp(&alone, &got, sizeof got)) << x << "," << y << ": " << alone << " " << got;
          partial += got > 0 && got < 1;
        }
      if (k == 0) {
        EXPECT_EQ(0u, partial) << "a rectangle on whole pixels covers its pixels wholly";
      }
      if (k == 2 || k >= 6) {
        EXPECT_GT(partial, 0u);
      }
    }
  }
}

}  // namespace
