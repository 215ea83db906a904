#include "platform/d2d/draw/PathGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace d2d {
namespace {

// A curve is cut into at most this many pieces, whatever its size and the tolerance.
constexpr double kMaxPiecesPerCurve = 65536;

struct Affine {
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
  explicit Affine(const D2D1_MATRIX_3X2_F* m) {
    if (m) m11 = m->_11, m12 = m->_12, m21 = m->_21, m22 = m->_22, dx = m->_31, dy = m->_32;
  }
  FlatPoint operator()(D2D1_POINT_2F p) const {
    return FlatPoint{p.x * m11 + p.y * m21 + dx, p.x * m12 + p.y * m22 + dy};
  }
};

double Tolerance(float tolerance) {
  return tolerance > 0 && std::isfinite(tolerance) ? double(tolerance) : double(kDefaultFlatteningTolerance);
}

// A segment under the transform: four control points (a line keeps its ends in p0 and p3).
struct Piece {
  bool cubic;
  FlatPoint p[4];
  FlatPoint At(double t) const {
    if (!cubic) return FlatPoint{p[0].x + (p[3].x - p[0].x) * t, p[0].y + (p[3].y - p[0].y) * t};
    const double s = 1 - t;
    const double a = s * s * s, b = 3 * s * s * t, c = 3 * s * t * t, d = t * t * t;
    return FlatPoint{a * p[0].x + b * p[1].x + c * p[2].x + d * p[3].x,
                     a * p[0].y + b * p[1].y + c * p[2].y + d * p[3].y};
  }
  FlatPoint Derivative(double t) const {
    if (!cubic) return FlatPoint{p[3].x - p[0].x, p[3].y - p[0].y};
    const double s = 1 - t;
    const double a = 3 * s * s, b = 6 * s * t, c = 3 * t * t;
    return FlatPoint{a * (p[1].x - p[0].x) + b * (p[2].x - p[1].x) + c * (p[3].x - p[2].x),
                     a * (p[1].y - p[0].y) + b * (p[2].y - p[1].y) + c * (p[3].y - p[2].y)};
  }
  // The number of pieces of equal parameter steps whose polygon stays within tolerance of the
  // curve: the bound n = sqrt(3 M / (4 tolerance)) on the second differences M of the control
  // points.
  double Pieces(double tolerance) const {
    if (!cubic) return 1;
    auto second = [](const FlatPoint& a, const FlatPoint& b, const FlatPoint& c) {
      return std::hypot(a.x - 2 * b.x + c.x, a.y - 2 * b.y + c.y);
    };
    const double m = std::max(second(p[0], p[1], p[2]), second(p[1], p[2], p[3]));
    const double n = std::ceil(std::sqrt(3 * m / (4 * tolerance)));
    return std::isfinite(n) ? std::clamp(n, 1.0, kMaxPiecesPerCurve) : kMaxPiecesPerCurve;
  }
};

// The pieces of a figure in order, its closing line last for a closed figure.
std::vector<Piece> PiecesOf(const PathFigure& figure, const Affine& m) {
  std::vector<Piece> pieces;
  pieces.reserve(figure.segments.size() + 1);
  FlatPoint from = m(figure.start);
  for (const PathSegment& s : figure.segments) {
    Piece piece{s.cubic, {from, m(s.c1), m(s.c2), m(s.end)}};
    pieces.push_back(piece);
    from = piece.p[3];
  }
  if (figure.closed) pieces.push_back(Piece{false, {from, from, from, m(figure.start)}});
  return pieces;
}

// One straight piece of a flattened figure, with where it lies on its segment.
struct FlatEdge {
  FlatPoint a, b;
  double length;
  size_t piece;
  double t0, t1;
};

// Walks a figure's flattening: edge(a, b, piece, t0, t1) for every straight piece in order.
template <class EdgeFn>
void Flatten(const std::vector<Piece>& pieces, double tolerance, EdgeFn edge) {
  for (size_t k = 0; k < pieces.size(); ++k) {
    const Piece& piece = pieces[k];
    const double n = piece.Pieces(tolerance);
    FlatPoint a = piece.p[0];
    double t0 = 0;
    for (double i = 1; i <= n; ++i) {
      const double t1 = i == n ? 1.0 : i / n;
      const FlatPoint b = i == n ? piece.p[3] : piece.At(t1);
      edge(a, b, k, t0, t1);
      a = b;
      t0 = t1;
    }
  }
}

// A measurement that runs out of memory answers E_OUTOFMEMORY.
template <class Body>
HRESULT Guarded(Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// The extremes of a + b t + c t^2 (the derivative of a cubic's coordinate, up to a factor) in
// (0, 1) into ts.
void Roots(double a, double b, double c, double* ts, int& count) {
  count = 0;
  auto keep = [&](double t) {
    if (t > 0 && t < 1) ts[count++] = t;
  };
  if (std::fabs(c) < 1e-12) {
    if (std::fabs(b) > 1e-12) keep(-a / b);
    return;
  }
  const double disc = b * b - 4 * c * a;
  if (disc < 0) return;
  const double root = std::sqrt(disc);
  keep((-b + root) / (2 * c));
  keep((-b - root) / (2 * c));
}

class PathGeometry;

class GeometrySink final : public ID2D1GeometrySink {
  D2D_LAYER_REFCOUNT
 public:
  explicit GeometrySink(PathGeometry* geometry);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == __uuidof(IUnknown) || riid == __uuidof(ID2D1SimplifiedGeometrySink) ||
        riid == __uuidof(ID2D1GeometrySink)) {
      *out = static_cast<ID2D1GeometrySink*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }

  // ID2D1SimplifiedGeometrySink
  void STDMETHODCALLTYPE SetFillMode(D2D1_FILL_MODE fillMode) override;
  void STDMETHODCALLTYPE SetSegmentFlags(D2D1_PATH_SEGMENT) override {}
  void STDMETHODCALLTYPE BeginFigure(D2D1_POINT_2F startPoint, D2D1_FIGURE_BEGIN figureBegin) override {
    if (!Usable()) return;
    if (inFigure_) return Fail(D2DERR_WRONG_STATE);
    figure_ = PathFigure{};
    figure_.start = startPoint;
    figure_.filled = figureBegin == D2D1_FIGURE_BEGIN_FILLED;
    inFigure_ = true;
  }
  void STDMETHODCALLTYPE AddLines(const D2D1_POINT_2F* points, UINT count) override {
    if (!Segments(points, count)) return;
    for (UINT i = 0; i < count; ++i) Add(PathSegment{false, {0, 0}, {0, 0}, points[i]});
  }
  void STDMETHODCALLTYPE AddBeziers(const D2D1_BEZIER_SEGMENT* beziers, UINT count) override {
    if (!Segments(beziers, count)) return;
    for (UINT i = 0; i < count; ++i) Add(PathSegment{true, beziers[i].point1, beziers[i].point2, beziers[i].point3});
  }
  void STDMETHODCALLTYPE EndFigure(D2D1_FIGURE_END figureEnd) override {
    if (!Usable()) return;
    if (!inFigure_) return Fail(D2DERR_WRONG_STATE);
    figure_.closed = figureEnd == D2D1_FIGURE_END_CLOSED;
    try {
      figures_.push_back(std::move(figure_));
    } catch (const std::bad_alloc&) {
      return Fail(E_OUTOFMEMORY);
    }
    inFigure_ = false;
  }
  HRESULT STDMETHODCALLTYPE Close() override;

  // ID2D1GeometrySink
  void STDMETHODCALLTYPE AddLine(D2D1_POINT_2F point) override { AddLines(&point, 1); }
  void STDMETHODCALLTYPE AddBezier(const D2D1_BEZIER_SEGMENT* bezier) override { AddBeziers(bezier, 1); }
  void STDMETHODCALLTYPE AddQuadraticBezier(const D2D1_QUADRATIC_BEZIER_SEGMENT* bezier) override {
    AddQuadraticBeziers(bezier, 1);
  }
  void STDMETHODCALLTYPE AddQuadraticBeziers(const D2D1_QUADRATIC_BEZIER_SEGMENT* beziers, UINT count) override {
    if (!Segments(beziers, count)) return;
    for (UINT i = 0; i < count; ++i) {
      // The cubic of a quadratic: its control points two thirds of the way to the quadratic's.
      const D2D1_POINT_2F from = figure_.segments.empty() ? figure_.start : figure_.segments.back().end;
      const D2D1_POINT_2F c = beziers[i].point1, to = beziers[i].point2;
      const D2D1_POINT_2F c1{from.x + 2.0f / 3.0f * (c.x - from.x), from.y + 2.0f / 3.0f * (c.y - from.y)};
      const D2D1_POINT_2F c2{to.x + 2.0f / 3.0f * (c.x - to.x), to.y + 2.0f / 3.0f * (c.y - to.y)};
      Add(PathSegment{true, c1, c2, to});
    }
  }
  void STDMETHODCALLTYPE AddArc(const D2D1_ARC_SEGMENT*) override {
    if (Usable()) Fail(E_NOTIMPL);
  }

 private:
  bool Usable() const { return !closed_ && SUCCEEDED(error_); }
  void Fail(HRESULT hr) {
    if (SUCCEEDED(error_)) error_ = hr;
  }
  template <class T>
  bool Segments(const T* items, UINT count) {
    if (!Usable()) return false;
    if (!inFigure_) {
      Fail(D2DERR_WRONG_STATE);
      return false;
    }
    if (count > 0 && !items) {
      Fail(E_INVALIDARG);
      return false;
    }
    return true;
  }
  void Add(const PathSegment& segment) {
    try {
      figure_.segments.push_back(segment);
    } catch (const std::bad_alloc&) {
      Fail(E_OUTOFMEMORY);
    }
  }

  ComPtr<PathGeometry> geometry_;
  std::vector<PathFigure> figures_;
  PathFigure figure_;
  D2D1_FILL_MODE fillMode_ = D2D1_FILL_MODE_ALTERNATE;
  bool inFigure_ = false;
  bool closed_ = false;
  HRESULT error_ = S_OK;
};

class PathGeometry final : public ID2D1PathGeometry1 {
  D2D_LAYER_REFCOUNT
 public:
  explicit PathGeometry(ID2D1Factory* factory) : factory_(factory) {}
  static const GUID& LayerIid() { return IID_LayerPathGeometry; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IID_LayerPathGeometry || riid == __uuidof(IUnknown) || riid == __uuidof(ID2D1Resource) ||
        riid == __uuidof(ID2D1Geometry) || riid == __uuidof(ID2D1PathGeometry) ||
        riid == __uuidof(ID2D1PathGeometry1)) {
      *out = static_cast<ID2D1PathGeometry1*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }

  // ID2D1Resource
  void STDMETHODCALLTYPE GetFactory(ID2D1Factory** factory) const override {
    if (!factory) return;
    *factory = factory_.Get();
    if (*factory) (*factory)->AddRef();
  }

  // ID2D1Geometry
  HRESULT STDMETHODCALLTYPE GetBounds(const D2D1_MATRIX_3X2_F* worldTransform, D2D1_RECT_F* bounds) const override {
    if (!bounds) return E_POINTER;
    if (state_ != State::Closed) return D2DERR_WRONG_STATE;
    return Guarded([&] {
      const Affine m(worldTransform);
      double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
      auto include = [&](const FlatPoint& p) {
        left = std::min(left, p.x), right = std::max(right, p.x);
        top = std::min(top, p.y), bottom = std::max(bottom, p.y);
      };
      for (const PathFigure& figure : figures_) {
        include(m(figure.start));
        for (const Piece& piece : PiecesOf(figure, m)) {
          include(piece.p[3]);
          if (!piece.cubic) continue;
          const FlatPoint* p = piece.p;
          double ts[4];
          int nx = 0, ny = 0;
          Roots(p[1].x - p[0].x, 2 * (p[2].x - 2 * p[1].x + p[0].x), p[3].x - 3 * p[2].x + 3 * p[1].x - p[0].x, ts, nx);
          Roots(p[1].y - p[0].y, 2 * (p[2].y - 2 * p[1].y + p[0].y), p[3].y - 3 * p[2].y + 3 * p[1].y - p[0].y, ts + nx,
                ny);
          for (int i = 0; i < nx + ny; ++i) include(piece.At(ts[i]));
        }
      }
      *bounds = D2D1_RECT_F{float(left), float(top), float(right), float(bottom)};
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE GetWidenedBounds(FLOAT, ID2D1StrokeStyle*, const D2D1_MATRIX_3X2_F*, FLOAT,
                                             D2D1_RECT_F*) const override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE StrokeContainsPoint(D2D1_POINT_2F, FLOAT, ID2D1StrokeStyle*, const D2D1_MATRIX_3X2_F*,
                                                FLOAT, BOOL* contains) const override {
    if (contains) *contains = FALSE;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE FillContainsPoint(D2D1_POINT_2F, const D2D1_MATRIX_3X2_F*, FLOAT,
                                              BOOL* contains) const override {
    if (contains) *contains = FALSE;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CompareWithGeometry(ID2D1Geometry*, const D2D1_MATRIX_3X2_F*, FLOAT,
                                                D2D1_GEOMETRY_RELATION* relation) const override {
    if (relation) *relation = D2D1_GEOMETRY_RELATION_UNKNOWN;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Simplify(D2D1_GEOMETRY_SIMPLIFICATION_OPTION, const D2D1_MATRIX_3X2_F*, FLOAT,
                                     ID2D1SimplifiedGeometrySink*) const override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Tessellate(const D2D1_MATRIX_3X2_F*, FLOAT, ID2D1TessellationSink*) const override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CombineWithGeometry(ID2D1Geometry*, D2D1_COMBINE_MODE, const D2D1_MATRIX_3X2_F*, FLOAT,
                                                ID2D1SimplifiedGeometrySink*) const override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Outline(const D2D1_MATRIX_3X2_F*, FLOAT, ID2D1SimplifiedGeometrySink*) const override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ComputeArea(const D2D1_MATRIX_3X2_F*, FLOAT, FLOAT* area) const override {
    if (area) *area = 0;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ComputeLength(const D2D1_MATRIX_3X2_F* worldTransform, FLOAT flatteningTolerance,
                                          FLOAT* length) const override {
    if (!length) return E_POINTER;
    if (state_ != State::Closed) return D2DERR_WRONG_STATE;
    return Guarded([&] {
      const Affine m(worldTransform);
      double total = 0;
      for (const PathFigure& figure : figures_)
        Flatten(PiecesOf(figure, m), Tolerance(flatteningTolerance),
                [&](const FlatPoint& a, const FlatPoint& b, size_t, double, double) {
                  total += std::hypot(b.x - a.x, b.y - a.y);
                });
      *length = float(total);
      return S_OK;
    });
  }
  // The point at that length along the flattened figures (the first point for a length below 0,
  // the last one past the end), placed on its segment at the parameter the flattening gives it,
  // with the segment's unit tangent there. NaN for both on a geometry without figures.
  HRESULT STDMETHODCALLTYPE ComputePointAtLength(FLOAT length, const D2D1_MATRIX_3X2_F* worldTransform,
                                                 FLOAT flatteningTolerance, D2D1_POINT_2F* point,
                                                 D2D1_POINT_2F* unitTangentVector) const override {
    if (state_ != State::Closed) return D2DERR_WRONG_STATE;
    return Guarded([&] {
      const Affine m(worldTransform);
      const double wanted = std::isnan(length) ? 0.0 : std::max(0.0, double(length));
      double walked = 0;
      bool found = false;
      // The edge the point lies on (the last one when the length is past the end), and where.
      bool any = false;
      Piece piece{};
      FlatPoint a{0, 0}, b{0, 0};
      double t = 0;
      for (const PathFigure& figure : figures_) {
        if (found) break;
        const std::vector<Piece> pieces = PiecesOf(figure, m);
        Flatten(pieces, Tolerance(flatteningTolerance),
                [&](const FlatPoint& from, const FlatPoint& to, size_t k, double t0, double t1) {
                  if (found) return;
                  const double edge = std::hypot(to.x - from.x, to.y - from.y);
                  any = true;
                  piece = pieces[k], a = from, b = to;
                  if (walked + edge >= wanted) {
                    t = t0 + (t1 - t0) * (edge > 0 ? std::clamp((wanted - walked) / edge, 0.0, 1.0) : 0.0);
                    found = true;
                  } else {
                    t = t1;
                  }
                  walked += edge;
                });
      }
      FlatPoint at{NAN, NAN}, tangent{NAN, NAN};
      if (any) {
        at = piece.At(t);
        FlatPoint d = piece.Derivative(t);
        if (!(std::hypot(d.x, d.y) > 0)) d = FlatPoint{b.x - a.x, b.y - a.y};
        const double norm = std::hypot(d.x, d.y);
        if (norm > 0) tangent = FlatPoint{d.x / norm, d.y / norm};
      } else if (!figures_.empty()) {
        at = m(figures_.front().start);
      }
      if (point) *point = D2D1_POINT_2F{float(at.x), float(at.y)};
      if (unitTangentVector) *unitTangentVector = D2D1_POINT_2F{float(tangent.x), float(tangent.y)};
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE Widen(FLOAT, ID2D1StrokeStyle*, const D2D1_MATRIX_3X2_F*, FLOAT,
                                  ID2D1SimplifiedGeometrySink*) const override {
    return E_NOTIMPL;
  }

  // ID2D1PathGeometry
  HRESULT STDMETHODCALLTYPE Open(ID2D1GeometrySink** geometrySink) override {
    if (!geometrySink) return E_POINTER;
    *geometrySink = nullptr;
    if (state_ != State::Empty) return D2DERR_WRONG_STATE;
    GeometrySink* sink = new (std::nothrow) GeometrySink(this);
    if (!sink) return E_OUTOFMEMORY;
    state_ = State::Open;
    *geometrySink = sink;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Stream(ID2D1GeometrySink* geometrySink) const override {
    if (!geometrySink) return E_POINTER;
    if (state_ != State::Closed) return D2DERR_WRONG_STATE;
    geometrySink->SetFillMode(fillMode_);
    for (const PathFigure& figure : figures_) {
      geometrySink->BeginFigure(figure.start, figure.filled ? D2D1_FIGURE_BEGIN_FILLED : D2D1_FIGURE_BEGIN_HOLLOW);
      for (const PathSegment& s : figure.segments) {
        if (s.cubic) {
          const D2D1_BEZIER_SEGMENT bezier{s.c1, s.c2, s.end};
          geometrySink->AddBezier(&bezier);
        } else {
          geometrySink->AddLine(s.end);
        }
      }
      geometrySink->EndFigure(figure.closed ? D2D1_FIGURE_END_CLOSED : D2D1_FIGURE_END_OPEN);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSegmentCount(UINT32* count) const override {
    if (!count) return E_POINTER;
    if (state_ != State::Closed) return D2DERR_WRONG_STATE;
    size_t n = 0;
    for (const PathFigure& figure : figures_) n += figure.segments.size();
    *count = UINT32(n);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFigureCount(UINT32* count) const override {
    if (!count) return E_POINTER;
    if (state_ != State::Closed) return D2DERR_WRONG_STATE;
    *count = UINT32(figures_.size());
    return S_OK;
  }

  // ID2D1PathGeometry1
  HRESULT STDMETHODCALLTYPE ComputePointAndSegmentAtLength(FLOAT, UINT32, const D2D1_MATRIX_3X2_F*, FLOAT,
                                                           D2D1_POINT_DESCRIPTION*) const override {
    return E_NOTIMPL;
  }

  // What the sink hands over when it closes well (or the failure that leaves the geometry unusable).
  void Finish(HRESULT result, std::vector<PathFigure>&& figures, D2D1_FILL_MODE fillMode) {
    if (FAILED(result)) {
      state_ = State::Failed;
      return;
    }
    figures_ = std::move(figures);
    fillMode_ = fillMode;
    state_ = State::Closed;
  }

  bool Flat(const D2D1_MATRIX_3X2_F* transform, float tolerance, std::vector<FlatFigure>& out,
            D2D1_FILL_MODE* fillMode) const {
    if (state_ != State::Closed) return false;
    const Affine m(transform);
    out.clear();
    out.reserve(figures_.size());
    for (const PathFigure& figure : figures_) {
      FlatFigure flat;
      flat.filled = figure.filled;
      flat.closed = figure.closed;
      flat.points.push_back(m(figure.start));
      std::vector<Piece> pieces = PiecesOf(figure, m);
      // The closing line's end is the start again: it is not repeated.
      if (figure.closed) pieces.pop_back();
      Flatten(pieces, Tolerance(tolerance),
              [&](const FlatPoint&, const FlatPoint& b, size_t, double, double) { flat.points.push_back(b); });
      out.push_back(std::move(flat));
    }
    if (fillMode) *fillMode = fillMode_;
    return true;
  }

 private:
  enum class State { Empty, Open, Closed, Failed };
  ComPtr<ID2D1Factory> factory_;
  State state_ = State::Empty;
  std::vector<PathFigure> figures_;
  D2D1_FILL_MODE fillMode_ = D2D1_FILL_MODE_ALTERNATE;
};

GeometrySink::GeometrySink(PathGeometry* geometry) : geometry_(geometry) {}

void STDMETHODCALLTYPE GeometrySink::SetFillMode(D2D1_FILL_MODE fillMode) {
  if (!Usable()) return;
  if (fillMode != D2D1_FILL_MODE_ALTERNATE && fillMode != D2D1_FILL_MODE_WINDING) return Fail(E_INVALIDARG);
  fillMode_ = fillMode;
}

HRESULT STDMETHODCALLTYPE GeometrySink::Close() {
  if (closed_) return D2DERR_WRONG_STATE;
  closed_ = true;
  if (SUCCEEDED(error_) && inFigure_) error_ = D2DERR_WRONG_STATE;
  geometry_->Finish(error_, std::move(figures_), fillMode_);
  return error_;
}

}  // namespace

HRESULT FlattenPathGeometry(ID2D1Geometry* geometry, const D2D1_MATRIX_3X2_F* transform, float tolerance,
                            std::vector<FlatFigure>& figures, D2D1_FILL_MODE* fillMode) {
  figures.clear();
  ComPtr<PathGeometry> path = LayerCast<PathGeometry>(geometry);
  if (!path) return E_INVALIDARG;
  try {
    return path->Flat(transform, tolerance, figures, fillMode) ? S_OK : HRESULT(D2DERR_WRONG_STATE);
  } catch (const std::bad_alloc&) {
    figures.clear();
    return E_OUTOFMEMORY;
  }
}

HRESULT CreatePathGeometry(ID2D1Factory* factory, ID2D1PathGeometry1** geometry) {
  if (!geometry) return E_POINTER;
  *geometry = new (std::nothrow) PathGeometry(factory);
  return *geometry ? S_OK : E_OUTOFMEMORY;
}

}  // namespace d2d
