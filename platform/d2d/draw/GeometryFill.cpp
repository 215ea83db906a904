#include "platform/d2d/draw/GeometryFill.h"

#include "platform/d2d/Matrix.h"
#include "platform/d2d/draw/GlyphRun.h"
#include "platform/d2d/draw/PathGeometry.h"
#include "platform/d2d/draw/Stroke.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <vector>

namespace d2d {
namespace {

// Curves are drawn within a tenth of a pixel of their polygons (a polygon inside a curve loses
// about two thirds of the tolerance times the curve's length in area).
constexpr float kDeviceTolerance = 0.1f;

CoverageRasteriser::Point Transformed(const FlatPoint& p, const D2D1_MATRIX_3X2_F& m) {
  return CoverageRasteriser::Point{p.x * m._11 + p.y * m._21 + m._31, p.x * m._12 + p.y * m._22 + m._32};
}

// The filled figures of a path geometry flattened under transform, as a shape, and the
// geometry's fill mode.
HRESULT FlattenedShape(ID2D1Geometry* geometry, const D2D1_MATRIX_3X2_F& transform, CoverageRasteriser& shape,
                       D2D1_FILL_MODE& mode) {
  std::vector<FlatFigure> figures;
  mode = D2D1_FILL_MODE_ALTERNATE;
  HRESULT hr = FlattenPathGeometry(geometry, &transform, kDeviceTolerance, figures, &mode);
  if (FAILED(hr)) return hr;
  for (const FlatFigure& figure : figures) {
    if (!figure.filled) continue;
    std::vector<CoverageRasteriser::Point> points;
    points.reserve(figure.points.size());
    for (const FlatPoint& p : figure.points) points.push_back(CoverageRasteriser::Point{p.x, p.y});
    if (!shape.AddContour(points.data(), points.size())) return E_INVALIDARG;
  }
  return S_OK;
}

// The filled figures of a path geometry flattened under transform, filled with brush.
HRESULT FillFigures(const FillTarget& t, ID2D1Geometry* geometry, const D2D1_MATRIX_3X2_F& transform,
                    ID2D1Brush* brush, D2D1_FILL_MODE* forced) {
  CoverageRasteriser shape;
  D2D1_FILL_MODE mode;
  HRESULT hr = FlattenedShape(geometry, transform, shape, mode);
  if (FAILED(hr)) return hr;
  return FillShape(t, shape, forced ? *forced : mode, brush);
}

// The largest factor by which the transform stretches a length.
double LargestStretch(const D2D1_MATRIX_3X2_F& m) {
  const double a = m._11, b = m._12, c = m._21, d = m._22;
  const double p = (a * a + b * b + c * c + d * d) / 2, q = std::hypot((a * a + b * b - c * c - d * d) / 2, a * c + b * d);
  return std::sqrt(p + q);
}

}  // namespace

HRESULT FillGeometry(const FillTarget& t, ID2D1Geometry* geometry, ID2D1Brush* brush) {
  try {
    return FillFigures(t, geometry, t.world, brush, nullptr);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT DrawGeometry(const FillTarget& t, ID2D1Geometry* geometry, ID2D1Brush* brush, float width) {
  try {
    // Flattened finely enough in the geometry's own space that the transform keeps the device
    // tolerance, widened there, and transformed.
    const double stretch = LargestStretch(t.world);
    const float tolerance = stretch > 0 && std::isfinite(stretch) ? float(kDeviceTolerance / stretch) : kDeviceTolerance;
    std::vector<FlatFigure> figures;
    HRESULT hr = FlattenPathGeometry(geometry, nullptr, tolerance, figures, nullptr);
    if (FAILED(hr)) return hr;
    std::vector<std::vector<FlatPoint>> polygons;
    StrokePolygons(figures, width, kDefaultMiterLimit, polygons);
    CoverageRasteriser shape;
    std::vector<CoverageRasteriser::Point> points;
    for (const std::vector<FlatPoint>& polygon : polygons) {
      points.clear();
      for (const FlatPoint& p : polygon) points.push_back(Transformed(p, t.world));
      if (!shape.AddContour(points.data(), points.size())) return E_INVALIDARG;
    }
    return FillShape(t, shape, D2D1_FILL_MODE_WINDING, brush);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// The outlines of single glyphs, without offsets, by face, glyph, size and sideways flag: the
// font's outline is asked for once per glyph and size. The faces are held while their outlines
// are; at most kGlyphCacheSize outlines are kept (the whole cache is dropped when it is full).
constexpr size_t kGlyphCacheSize = 4096;

struct GlyphKey {
  IDWriteFontFace* face;
  UINT16 glyph;
  float size;
  BOOL sideways;
  bool operator<(const GlyphKey& o) const {
    if (face != o.face) return std::less<IDWriteFontFace*>()(face, o.face);
    if (glyph != o.glyph) return glyph < o.glyph;
    if (size != o.size) return size < o.size;
    return sideways < o.sideways;
  }
};

struct GlyphCache {
  std::mutex lock;
  std::map<GlyphKey, std::pair<ComPtr<IDWriteFontFace>, ComPtr<ID2D1PathGeometry>>> outlines;
};

GlyphCache& Glyphs() {
  static GlyphCache* cache = new GlyphCache();  // kept to the end: faces released at exit may be gone
  return *cache;
}

HRESULT CachedGlyphOutline(ID2D1Factory* factory, const DWRITE_GLYPH_RUN& run, UINT16 glyph,
                           ComPtr<ID2D1PathGeometry>& outline) {
  const GlyphKey key{run.fontFace, glyph, run.fontEmSize, run.isSideways};
  GlyphCache& cache = Glyphs();
  {
    std::lock_guard<std::mutex> hold(cache.lock);
    auto found = cache.outlines.find(key);
    if (found != cache.outlines.end()) {
      outline = found->second.second;
      return S_OK;
    }
  }
  DWRITE_GLYPH_RUN one = run;
  one.glyphCount = 1;
  one.glyphIndices = &glyph;
  one.glyphAdvances = nullptr;
  one.glyphOffsets = nullptr;
  one.bidiLevel = 0;
  HRESULT hr = GlyphRunOutline(factory, one, outline);
  if (FAILED(hr)) return hr;
  std::lock_guard<std::mutex> hold(cache.lock);
  if (cache.outlines.size() >= kGlyphCacheSize) cache.outlines.clear();
  cache.outlines.emplace(key, std::make_pair(ComPtr<IDWriteFontFace>(run.fontFace), outline));
  return S_OK;
}

// The glyphs a left-to-right run fills together at most (their shapes are held until then).
constexpr size_t kGlyphsAFill = 64;

// Left to right, each glyph is a shape of its own at its place along the run: a shape as narrow as
// one glyph costs the coverage rows far less than the whole run's, and glyphs of one run rarely
// overlap (where they do, the second is composed over the first). The glyphs' shapes are filled
// together (FillShapes), so that a run of small glyphs spreads its rows over the threads.
// Right-to-left and sideways runs are filled as one outline.
HRESULT FillGlyphRun(const FillTarget& t, ID2D1Factory* factory, D2D1_POINT_2F origin, const DWRITE_GLYPH_RUN& run,
                     ID2D1Brush* brush) {
  try {
    D2D1_FILL_MODE winding = D2D1_FILL_MODE_WINDING;
    if ((run.bidiLevel & 1) != 0 || run.isSideways || !run.glyphIndices) {
      ComPtr<ID2D1PathGeometry> outline;
      HRESULT hr = GlyphRunOutline(factory, run, outline);
      if (FAILED(hr)) return hr;
      const D2D1_MATRIX_3X2_F placed = Multiply(D2D1_MATRIX_3X2_F{1, 0, 0, 1, origin.x, origin.y}, t.world);
      return FillFigures(t, outline.Get(), placed, brush, &winding);
    }
    std::vector<CoverageRasteriser> shapes;
    shapes.reserve(std::min<size_t>(run.glyphCount, kGlyphsAFill));
    HRESULT hr = S_OK;
    float x = 0;
    for (UINT32 i = 0; i < run.glyphCount; ++i) {
      ComPtr<ID2D1PathGeometry> outline;
      hr = CachedGlyphOutline(factory, run, run.glyphIndices[i], outline);
      if (FAILED(hr)) break;
      // An offset moves the glyph along the run and up from the baseline.
      const DWRITE_GLYPH_OFFSET offset = run.glyphOffsets ? run.glyphOffsets[i] : DWRITE_GLYPH_OFFSET{0, 0};
      const D2D1_MATRIX_3X2_F placed = Multiply(
          D2D1_MATRIX_3X2_F{1, 0, 0, 1, origin.x + x + offset.advanceOffset, origin.y - offset.ascenderOffset}, t.world);
      shapes.emplace_back();
      D2D1_FILL_MODE mode;
      hr = FlattenedShape(outline.Get(), placed, shapes.back(), mode);
      if (FAILED(hr)) {
        shapes.pop_back();
        break;
      }
      if (shapes.size() == kGlyphsAFill) {
        hr = FillShapes(t, shapes.data(), shapes.size(), winding, brush);
        shapes.clear();
        if (FAILED(hr)) return hr;
      }
      if (run.glyphAdvances) {
        x += run.glyphAdvances[i];
      } else {
        DWRITE_GLYPH_METRICS metrics{};
        DWRITE_FONT_METRICS font{};
        run.fontFace->GetMetrics(&font);
        if (SUCCEEDED(run.fontFace->GetDesignGlyphMetrics(run.glyphIndices + i, 1, &metrics, run.isSideways)) &&
            font.designUnitsPerEm > 0)
          x += float(metrics.advanceWidth) * run.fontEmSize / float(font.designUnitsPerEm);
      }
    }
    const HRESULT filled = FillShapes(t, shapes.data(), shapes.size(), winding, brush);
    return FAILED(filled) ? filled : hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace d2d
