#include "platform/d2d/draw/Coverage.h"

#include "platform/d2d/Surface.h"

#include <algorithm>
#include <cmath>

namespace d2d {
namespace {

// Rows of AreaRow up to this many columns are swept column by column.
constexpr size_t kSweptColumns = 512;

bool Filled(int winding, D2D1_FILL_MODE rule) {
  return rule == D2D1_FILL_MODE_WINDING ? winding != 0 : (winding & 1) != 0;
}

// The area of the part of column [left, right) of a strip [ya, yb] that lies right of the
// stretch t of a boundary from (xa, ya) to (xb, yb): the height of the stretch's part left of the
// column, and the area right of its part inside the column. It depends on t and the column alone.
double AreaRight(const CoverageRasteriser::Scratch::Term& t, double left, double right) {
  if (t.hi <= left) return t.h;
  if (t.lo >= right) return 0;
  if (t.hi == t.lo) return t.h * (right - t.lo);
  const double from = std::max(t.lo, left), to = std::min(t.hi, right);
  return t.rate * (from - t.lo) + t.rate * (to - from) * (right - (from + to) / 2);
}

}  // namespace

bool CoverageRasteriser::AddContour(const Point* points, size_t count) {
  if (count < 2) return true;
  for (size_t i = 0; i < count; ++i)
    if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) return false;
  std::vector<Edge> added;
  added.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const Point& a = points[i];
    const Point& b = points[(i + 1) % count];
    if (a.y == b.y) continue;  // a horizontal edge bounds nothing
    Edge e;
    if (a.y < b.y)
      e = Edge{a.x, a.y, b.x, b.y, 0, +1};
    else
      e = Edge{b.x, b.y, a.x, a.y, 0, -1};
    e.slope = (e.x1 - e.x0) / (e.y1 - e.y0);
    added.push_back(e);
  }
  bool bounded = !edges_.empty();
  for (const Edge& e : added) {
    if (!bounded) {
      top_ = e.y0, bottom_ = e.y1, left_ = right_ = e.x0;
      bounded = true;
    }
    top_ = std::min(top_, e.y0), bottom_ = std::max(bottom_, e.y1);
    left_ = std::min({left_, e.x0, e.x1}), right_ = std::max({right_, e.x0, e.x1});
    tallest_ = std::max(tallest_, e.y1 - e.y0);
  }
  auto byTop = [](const Edge& a, const Edge& b) { return a.y0 < b.y0; };
  std::stable_sort(added.begin(), added.end(), byTop);
  const size_t before = edges_.size();
  edges_.insert(edges_.end(), added.begin(), added.end());
  std::inplace_merge(edges_.begin(), edges_.begin() + std::ptrdiff_t(before), edges_.end(), byTop);
  return true;
}

D2D1_RECT_L CoverageRasteriser::Bounds() const {
  if (edges_.empty()) return D2D1_RECT_L{0, 0, 0, 0};
  auto edge = [](double v) {
    return LONG(std::max<double>(kInfiniteMin, std::min<double>(kInfiniteMax, v)));
  };
  D2D1_RECT_L r{edge(std::floor(left_)), edge(std::floor(top_)), edge(std::ceil(right_)), edge(std::ceil(bottom_))};
  return IsEmpty(r) ? D2D1_RECT_L{0, 0, 0, 0} : r;
}

void CoverageRasteriser::ActiveEdges(double top, double bottom, std::vector<size_t>& active) const {
  active.clear();
  // Edges starting at or above top - tallest_ may reach the row; later ones start below it.
  auto first = std::lower_bound(edges_.begin(), edges_.end(), top - tallest_,
                                [](const Edge& e, double y) { return e.y0 < y; });
  for (auto it = first; it != edges_.end() && it->y0 < bottom; ++it)
    if (it->y1 > top) active.push_back(size_t(it - edges_.begin()));
}

void CoverageRasteriser::Row(LONG y, LONG left, LONG right, D2D1_FILL_MODE rule, bool aliased, Scratch& scratch,
                             float* coverage) const {
  if (right <= left) return;
  std::fill(coverage, coverage + (right - left), 0.0f);
  if (aliased)
    AliasedRow(y, left, right, rule, scratch, coverage);
  else
    AreaRow(y, left, right, rule, scratch, coverage);
}

// The strip [y, y + 1] is cut at every end of an edge and every crossing of two edges inside it.
// Between cuts the edges keep their order from left to right, so the regions between them have
// a constant winding number: the edges where the fill starts add the area to their right, those
// where it stops take it away. A column's coverage is the sum over those stretches of their area
// inside it, each worked out from the stretch and the column alone, so that it does not depend on
// which columns are asked for.
void CoverageRasteriser::AreaRow(LONG y, LONG left, LONG right, D2D1_FILL_MODE rule, Scratch& scratch,
                                 float* coverage) const {
  const double top = y, bottom = double(y) + 1;
  ActiveEdges(top, bottom, scratch.active);
  if (scratch.active.empty()) return;
  std::vector<double>& ys = scratch.ys;
  ys.clear();
  ys.push_back(top);
  ys.push_back(bottom);
  for (size_t i = 0; i < scratch.active.size(); ++i) {
    const Edge& a = edges_[scratch.active[i]];
    if (a.y0 > top) ys.push_back(a.y0);
    if (a.y1 < bottom) ys.push_back(a.y1);
    for (size_t j = i + 1; j < scratch.active.size(); ++j) {
      const Edge& b = edges_[scratch.active[j]];
      const double lo = std::max({a.y0, b.y0, top}), hi = std::min({a.y1, b.y1, bottom});
      if (!(hi > lo)) continue;
      const double d0 = a.XAt(lo) - b.XAt(lo), d1 = a.XAt(hi) - b.XAt(hi);
      if ((d0 < 0 && d1 > 0) || (d0 > 0 && d1 < 0)) {
        const double t = d0 / (d0 - d1), cut = lo + t * (hi - lo);
        if (cut > lo && cut < hi) ys.push_back(cut);
      }
    }
  }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  auto& crossings = scratch.crossings;
  // The boundaries: each one's height, least and greatest x and rate, worked out once for the row.
  std::vector<Scratch::Term>& terms = scratch.terms;
  terms.clear();
  double lo = INFINITY, hi = -INFINITY;
  for (size_t k = 0; k + 1 < ys.size(); ++k) {
    const double ya = ys[k], yb = ys[k + 1];
    crossings.clear();
    for (size_t n = 0; n < scratch.active.size(); ++n) {
      const Edge& e = edges_[scratch.active[n]];
      if (e.y0 > ya || e.y1 < yb) continue;
      const double xa = e.XAt(ya), xb = e.XAt(yb);
      crossings.push_back(Scratch::Crossing{(xa + xb) / 2, xa, xb, e.dir, n});
    }
    std::sort(crossings.begin(), crossings.end(), [](const Scratch::Crossing& p, const Scratch::Crossing& q) {
      return p.key < q.key || (p.key == q.key && p.order < q.order);
    });
    int winding = 0;
    for (const Scratch::Crossing& c : crossings) {
      const bool before = Filled(winding, rule);
      winding += c.dir;
      const bool after = Filled(winding, rule);
      if (before == after) continue;
      Scratch::Term t;
      t.h = yb - ya, t.lo = std::min(c.xa, c.xb), t.hi = std::max(c.xa, c.xb), t.sign = after ? 1.0 : -1.0;
      t.rate = t.hi == t.lo ? 0 : t.h / (t.hi - t.lo);
      terms.push_back(t);
      lo = std::min({lo, c.xa, c.xb}), hi = std::max({hi, c.xa, c.xb});
    }
  }
  if (terms.empty()) return;
  // A column's coverage sums every boundary's area (AreaRight) in one fixed order; columns right
  // of all of them share one value, and those left of all of them are empty. A boundary wholly
  // right of the column adds a zero (+0 or -0), which leaves the sum as it is: the sum starts at
  // +0, and a sum in round-to-nearest is -0 only when both its terms are, so it is never -0, and
  // adding a zero to anything but -0 changes nothing. Those terms are left out.
  auto columnValue = [&terms](LONG c) {
    const double left = c, right = double(c) + 1;
    double sum = 0;
    for (const Scratch::Term& t : terms)
      if (t.lo < right) sum += t.sign * AreaRight(t, left, right);
    return float(sum > 0 ? (sum < 1 ? sum : 1) : 0);
  };
  const double firstRight = std::ceil(hi);
  const LONG from = LONG(std::max<double>(left, std::floor(lo))), to = LONG(std::min<double>(right, firstRight));
  // A segment reaches into the columns [floor(lo), ceil(hi)) of its least and greatest x; every
  // other column lies wholly right of it (AreaRight gives its height) or wholly left of it (0),
  // and which of the two changes only at those two columns. Between the columns where some
  // segment reaches in or changes sides (the cuts), each column's sum is thus made of the same
  // terms in the same order, and where no segment reaches in, the cut's value stands for the
  // columns up to the next cut.
  if (to > from) {
    auto column = [from, to](double v) { return LONG(std::max<double>(from, std::min<double>(to, v))); };
    const size_t width = size_t(to - from);
    // reach: how many segments start (+) and stop (-) reaching into a column. A narrow row (a
    // glyph's) is swept column by column; a wide one (a large fill's) from cut to cut.
    std::vector<int>& reach = scratch.reach;
    if (width <= kSweptColumns || width <= 16 * terms.size()) {
      std::vector<uint8_t>& cuts = scratch.cuts;
      reach.assign(width + 1, 0);
      cuts.assign(width + 1, 0);
      cuts[0] = 1;
      for (const Scratch::Term& t : terms) {
        const LONG a = column(std::floor(t.lo)), b = column(std::ceil(t.hi));
        cuts[size_t(a - from)] = 1, cuts[size_t(b - from)] = 1;
        if (a < b) ++reach[size_t(a - from)], --reach[size_t(b - from)];
      }
      int reaching = 0;
      float value = 0;
      for (size_t i = 0; i < width; ++i) {
        reaching += reach[i];
        if (reaching > 0 || cuts[i]) value = columnValue(from + LONG(i));
        coverage[size_t(from - left) + i] = value;
      }
    } else {
      std::vector<LONG>& breaks = scratch.breaks;
      breaks.clear();
      breaks.push_back(from);
      breaks.push_back(to);
      for (const Scratch::Term& t : terms) {
        breaks.push_back(column(std::floor(t.lo)));
        breaks.push_back(column(std::ceil(t.hi)));
      }
      std::sort(breaks.begin(), breaks.end());
      breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
      // reach[i]: the change at breaks[i], as a running sum.
      reach.assign(breaks.size(), 0);
      const auto at = [&breaks](LONG c) {
        return size_t(std::lower_bound(breaks.begin(), breaks.end(), c) - breaks.begin());
      };
      for (const Scratch::Term& t : terms) {
        const LONG a = column(std::floor(t.lo)), b = column(std::ceil(t.hi));
        if (a < b) ++reach[at(a)], --reach[at(b)];
      }
      int reaching = 0;
      for (size_t i = 0; i + 1 < breaks.size(); ++i) {
        reaching += reach[i];
        if (reaching > 0) {
          for (LONG x = breaks[i]; x < breaks[i + 1]; ++x) coverage[x - left] = columnValue(x);
        } else {
          std::fill(coverage + (breaks[i] - left), coverage + (breaks[i + 1] - left), columnValue(breaks[i]));
        }
      }
    }
  }
  if (to < right) {
    const float beyond = columnValue(std::max(to, LONG(firstRight)));
    for (LONG x = std::max(to, left); x < right; ++x) coverage[x - left] = beyond;
  }
}

// The row's centre line y + 0.5 meets the edges whose [y0, y1) holds it; between two meetings the
// winding number is constant, and a pixel is in when its centre x + 0.5 lies in [from, to) of a
// filled stretch.
void CoverageRasteriser::AliasedRow(LONG y, LONG left, LONG right, D2D1_FILL_MODE rule, Scratch& scratch,
                                    float* coverage) const {
  const double centre = double(y) + 0.5;
  // Edges with y0 <= centre < y1.
  ActiveEdges(centre, std::nextafter(centre, INFINITY), scratch.active);
  auto& crossings = scratch.crossings;
  crossings.clear();
  for (size_t n = 0; n < scratch.active.size(); ++n) {
    const Edge& e = edges_[scratch.active[n]];
    if (!(e.y0 <= centre && centre < e.y1)) continue;
    const double x = e.XAt(centre);
    crossings.push_back(Scratch::Crossing{x, x, x, e.dir, n});
  }
  std::sort(crossings.begin(), crossings.end(), [](const Scratch::Crossing& p, const Scratch::Crossing& q) {
    return p.key < q.key || (p.key == q.key && p.order < q.order);
  });
  int winding = 0;
  for (size_t k = 0; k + 1 < crossings.size(); ++k) {
    winding += crossings[k].dir;
    if (!Filled(winding, rule)) continue;
    // Pixels i with i + 0.5 in [from, to).
    const double from = std::ceil(crossings[k].key - 0.5), to = std::ceil(crossings[k + 1].key - 0.5);
    const double a = std::max(from, double(left)), b = std::min(to, double(right));
    for (LONG i = LONG(a); i < LONG(b); ++i) coverage[i - left] = 1.0f;
  }
}

}  // namespace d2d
