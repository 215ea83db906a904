#include "platform/d2d/draw/Brush.h"

#include "platform/d2d/Bitmap.h"
#include "platform/d2d/Effect.h"
#include "platform/d2d/Matrix.h"
#include "platform/d2d/Recorder.h"
#include "platform/d2d/Renderer.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace d2d {

std::string RecordedFloat(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", double(v));
  // The shortest of %g's forms that reads back as the same float.
  for (int digits = 1; digits <= 9; ++digits) {
    char shorter[32];
    std::snprintf(shorter, sizeof shorter, "%.*g", digits, double(v));
    if (std::strtof(shorter, nullptr) == v) return shorter;
  }
  return text;
}

std::string RecordedMatrix(const D2D1_MATRIX_3X2_F& m) {
  return "[" + RecordedFloat(m._11) + "," + RecordedFloat(m._12) + "," + RecordedFloat(m._21) + "," +
         RecordedFloat(m._22) + "," + RecordedFloat(m._31) + "," + RecordedFloat(m._32) + "]";
}

std::string RecordedRect(const D2D1_RECT_F& r) {
  return "(" + RecordedFloat(r.left) + "," + RecordedFloat(r.top) + "," + RecordedFloat(r.right) + "," +
         RecordedFloat(r.bottom) + ")";
}

std::string DescribeBrush(Recorder& recorder, ID2D1Brush* brush) {
  if (ComPtr<SolidColorBrush> solid = LayerCast<SolidColorBrush>(brush)) {
    D2D1_COLOR_F c;
    solid->GetColor(&c);
    return recorder.Name("brush", static_cast<ID2D1Brush*>(solid.Get())) + " solid (" + RecordedFloat(c.r) + "," +
           RecordedFloat(c.g) + "," + RecordedFloat(c.b) + "," + RecordedFloat(c.a) + ")";
  }
  if (ComPtr<ImageBrush> image = LayerCast<ImageBrush>(brush)) {
    const D2D1_IMAGE_BRUSH_PROPERTIES& p = image->Properties();
    std::string source = "null";
    if (ID2D1Image* i = image->Image()) {
      ComPtr<Effect> effect = LayerCast<Effect>(i);
      source = effect ? recorder.Name("effect", static_cast<ID2D1Effect*>(effect.Get())) : recorder.Name("image", i);
    }
    return recorder.Name("brush", static_cast<ID2D1Brush*>(image.Get())) + " image " + source +
           " source=" + RecordedRect(p.sourceRectangle) + " extend=" + std::to_string(p.extendModeX) + "," +
           std::to_string(p.extendModeY) + " interpolation=" + std::to_string(p.interpolationMode);
  }
  return recorder.Name("brush", brush) + " foreign";
}

namespace {

float UnitOpacity(float o) { return o > 0 ? (o < 1 ? o : 1) : 0; }

}  // namespace

HRESULT BrushPaint::Prepare(ID2D1Brush* brush, const D2D1_MATRIX_3X2_F& world, const D2D1_RECT_L& area,
                            DeviceState& state, bool skipPixels) {
  uniform_ = true;
  colour_ = Pixel{};
  image_.Free();
  rows_.Reset();
  bandImage_.Reset();
  bandState_ = nullptr;
  bandRows_ = 0;
  if (ComPtr<SolidColorBrush> solid = LayerCast<SolidColorBrush>(brush)) {
    D2D1_COLOR_F c;
    solid->GetColor(&c);
    const float o = UnitOpacity(solid->GetOpacity()), a = c.a * o;
    colour_ = Pixel{c.r * a, c.g * a, c.b * a, a};
    return S_OK;
  }
  ComPtr<ImageBrush> image = LayerCast<ImageBrush>(brush);
  if (!image) return E_INVALIDARG;
  const D2D1_IMAGE_BRUSH_PROPERTIES& p = image->Properties();
  if (p.extendModeX != D2D1_EXTEND_MODE_CLAMP || p.extendModeY != D2D1_EXTEND_MODE_CLAMP ||
      (p.interpolationMode != D2D1_INTERPOLATION_MODE_NEAREST_NEIGHBOR &&
       p.interpolationMode != D2D1_INTERPOLATION_MODE_LINEAR))
    return E_NOTIMPL;
  nearest_ = p.interpolationMode == D2D1_INTERPOLATION_MODE_NEAREST_NEIGHBOR;
  opacity_ = UnitOpacity(image->GetOpacity());
  const D2D1_RECT_F& src = p.sourceRectangle;
  // Nothing to paint: no image, an empty source rectangle, a mapping that cannot be inverted.
  if (!image->Image() || !(src.right > src.left) || !(src.bottom > src.top) || IsEmpty(area)) return S_OK;
  D2D1_MATRIX_3X2_F brushTransform;
  image->GetTransform(&brushTransform);
  D2D1_MATRIX_3X2_F m = Multiply(brushTransform, world);
  if (!Invert(m)) return S_OK;
  // Target point -> brush point -> image point (the source rectangle's corner at the origin).
  inverse_[0] = m._11, inverse_[1] = m._12, inverse_[2] = m._21, inverse_[3] = m._22;
  inverse_[4] = double(m._31) + src.left, inverse_[5] = double(m._32) + src.top;
  const double edges[2][2] = {{src.left, src.right}, {src.top, src.bottom}};
  for (int k = 0; k < 2; ++k) {
    lo_[k] = edges[k][0] + 0.5, hi_[k] = edges[k][1] - 0.5;
    if (hi_[k] < lo_[k]) lo_[k] = hi_[k] = (edges[k][0] + edges[k][1]) / 2;
  }
  uniform_ = false;
  // A normalised bitmap sampled at its pixel centres is read as it stands (its values are
  // finite, so the samplers' zero weights give exactly its pixels).
  ComPtr<Bitmap> bitmap = LayerCast<Bitmap>(image->Image());
  const bool whole = src.left == std::floor(src.left) && src.top == std::floor(src.top) &&
                     src.right == std::floor(src.right) && src.bottom == std::floor(src.bottom);
  if (bitmap && bitmap->Format() != DXGI_FORMAT_R32G32B32A32_FLOAT && whole && inverse_[0] == 1 && inverse_[1] == 0 &&
      inverse_[2] == 0 && inverse_[3] == 1 && inverse_[4] == std::floor(inverse_[4]) &&
      inverse_[5] == std::floor(inverse_[5]) && std::fabs(inverse_[4]) < 1e9 && std::fabs(inverse_[5]) < 1e9) {
    const D2D1_RECT_L s{LONG(src.left), LONG(src.top), LONG(src.right), LONG(src.bottom)};
    if (SameRect(Intersect(s, bitmap->Bounds()), s)) {
      rows_ = bitmap;
      shift_[0] = LONG(inverse_[4]), shift_[1] = LONG(inverse_[5]);
      source_ = s;
      return S_OK;
    }
  }
  const D2D1_RECT_L region = Sampled(area);
  if (skipPixels) {
    // The callbacks run as for a draw; no pixel is kept.
    Renderer renderer(state);
    D2D1_RECT_L covered;
    return renderer.Render(image->Image(), region, true, [](const Surface&, bool) {}, covered);
  }
  // Bands of about the tile area the context was given: a surface of the band's pixels instead of
  // the whole area's, filled by one render a band.
  const LONG width = area.right - area.left;
  const LONG rows = LONG(std::max<double>(1.0, double(state.tileSize.width) * state.tileSize.height / width));
  if (!state.recorder.Active() && area.bottom - area.top > rows) {
    Renderer renderer(state);
    bool own = false;
    HRESULT hr = renderer.ReadsOwnPixels(image->Image(), own);
    if (FAILED(hr)) return hr;
    if (own) {
      bandImage_ = image->Image();
      bandState_ = &state;
      bandRows_ = rows;
      return S_OK;
    }
  }
  return RenderRegion(image->Image(), state, region);
}

D2D1_RECT_L BrushPaint::Sampled(const D2D1_RECT_L& area) const {
  double u0 = INFINITY, v0 = INFINITY, u1 = -INFINITY, v1 = -INFINITY;
  for (int i = 0; i < 4; ++i) {
    const double x = (i & 1 ? area.right - 0.5 : area.left + 0.5), y = (i & 2 ? area.bottom - 0.5 : area.top + 0.5);
    double u = x * inverse_[0] + y * inverse_[2] + inverse_[4], v = x * inverse_[1] + y * inverse_[3] + inverse_[5];
    u = std::min(std::max(u, lo_[0]), hi_[0]);
    v = std::min(std::max(v, lo_[1]), hi_[1]);
    u0 = std::min(u0, u), u1 = std::max(u1, u), v0 = std::min(v0, v), v1 = std::max(v1, v);
  }
  const double shift = nearest_ ? 0.0 : 0.5;
  return D2D1_RECT_L{LONG(std::floor(u0 - shift)), LONG(std::floor(v0 - shift)), LONG(std::floor(u1 - shift)) + 2,
                     LONG(std::floor(v1 - shift)) + 2};
}

HRESULT BrushPaint::RenderRegion(ID2D1Image* image, DeviceState& state, const D2D1_RECT_L& region) {
  if (!image_.Allocate(region)) return E_OUTOFMEMORY;
  Renderer renderer(state);
  D2D1_RECT_L covered;
  Surface& into = image_;
  return renderer.Render(
      image, region, false,
      [&into](const Surface& band, bool) {
        const D2D1_RECT_L rows = Intersect(band.rect, into.rect);
        if (IsEmpty(rows)) return;
        for (LONG y = rows.top; y < rows.bottom; ++y)
          std::memcpy(into.At(rows.left, y), band.At(rows.left, y), size_t(rows.right - rows.left) * 16);
      },
      covered);
}

HRESULT BrushPaint::RenderBand(const D2D1_RECT_L& band) {
  if (bandImage_ == nullptr || IsEmpty(band)) return S_OK;
  return RenderRegion(bandImage_.Get(), *bandState_, Sampled(band));
}

void BrushPaint::Shade(LONG y, LONG x, LONG n, float* rgba) const {
  if (uniform_) {
    for (LONG i = 0; i < n; ++i, rgba += 4)
      rgba[0] = colour_.r, rgba[1] = colour_.g, rgba[2] = colour_.b, rgba[3] = colour_.a;
    return;
  }
  if (rows_) {
    // The row's pixels inside the source rectangle, its edge pixels beyond it.
    const LONG sy = std::max(source_.top, std::min(y + shift_[1], source_.bottom - 1));
    const LONG first = x + shift_[0];
    const LONG from = std::min(std::max(first, source_.left), source_.right),
               to = std::max(std::min(first + n, source_.right), source_.left);
    if (to > from) rows_->ReadRow(UINT32(from), UINT32(sy), UINT32(to - from), rgba + size_t(from - first) * 4);
    const auto edge = [&](LONG column, LONG begin, LONG end) {
      const Pixel p = rows_->ReadPixel(UINT32(column), UINT32(sy));
      for (LONG i = begin; i < end; ++i) {
        float* q = rgba + size_t(i) * 4;
        q[0] = p.r, q[1] = p.g, q[2] = p.b, q[3] = p.a;
      }
    };
    edge(source_.left, 0, std::min(n, std::max(LONG(0), source_.left - first)));
    edge(source_.right - 1, std::max(LONG(0), std::min(n, source_.right - first)), n);
    if (opacity_ != 1.0f) {
      // A pixel a vector: the same products.
      const __m128 o = _mm_set1_ps(opacity_);
      for (LONG i = 0; i < 4 * n; i += 4) _mm_storeu_ps(rgba + i, _mm_mul_ps(_mm_loadu_ps(rgba + i), o));
    }
    return;
  }
  const double py = y + 0.5;
  for (LONG i = 0; i < n; ++i, rgba += 4) {
    const double px = x + i + 0.5;
    double u = px * inverse_[0] + py * inverse_[2] + inverse_[4], v = px * inverse_[1] + py * inverse_[3] + inverse_[5];
    u = std::min(std::max(u, lo_[0]), hi_[0]);
    v = std::min(std::max(v, lo_[1]), hi_[1]);
    const Pixel p = nearest_ ? image_.Get(LONG(std::floor(u)), LONG(std::floor(v))) : image_.SampleLinear(u, v);
    rgba[0] = p.r * opacity_, rgba[1] = p.g * opacity_, rgba[2] = p.b * opacity_, rgba[3] = p.a * opacity_;
  }
}

}  // namespace d2d
