#include "platform/d2d/DeviceContext.h"

#include "platform/d2d/Bitmap.h"
#include "platform/d2d/Compose.h"
#include "platform/d2d/Effect.h"
#include "platform/d2d/EffectRegistry.h"
#include "platform/d2d/Renderer.h"
#include "platform/d2d/RowLoops.h"
#include "platform/d2d/Surface.h"
#include "platform/d2d/draw/Brush.h"
#include "platform/d2d/draw/Fill.h"
#include "platform/d2d/draw/GeometryFill.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace d2d {
namespace {

std::atomic<bool> g_sixteenBit{true};

template <class T>
HRESULT NotImplemented(T** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

// Porter-Duff factors (source factor, destination factor) of a composite mode.
bool CompositeFactors(D2D1_COMPOSITE_MODE mode, float sa, float da, float& fs, float& fd) {
  switch (mode) {
    case D2D1_COMPOSITE_MODE_SOURCE_OVER: fs = 1; fd = 1 - sa; return true;
    case D2D1_COMPOSITE_MODE_DESTINATION_OVER: fs = 1 - da; fd = 1; return true;
    case D2D1_COMPOSITE_MODE_SOURCE_IN: fs = da; fd = 0; return true;
    case D2D1_COMPOSITE_MODE_DESTINATION_IN: fs = 0; fd = sa; return true;
    case D2D1_COMPOSITE_MODE_SOURCE_OUT: fs = 1 - da; fd = 0; return true;
    case D2D1_COMPOSITE_MODE_DESTINATION_OUT: fs = 0; fd = 1 - sa; return true;
    case D2D1_COMPOSITE_MODE_SOURCE_ATOP: fs = da; fd = 1 - sa; return true;
    case D2D1_COMPOSITE_MODE_DESTINATION_ATOP: fs = 1 - da; fd = sa; return true;
    case D2D1_COMPOSITE_MODE_XOR: fs = 1 - da; fd = 1 - sa; return true;
    case D2D1_COMPOSITE_MODE_PLUS: fs = 1; fd = 1; return true;
    case D2D1_COMPOSITE_MODE_SOURCE_COPY:
    case D2D1_COMPOSITE_MODE_BOUNDED_SOURCE_COPY: fs = 1; fd = 0; return true;
    default: return false;
  }
}

// Composes n premultiplied pixels s onto the pixels d, in place.
void ComposeRun(const float* s, float* d, LONG n, D2D1_COMPOSITE_MODE compositeMode) {
  if (compositeMode == D2D1_COMPOSITE_MODE_SOURCE_OVER) {
    // d + s (1 - sa) channel by channel, as the general form below gives it with the factors 1
    // and 1 - sa.
    ComposeSourceOver(s, d, n);
    return;
  }
  for (LONG i = 0; i < 4 * n; i += 4) {
    float ks, kd;
    CompositeFactors(compositeMode, s[i + 3], d[i + 3], ks, kd);
    d[i] = s[i] * ks + d[i] * kd;
    d[i + 1] = s[i + 1] * ks + d[i + 1] * kd;
    d[i + 2] = s[i + 2] * ks + d[i + 2] * kd;
    d[i + 3] = s[i + 3] * ks + d[i + 3] * kd;
  }
}

// Target pixels are read, composed and written in runs of this many.
constexpr LONG kRun = 256;

// Fills n pixels with p.
void FillRun(float* d, LONG n, const Pixel& p) {
  for (LONG i = 0; i < 4 * n; i += 4) d[i] = p.r, d[i + 1] = p.g, d[i + 2] = p.b, d[i + 3] = p.a;
}

// Composes the rows of result (premultiplied) inside rows onto the target at (ox, oy), in runs of
// target pixels read, composed and written back; unclamped: the result still needs the clamp to
// [0, 1]. A target row that holds no bytes yet (cleared to transparent) is all one pixel, read
// once for the row instead of run by run. Where stores is set (an 8- or 16-bit target, the copy
// modes, or source-over onto such a row of a premultiplied target), the result's pixels go into
// the row as they stand: composed there they are themselves but for the sign of a zero, which
// leaves the same bytes; a run of a result whose clamp was done with a non-finite alpha is
// composed all the same (0 times an infinite factor is NaN).
void ComposeRows(const Surface& result, const D2D1_RECT_L& rows, Bitmap* t, LONG ox, LONG oy,
                 D2D1_COMPOSITE_MODE compositeMode, bool unclamped, bool stores) {
  const bool copy =
      compositeMode == D2D1_COMPOSITE_MODE_SOURCE_COPY || compositeMode == D2D1_COMPOSITE_MODE_BOUNDED_SOURCE_COPY;
  const DXGI_FORMAT format = t->Format();
  const D2D1_ALPHA_MODE alphaMode = t->AlphaMode();
  const size_t pixelBytes = Bitmap::BytesPerPixel(format);
  const bool wholeRows = rows.left + ox == 0 && rows.right + ox == LONG(t->Width());
  ForEachRow(rows.top, rows.bottom, true, [&](LONG y) {
    float d[4 * kRun];
    const UINT32 ty = UINT32(y + oy);
    const bool zeroRow = t->RowIsZero(ty);
    const Pixel zero = zeroRow ? t->ReadPixel(UINT32(rows.left + ox), ty) : Pixel{};
    BYTE* const stored = stores && (copy || zeroRow) ? t->WritableRowBytes(ty, wholeRows) : nullptr;
    for (LONG x0 = rows.left; x0 < rows.right; x0 += kRun) {
      const LONG n = std::min(kRun, rows.right - x0);
      const float* s = result.At(x0, y);
      BYTE* const to = stored ? stored + size_t(x0 + ox) * pixelBytes : nullptr;
      if (to && (copy || unclamped || FiniteAlphas(s, n))) {
        Bitmap::EncodeRow(format, alphaMode, s, UINT32(n), to);
        continue;
      }
      float held[4 * kRun];
      if (unclamped) {
        ClampPixels(s, held, n);
        s = held;
      }
      if (zeroRow)
        FillRun(d, n, zero);
      else
        t->ReadRow(UINT32(x0 + ox), ty, UINT32(n), d);
      ComposeRun(s, d, n, compositeMode);
      if (to)
        Bitmap::EncodeRow(format, alphaMode, d, UINT32(n), to);
      else
        t->WriteRow(UINT32(x0 + ox), ty, UINT32(n), d);
    }
  });
}

}  // namespace

void SetSixteenBitPrecisionSupported(bool supported) { g_sixteenBit.store(supported); }
bool SixteenBitPrecisionSupported() { return g_sixteenBit.load(); }

bool IsNormalisedPrecision(D2D1_BUFFER_PRECISION precision) {
  return precision == D2D1_BUFFER_PRECISION_8BPC_UNORM || precision == D2D1_BUFFER_PRECISION_8BPC_UNORM_SRGB ||
         precision == D2D1_BUFFER_PRECISION_16BPC_UNORM || precision == D2D1_BUFFER_PRECISION_UNKNOWN;
}

Recorder* RecorderOf(ID2D1DeviceContext* deviceContext) {
  ComPtr<DeviceContext> dc = LayerCast<DeviceContext>(deviceContext);
  return dc ? &dc->State().recorder : nullptr;
}

DeviceContext::DeviceContext(ID2D1Device* device, ID2D1Factory1* factory, std::shared_ptr<EffectRegistry> registry,
                             D3D_FEATURE_LEVEL featureLevel)
    : device_(device), factory_(factory), registry_(std::move(registry)), state_(std::make_shared<DeviceState>()) {
  state_->featureLevel = featureLevel;
}

HRESULT STDMETHODCALLTYPE DeviceContext::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (riid == IID_LayerDeviceContext || riid == __uuidof(IUnknown) || riid == __uuidof(ID2D1Resource) ||
      riid == __uuidof(ID2D1RenderTarget) || riid == __uuidof(ID2D1DeviceContext)) {
    *out = static_cast<ID2D1DeviceContext*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

void DeviceContext::Latch(HRESULT hr) {
  if (FAILED(hr) && SUCCEEDED(latch_)) latch_ = hr;
}

void DeviceContext::NotBuilt(const char* method) {
  Latch(E_NOTIMPL);
  if (state_->recorder.Active()) state_->recorder.Log(method, E_NOTIMPL);
}

void STDMETHODCALLTYPE DeviceContext::GetFactory(ID2D1Factory** factory) const {
  if (!factory) return;
  *factory = factory_.Get();
  if (*factory) (*factory)->AddRef();
}

HRESULT STDMETHODCALLTYPE DeviceContext::CreateBitmap(D2D1_SIZE_U size, const void* srcData, UINT32 pitch,
                                                      const D2D1_BITMAP_PROPERTIES* properties, ID2D1Bitmap** bitmap) {
  return ComGuard([&]() -> HRESULT {
    if (!bitmap || !properties) return E_INVALIDARG;
    *bitmap = nullptr;
    D2D1_BITMAP_PROPERTIES1 p{properties->pixelFormat, properties->dpiX, properties->dpiY, D2D1_BITMAP_OPTIONS_NONE,
                              nullptr};
    ComPtr<Bitmap> b;
    HRESULT hr = Bitmap::Create(factory_.Get(), size, srcData, pitch, p, b);
    if (FAILED(hr)) return hr;
    *bitmap = b.Detach();
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE DeviceContext::CreateBitmap(D2D1_SIZE_U size, const void* sourceData, UINT32 pitch,
                                                      const D2D1_BITMAP_PROPERTIES1* properties, ID2D1Bitmap1** bitmap) {
  return ComGuard([&]() -> HRESULT {
    if (!bitmap || !properties) return E_INVALIDARG;
    *bitmap = nullptr;
    ComPtr<Bitmap> b;
    HRESULT hr = Bitmap::Create(factory_.Get(), size, sourceData, pitch, *properties, b);
    if (FAILED(hr)) return hr;
    *bitmap = b.Detach();
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE DeviceContext::CreateBitmapFromWicBitmap(IWICBitmapSource*, const D2D1_BITMAP_PROPERTIES*,
                                                                   ID2D1Bitmap** bitmap) {
  return NotImplemented(bitmap);
}
HRESULT STDMETHODCALLTYPE DeviceContext::CreateSharedBitmap(REFIID, void*, const D2D1_BITMAP_PROPERTIES*,
                                                            ID2D1Bitmap** bitmap) {
  return NotImplemented(bitmap);
}
HRESULT STDMETHODCALLTYPE DeviceContext::CreateBitmapBrush(ID2D1Bitmap*, const D2D1_BITMAP_BRUSH_PROPERTIES*,
                                                           const D2D1_BRUSH_PROPERTIES*, ID2D1BitmapBrush** brush) {
  return NotImplemented(brush);
}
template <class T, class Interface, class... Args>
HRESULT DeviceContext::MakeBrush(const char* method, bool valid, Interface** brush, Args&&... args) {
  HRESULT hr = S_OK;
  ComPtr<T> made;
  if (!brush || !valid) {
    hr = E_INVALIDARG;
  } else {
    made = Adopt(new (std::nothrow) T(factory_.Get(), std::forward<Args>(args)...));
    hr = made ? S_OK : E_OUTOFMEMORY;
  }
  // A recording that fails leaves the brush handed out all the same.
  if (state_->recorder.Active())
    (void)ComGuard([&] {
      state_->recorder.Log(std::string(method) + " " + (made ? DescribeBrush(state_->recorder, made.Get()) : "null"),
                           hr);
    });
  if (brush) *brush = made.Detach();
  return hr;
}

HRESULT STDMETHODCALLTYPE DeviceContext::CreateSolidColorBrush(const D2D1_COLOR_F* colour,
                                                               const D2D1_BRUSH_PROPERTIES* properties,
                                                               ID2D1SolidColorBrush** brush) {
  const D2D1_COLOR_F none{};
  return MakeBrush<SolidColorBrush>("CreateSolidColorBrush", colour != nullptr, brush, colour ? *colour : none,
                                    properties);
}
HRESULT STDMETHODCALLTYPE DeviceContext::CreateGradientStopCollection(const D2D1_GRADIENT_STOP*, UINT, D2D1_GAMMA,
                                                                      D2D1_EXTEND_MODE,
                                                                      ID2D1GradientStopCollection** collection) {
  return NotImplemented(collection);
}
HRESULT STDMETHODCALLTYPE DeviceContext::CreateLinearGradientBrush(const D2D1_LINEAR_GRADIENT_BRUSH_PROPERTIES*,
                                                                   const D2D1_BRUSH_PROPERTIES*,
                                                                   ID2D1GradientStopCollection*,
                                                                   ID2D1LinearGradientBrush** brush) {
  return NotImplemented(brush);
}
HRESULT STDMETHODCALLTYPE DeviceContext::CreateRadialGradientBrush(const D2D1_RADIAL_GRADIENT_BRUSH_PROPERTIES*,
                                                                   const D2D1_BRUSH_PROPERTIES*,
                                                                   ID2D1GradientStopCollection*,
                                                                   ID2D1RadialGradientBrush** brush) {
  return NotImplemented(brush);
}
HRESULT STDMETHODCALLTYPE DeviceContext::CreateCompatibleRenderTarget(const D2D1_SIZE_F*, const D2D1_SIZE_U*,
                                                                      const D2D1_PIXEL_FORMAT*,
                                                                      D2D1_COMPATIBLE_RENDER_TARGET_OPTIONS,
                                                                      ID2D1BitmapRenderTarget** target) {
  return NotImplemented(target);
}
HRESULT STDMETHODCALLTYPE DeviceContext::CreateLayer(const D2D1_SIZE_F*, ID2D1Layer** layer) {
  return NotImplemented(layer);
}
HRESULT STDMETHODCALLTYPE DeviceContext::CreateMesh(ID2D1Mesh** mesh) { return NotImplemented(mesh); }

void STDMETHODCALLTYPE DeviceContext::DrawLine(D2D1_POINT_2F, D2D1_POINT_2F, ID2D1Brush*, FLOAT, ID2D1StrokeStyle*) {
  NotBuilt("DrawLine");
}
void STDMETHODCALLTYPE DeviceContext::DrawRectangle(const D2D1_RECT_F*, ID2D1Brush*, FLOAT, ID2D1StrokeStyle*) {
  NotBuilt("DrawRectangle");
}
HRESULT DeviceContext::FillState(ID2D1Brush* brush, bool needsAliased) const {
  if (!drawing_) return D2DERR_WRONG_STATE;
  if (!target_) return D2DERR_INVALID_TARGET;
  if (!brush) return E_INVALIDARG;
  if (needsAliased && antialias_ != D2D1_ANTIALIAS_MODE_ALIASED) return D2DERR_WRONG_STATE;
  // Only source-over is built for primitives.
  if (primitiveBlend_ != D2D1_PRIMITIVE_BLEND_SOURCE_OVER) return E_NOTIMPL;
  return S_OK;
}

std::string DeviceContext::FillRecord(const char* method, ID2D1Brush* brush, const std::string& what) {
  Recorder& r = state_->recorder;
  std::string text = std::string(method) + " " + (brush ? DescribeBrush(r, brush) : std::string("null")) + " " + what +
                     " antialias=" + std::to_string(antialias_);
  if (brush) {
    D2D1_MATRIX_3X2_F m;
    brush->GetTransform(&m);
    text += " opacity=" + RecordedFloat(brush->GetOpacity()) + " brushTransform=" + RecordedMatrix(m);
  }
  return text + " transform=" + RecordedMatrix(transform_);
}

void STDMETHODCALLTYPE DeviceContext::FillRectangle(const D2D1_RECT_F* rect, ID2D1Brush* brush) {
  Guarded([&] {
    HRESULT hr = rect ? FillState(brush, false) : E_INVALIDARG;
    if (SUCCEEDED(hr)) {
      const FillTarget t = DrawTarget(antialias_ == D2D1_ANTIALIAS_MODE_ALIASED);
      hr = d2d::FillRectangle(t, *rect, brush);
    }
    if (state_->recorder.Active())
      state_->recorder.Log(FillRecord("FillRectangle", brush, rect ? RecordedRect(*rect) : "null"), hr);
    if (FAILED(hr)) Latch(hr);
  });
}
void STDMETHODCALLTYPE DeviceContext::DrawRoundedRectangle(const D2D1_ROUNDED_RECT*, ID2D1Brush*, FLOAT,
                                                           ID2D1StrokeStyle*) {
  NotBuilt("DrawRoundedRectangle");
}
void STDMETHODCALLTYPE DeviceContext::FillRoundedRectangle(const D2D1_ROUNDED_RECT*, ID2D1Brush*) {
  NotBuilt("FillRoundedRectangle");
}
void STDMETHODCALLTYPE DeviceContext::DrawEllipse(const D2D1_ELLIPSE*, ID2D1Brush*, FLOAT, ID2D1StrokeStyle*) {
  NotBuilt("DrawEllipse");
}
void STDMETHODCALLTYPE DeviceContext::FillEllipse(const D2D1_ELLIPSE*, ID2D1Brush*) { NotBuilt("FillEllipse"); }
FillTarget DeviceContext::DrawTarget(bool aliased) const {
  FillTarget t{target_.Get(), transform_, aliased, state_.get(), state_->recorder.RecordOnly()};
  t.clips = &layers_;
  return t;
}

void STDMETHODCALLTYPE DeviceContext::DrawGeometry(ID2D1Geometry* geometry, ID2D1Brush* brush, FLOAT width,
                                                   ID2D1StrokeStyle* style) {
  Guarded([&] {
    HRESULT hr = geometry ? FillState(brush, false) : E_INVALIDARG;
    // Only the default stroke (miter joins, flat caps, no dashes) is built.
    if (SUCCEEDED(hr) && style) hr = E_NOTIMPL;
    if (SUCCEEDED(hr)) hr = d2d::DrawGeometry(DrawTarget(antialias_ == D2D1_ANTIALIAS_MODE_ALIASED), geometry, brush, width);
    if (state_->recorder.Active())
      state_->recorder.Log(FillRecord("DrawGeometry", brush,
                                      state_->recorder.Name("geometry", geometry) + " width=" + RecordedFloat(width)),
                           hr);
    if (FAILED(hr)) Latch(hr);
  });
}
void STDMETHODCALLTYPE DeviceContext::FillGeometry(ID2D1Geometry* geometry, ID2D1Brush* brush,
                                                   ID2D1Brush* opacityBrush) {
  Guarded([&] {
    HRESULT hr = geometry ? FillState(brush, false) : E_INVALIDARG;
    if (SUCCEEDED(hr) && opacityBrush) hr = E_NOTIMPL;
    if (SUCCEEDED(hr)) hr = d2d::FillGeometry(DrawTarget(antialias_ == D2D1_ANTIALIAS_MODE_ALIASED), geometry, brush);
    if (state_->recorder.Active())
      state_->recorder.Log(FillRecord("FillGeometry", brush, state_->recorder.Name("geometry", geometry)), hr);
    if (FAILED(hr)) Latch(hr);
  });
}
void STDMETHODCALLTYPE DeviceContext::FillMesh(ID2D1Mesh*, ID2D1Brush*) { NotBuilt("FillMesh"); }
void STDMETHODCALLTYPE DeviceContext::FillOpacityMask(ID2D1Bitmap* mask, ID2D1Brush* brush, D2D1_OPACITY_MASK_CONTENT,
                                                      const D2D1_RECT_F* destination, const D2D1_RECT_F* source) {
  Guarded([&] {
    // The content kind changes nothing in Direct2D 1.1.
    FillOpacityMask(mask, brush, destination, source);
  });
}

void STDMETHODCALLTYPE DeviceContext::FillOpacityMask(ID2D1Bitmap* mask, ID2D1Brush* brush,
                                                      const D2D1_RECT_F* destination, const D2D1_RECT_F* source) {
  Guarded([&] {
    ComPtr<Bitmap> m = LayerCast<Bitmap>(mask);
    HRESULT hr = m ? FillState(brush, true) : E_INVALIDARG;
    if (SUCCEEDED(hr) && m.Get() == target_.Get()) hr = D2DERR_BITMAP_BOUND_AS_TARGET;
    if (SUCCEEDED(hr)) {
      const FillTarget t = DrawTarget(true);
      hr = d2d::FillOpacityMask(t, m.Get(), brush, destination, source);
    }
    if (state_->recorder.Active())
      state_->recorder.Log(FillRecord("FillOpacityMask", brush,
                                      state_->recorder.Name("image", static_cast<ID2D1Image*>(m.Get())) + " " +
                                          (destination ? RecordedRect(*destination) : "null") + " " +
                                          (source ? RecordedRect(*source) : "null")),
                           hr);
    if (FAILED(hr)) Latch(hr);
  });
}
void STDMETHODCALLTYPE DeviceContext::DrawBitmap(ID2D1Bitmap*, const D2D1_RECT_F*, FLOAT, D2D1_BITMAP_INTERPOLATION_MODE,
                                                 const D2D1_RECT_F*) {
  NotBuilt("DrawBitmap");
}
void STDMETHODCALLTYPE DeviceContext::DrawBitmap(ID2D1Bitmap*, const D2D1_RECT_F*, FLOAT, D2D1_INTERPOLATION_MODE,
                                                 const D2D1_RECT_F*, const D2D1_MATRIX_4X4_F*) {
  NotBuilt("DrawBitmap");
}
void STDMETHODCALLTYPE DeviceContext::DrawText(const WCHAR*, UINT, IDWriteTextFormat*, const D2D1_RECT_F*, ID2D1Brush*,
                                               D2D1_DRAW_TEXT_OPTIONS, DWRITE_MEASURING_MODE) {
  NotBuilt("DrawText");
}
void STDMETHODCALLTYPE DeviceContext::DrawTextLayout(D2D1_POINT_2F, IDWriteTextLayout*, ID2D1Brush*,
                                                     D2D1_DRAW_TEXT_OPTIONS) {
  NotBuilt("DrawTextLayout");
}
// The run's outline filled in grayscale area coverage, whatever the text antialias and measuring
// modes.
void STDMETHODCALLTYPE DeviceContext::DrawGlyphRun(D2D1_POINT_2F origin, const DWRITE_GLYPH_RUN* run,
                                                   ID2D1Brush* brush, DWRITE_MEASURING_MODE) {
  Guarded([&] {
    HRESULT hr = run && run->fontFace ? FillState(brush, false) : E_INVALIDARG;
    if (SUCCEEDED(hr) && run->glyphCount > 0)
      hr = d2d::FillGlyphRun(DrawTarget(textAntialias_ == D2D1_TEXT_ANTIALIAS_MODE_ALIASED), factory_.Get(), origin,
                             *run, brush);
    if (state_->recorder.Active())
      state_->recorder.Log(FillRecord("DrawGlyphRun", brush,
                                      "origin=" + RecordedFloat(origin.x) + "," + RecordedFloat(origin.y) +
                                          (run ? " glyphs=" + std::to_string(run->glyphCount) +
                                                     " size=" + RecordedFloat(run->fontEmSize)
                                               : std::string(" null"))),
                           hr);
    if (FAILED(hr)) Latch(hr);
  });
}
void STDMETHODCALLTYPE DeviceContext::DrawGlyphRun(D2D1_POINT_2F origin, const DWRITE_GLYPH_RUN* run,
                                                   const DWRITE_GLYPH_RUN_DESCRIPTION*, ID2D1Brush* brush,
                                                   DWRITE_MEASURING_MODE measuringMode) {
  Guarded([&] {
    DrawGlyphRun(origin, run, brush, measuringMode);
  });
}
void STDMETHODCALLTYPE DeviceContext::DrawGdiMetafile(ID2D1GdiMetafile*, const D2D1_POINT_2F*) {
  NotBuilt("DrawGdiMetafile");
}
void STDMETHODCALLTYPE DeviceContext::PushLayer(const D2D1_LAYER_PARAMETERS* parameters, ID2D1Layer* layer) {
  Guarded([&] {
    if (!parameters) {
      PushLayer(static_cast<const D2D1_LAYER_PARAMETERS1*>(nullptr), layer);
      return;
    }
    const D2D1_LAYER_PARAMETERS1 same{parameters->contentBounds, parameters->geometricMask,
                                      parameters->maskAntialiasMode, parameters->maskTransform,
                                      parameters->opacity, parameters->opacityBrush,
                                      parameters->layerOptions == D2D1_LAYER_OPTIONS_NONE
                                          ? D2D1_LAYER_OPTIONS1_NONE
                                          : D2D1_LAYER_OPTIONS1_INITIALIZE_FROM_BACKGROUND};
    PushLayer(&same, layer);
  });
}
// A layer clips what is drawn into it to its content bounds under the current transform. Masks,
// opacities other than 1, opacity brushes, options and layer objects are not built.
void STDMETHODCALLTYPE DeviceContext::PushLayer(const D2D1_LAYER_PARAMETERS1* parameters, ID2D1Layer* layer) {
  Guarded([&] {
    HRESULT hr = S_OK;
    if (!drawing_)
      hr = D2DERR_WRONG_STATE;
    else if (!parameters)
      hr = E_INVALIDARG;
    else if (layer || parameters->geometricMask || parameters->opacity != 1.0f || parameters->opacityBrush ||
             parameters->layerOptions != D2D1_LAYER_OPTIONS1_NONE)
      hr = E_NOTIMPL;
    if (SUCCEEDED(hr)) {
      try {
        LayerClip clip;
        clip.aliased = parameters->maskAntialiasMode == D2D1_ANTIALIAS_MODE_ALIASED;
        const D2D1_RECT_F& r = parameters->contentBounds;
        const double xs[4] = {r.left, r.right, r.right, r.left}, ys[4] = {r.top, r.top, r.bottom, r.bottom};
        CoverageRasteriser::Point corners[4];
        const D2D1_MATRIX_3X2_F& m = transform_;
        for (int i = 0; i < 4; ++i)
          corners[i] = {xs[i] * m._11 + ys[i] * m._21 + m._31, xs[i] * m._12 + ys[i] * m._22 + m._32};
        // Infinite bounds (D2D1::InfiniteRect) clip nothing: they stand for the target.
        if (!clip.shape.AddContour(corners, 4)) {
          const D2D1_RECT_L all = target_ ? target_->Bounds() : D2D1_RECT_L{0, 0, 0, 0};
          const CoverageRasteriser::Point whole[4] = {
              {double(all.left), double(all.top)}, {double(all.right), double(all.top)},
              {double(all.right), double(all.bottom)}, {double(all.left), double(all.bottom)}};
          clip.shape.AddContour(whole, 4);
        }
        layers_.push_back(std::move(clip));
      } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
      }
    }
    if (state_->recorder.Active())
      state_->recorder.Log("PushLayer " + (parameters ? RecordedRect(parameters->contentBounds) : std::string("null")) +
                               " transform=" + RecordedMatrix(transform_),
                           hr);
    if (FAILED(hr)) Latch(hr);
  });
}
void STDMETHODCALLTYPE DeviceContext::PopLayer() {
  Guarded([&] {
    HRESULT hr = S_OK;
    if (!drawing_)
      hr = D2DERR_WRONG_STATE;
    else if (layers_.empty())
      hr = D2DERR_POP_CALL_DID_NOT_MATCH_PUSH;
    else
      layers_.pop_back();
    if (state_->recorder.Active()) state_->recorder.Log("PopLayer", hr);
    if (FAILED(hr)) Latch(hr);
  });
}
void STDMETHODCALLTYPE DeviceContext::PushAxisAlignedClip(const D2D1_RECT_F*, D2D1_ANTIALIAS_MODE) {
  NotBuilt("PushAxisAlignedClip");
}
void STDMETHODCALLTYPE DeviceContext::PopAxisAlignedClip() { NotBuilt("PopAxisAlignedClip"); }
void STDMETHODCALLTYPE DeviceContext::RestoreDrawingState(ID2D1DrawingStateBlock*) { NotBuilt("RestoreDrawingState"); }

void STDMETHODCALLTYPE DeviceContext::SetTransform(const D2D1_MATRIX_3X2_F* transform) {
  if (transform) transform_ = *transform;
}

void STDMETHODCALLTYPE DeviceContext::GetTransform(D2D1_MATRIX_3X2_F* transform) const {
  if (transform) *transform = transform_;
}

void STDMETHODCALLTYPE DeviceContext::GetTextRenderingParams(IDWriteRenderingParams** params) const {
  if (params) *params = nullptr;
}

void STDMETHODCALLTYPE DeviceContext::SetTags(D2D1_TAG tag1, D2D1_TAG tag2) {
  tag1_ = tag1;
  tag2_ = tag2;
}

void STDMETHODCALLTYPE DeviceContext::GetTags(D2D1_TAG* tag1, D2D1_TAG* tag2) const {
  if (tag1) *tag1 = tag1_;
  if (tag2) *tag2 = tag2_;
}

HRESULT STDMETHODCALLTYPE DeviceContext::Flush(D2D1_TAG* tag1, D2D1_TAG* tag2) {
  GetTags(tag1, tag2);
  return latch_;
}

DeviceContext::~DeviceContext() {
  if (drawing_) EndKeepingPixelBytes();
}

void STDMETHODCALLTYPE DeviceContext::BeginDraw() {
  if (drawing_) Latch(D2DERR_WRONG_STATE);
  else BeginKeepingPixelBytes();
  drawing_ = true;
  latch_ = S_OK;
}

HRESULT STDMETHODCALLTYPE DeviceContext::EndDraw(D2D1_TAG* tag1, D2D1_TAG* tag2) {
  GetTags(tag1, tag2);
  if (!drawing_) return D2DERR_WRONG_STATE;
  if (!layers_.empty()) {
    layers_.clear();
    Latch(D2DERR_PUSH_POP_UNBALANCED);
  }
  drawing_ = false;
  EndKeepingPixelBytes();
  HRESULT hr = latch_;
  latch_ = S_OK;
  return hr;
}

void STDMETHODCALLTYPE DeviceContext::Clear(const D2D1_COLOR_F* color) {
  Guarded([&] {
    HRESULT hr = S_OK;
    if (!drawing_)
      hr = D2DERR_WRONG_STATE;
    else if (!target_)
      hr = D2DERR_INVALID_TARGET;
    else if (!layers_.empty())
      hr = E_NOTIMPL;  // clearing inside a layer's clip is not built
    if (state_->recorder.Active()) state_->recorder.Log("Clear", hr);
    if (FAILED(hr)) {
      Latch(hr);
      return;
    }
    if (state_->recorder.RecordOnly()) return;
    hr = target_->PrepareWrite(false);
    if (FAILED(hr)) {
      Latch(hr);
      return;
    }
    D2D1_COLOR_F c = color ? *color : D2D1_COLOR_F{0, 0, 0, 0};
    Pixel p{c.r * c.a, c.g * c.a, c.b * c.a, c.a};
    target_->Fill(p);
  });
}

void STDMETHODCALLTYPE DeviceContext::DrawImage(ID2D1Image* image, const D2D1_POINT_2F* targetOffset,
                                                const D2D1_RECT_F* imageRectangle, D2D1_INTERPOLATION_MODE,
                                                D2D1_COMPOSITE_MODE compositeMode) {
  Guarded([&] {
    HRESULT hr = S_OK;
    D2D1_POINT_2F offset = targetOffset ? *targetOffset : D2D1_POINT_2F{0, 0};
    offset.x += transform_._31;
    offset.y += transform_._32;
    float fs, fd;
    if (!drawing_) {
      hr = D2DERR_WRONG_STATE;
    } else if (!target_) {
      hr = D2DERR_INVALID_TARGET;
    } else if (!image) {
      hr = E_INVALIDARG;
    } else if (LayerCast<Bitmap>(image).Get() == target_.Get()) {
      hr = D2DERR_BITMAP_BOUND_AS_TARGET;
    } else if (!layers_.empty()) {
      hr = E_NOTIMPL;  // drawing an image inside a layer's clip is not built
    } else if (transform_._11 != 1 || transform_._12 != 0 || transform_._21 != 0 || transform_._22 != 1 ||
               offset.x != std::floor(offset.x) || offset.y != std::floor(offset.y) ||
               !CompositeFactors(compositeMode, 0, 0, fs, fd)) {
      // Only whole-pixel translations and the Porter-Duff modes are drawn so far.
      hr = E_NOTIMPL;
    }
    LONG ox = LONG(offset.x), oy = LONG(offset.y);
    D2D1_RECT_L request{0, 0, 0, 0}, covered{0, 0, 0, 0};
    const bool recordOnly = state_->recorder.RecordOnly();
    if (SUCCEEDED(hr)) {
      // The image rectangle's top-left corner is what lands on the target offset.
      D2D1_RECT_L r{kInfiniteMin, kInfiniteMin, kInfiniteMax, kInfiniteMax};
      if (imageRectangle) {
        r = D2D1_RECT_L{LONG(std::floor(imageRectangle->left)), LONG(std::floor(imageRectangle->top)),
                        LONG(std::ceil(imageRectangle->right)), LONG(std::ceil(imageRectangle->bottom))};
        ox -= r.left;
        oy -= r.top;
      }
      request = Intersect(D2D1_RECT_L{-ox, -oy, LONG(target_->Width()) - ox, LONG(target_->Height()) - oy}, r);
      Bitmap* t = target_.Get();
      // The composition writes the target from several threads; a buffer it shares with another
      // bitmap is made its own first.
      if (!recordOnly) hr = t->PrepareWrite(true);
      const DXGI_FORMAT format = t->Format();
      const bool encodes = format == DXGI_FORMAT_B8G8R8A8_UNORM || format == DXGI_FORMAT_R8G8B8A8_UNORM ||
                           format == DXGI_FORMAT_R16G16B16A16_UNORM || format == DXGI_FORMAT_A8_UNORM;
      const bool premultiplied = t->AlphaMode() == D2D1_ALPHA_MODE_PREMULTIPLIED;
      const bool copy =
          compositeMode == D2D1_COMPOSITE_MODE_SOURCE_COPY || compositeMode == D2D1_COMPOSITE_MODE_BOUNDED_SOURCE_COPY;
      const bool over = compositeMode == D2D1_COMPOSITE_MODE_SOURCE_OVER;
      // Each tile of the result as it comes: its rows inside the request, composed onto the target.
      // The result may cover more than was asked for (a compute node runs over its whole rectangle).
      TileSink sink;
      sink.clamps = encodes;
      sink.floats = [&](const Surface& result, bool unclamped) {
        const D2D1_RECT_L rows = Intersect(result.rect, request);
        if (recordOnly || IsEmpty(rows)) return;
        ComposeRows(result, rows, t, ox, oy, compositeMode, unclamped, encodes && (copy || (over && premultiplied)));
      };
      // Over a premultiplied 8-bit target that every pixel of the request goes into as it stands
      // (copied, or over rows that hold nothing yet), the kernels' 8-bit forms may write it.
      bool bytes = SUCCEEDED(hr) && !recordOnly && !IsEmpty(request) && premultiplied &&
                   (format == DXGI_FORMAT_B8G8R8A8_UNORM || format == DXGI_FORMAT_R8G8B8A8_UNORM) && (copy || over);
      for (LONG y = request.top; bytes && !copy && y < request.bottom; ++y) bytes = t->RowIsZero(UINT32(y + oy));
      if (bytes) {
        const LONG width = LONG(t->Width());
        sink.byteFormat = format;
        sink.byteSourceOver = !copy;
        sink.byteRow = [t, ox, oy, width](LONG y, LONG left, LONG right) {
          return t->WritableRowBytes(UINT32(y + oy), left + ox == 0 && right + ox == width) + size_t(left + ox) * 4;
        };
      }
      Renderer renderer(*state_);
      if (SUCCEEDED(hr)) hr = renderer.Render(image, request, recordOnly, sink, covered);
    }
    if (state_->recorder.Active()) {
      ComPtr<Effect> effect = LayerCast<Effect>(image);
      std::string name = effect ? state_->recorder.Name("effect", static_cast<ID2D1Effect*>(effect.Get()))
                                : state_->recorder.Name("image", image);
      state_->recorder.Log("DrawImage " + name + " at (" + std::to_string(ox) + "," + std::to_string(oy) + ") " +
                               Recorder::Rect(Intersect(covered, request)),
                           hr);
    }
    if (FAILED(hr)) Latch(hr);
  });
}

D2D1_PIXEL_FORMAT* STDMETHODCALLTYPE DeviceContext::GetPixelFormat(D2D1_PIXEL_FORMAT* format) const {
  *format = target_ ? D2D1_PIXEL_FORMAT{target_->Format(), target_->AlphaMode()}
                    : D2D1_PIXEL_FORMAT{DXGI_FORMAT_UNKNOWN, D2D1_ALPHA_MODE_UNKNOWN};
  return format;
}

void STDMETHODCALLTYPE DeviceContext::SetDpi(FLOAT dpiX, FLOAT dpiY) {
  if (dpiX > 0) dpiX_ = dpiX;
  if (dpiY > 0) dpiY_ = dpiY;
}

void STDMETHODCALLTYPE DeviceContext::GetDpi(FLOAT* dpiX, FLOAT* dpiY) const {
  if (dpiX) *dpiX = dpiX_;
  if (dpiY) *dpiY = dpiY_;
}

D2D1_SIZE_F* STDMETHODCALLTYPE DeviceContext::GetSize(D2D1_SIZE_F* size) const {
  *size = target_ ? D2D1_SIZE_F{target_->Width() * 96.0f / dpiX_, target_->Height() * 96.0f / dpiY_}
                  : D2D1_SIZE_F{0, 0};
  return size;
}

D2D1_SIZE_U* STDMETHODCALLTYPE DeviceContext::GetPixelSize(D2D1_SIZE_U* size) const {
  *size = target_ ? D2D1_SIZE_U{target_->Width(), target_->Height()} : D2D1_SIZE_U{0, 0};
  return size;
}

HRESULT STDMETHODCALLTYPE DeviceContext::CreateBitmapFromWicBitmap(IWICBitmapSource*, const D2D1_BITMAP_PROPERTIES1*,
                                                                   ID2D1Bitmap1** bitmap) {
  return NotImplemented(bitmap);
}
HRESULT STDMETHODCALLTYPE DeviceContext::CreateColorContext(D2D1_COLOR_SPACE, const BYTE*, UINT32,
                                                            ID2D1ColorContext** context) {
  return NotImplemented(context);
}
HRESULT STDMETHODCALLTYPE DeviceContext::CreateColorContextFromFilename(PCWSTR, ID2D1ColorContext** context) {
  return NotImplemented(context);
}
HRESULT STDMETHODCALLTYPE DeviceContext::CreateColorContextFromWicColorContext(IWICColorContext*,
                                                                               ID2D1ColorContext** context) {
  return NotImplemented(context);
}
HRESULT STDMETHODCALLTYPE DeviceContext::CreateBitmapFromDxgiSurface(IDXGISurface*, const D2D1_BITMAP_PROPERTIES1*,
                                                                     ID2D1Bitmap1** bitmap) {
  return NotImplemented(bitmap);
}

HRESULT STDMETHODCALLTYPE DeviceContext::CreateEffect(REFCLSID effectId, ID2D1Effect** effect) {
  return ComGuard([&]() -> HRESULT {
    HRESULT hr;
    ComPtr<Effect> created;
    if (!effect) {
      hr = E_POINTER;
    } else {
      *effect = nullptr;
      std::shared_ptr<const EffectRegistration> registration = registry_->Find(effectId);
      if (!registration)
        hr = D2DERR_EFFECT_IS_NOT_REGISTERED;
      else
        hr = Effect::Create(registration, this, state_, created);
      if (SUCCEEDED(hr)) *effect = created.Detach();
    }
    // A recording that fails leaves the effect handed out all the same.
    if (state_->recorder.Active())
      (void)ComGuard([&] {
        state_->recorder.Log("CreateEffect " + Recorder::Guid(effectId) + " " +
                                 state_->recorder.Name("effect", effect ? static_cast<void*>(*effect) : nullptr),
                             hr);
      });
    return hr;
  });
}

HRESULT STDMETHODCALLTYPE DeviceContext::CreateGradientStopCollection(const D2D1_GRADIENT_STOP*, UINT32, D2D1_COLOR_SPACE,
                                                                      D2D1_COLOR_SPACE, D2D1_BUFFER_PRECISION,
                                                                      D2D1_EXTEND_MODE, D2D1_COLOR_INTERPOLATION_MODE,
                                                                      ID2D1GradientStopCollection1** collection) {
  return NotImplemented(collection);
}
HRESULT STDMETHODCALLTYPE DeviceContext::CreateImageBrush(ID2D1Image* image,
                                                          const D2D1_IMAGE_BRUSH_PROPERTIES* imageProperties,
                                                          const D2D1_BRUSH_PROPERTIES* properties,
                                                          ID2D1ImageBrush** brush) {
  const bool ours = !image || LayerCast<Bitmap>(image) || LayerCast<Effect>(image);
  const D2D1_IMAGE_BRUSH_PROPERTIES none{};
  return MakeBrush<ImageBrush>("CreateImageBrush", imageProperties && ours, brush, image,
                               imageProperties ? *imageProperties : none, properties);
}
HRESULT STDMETHODCALLTYPE DeviceContext::CreateBitmapBrush(ID2D1Bitmap*, const D2D1_BITMAP_BRUSH_PROPERTIES1*,
                                                           const D2D1_BRUSH_PROPERTIES*, ID2D1BitmapBrush1** brush) {
  return NotImplemented(brush);
}
HRESULT STDMETHODCALLTYPE DeviceContext::CreateCommandList(ID2D1CommandList** list) { return NotImplemented(list); }

BOOL STDMETHODCALLTYPE DeviceContext::IsDxgiFormatSupported(DXGI_FORMAT format) const {
  return Bitmap::BytesPerPixel(format) != 0;
}

BOOL STDMETHODCALLTYPE DeviceContext::IsBufferPrecisionSupported(D2D1_BUFFER_PRECISION precision) const {
  switch (precision) {
    case D2D1_BUFFER_PRECISION_8BPC_UNORM:
    case D2D1_BUFFER_PRECISION_8BPC_UNORM_SRGB:
    case D2D1_BUFFER_PRECISION_32BPC_FLOAT: return TRUE;
    case D2D1_BUFFER_PRECISION_16BPC_UNORM:
    case D2D1_BUFFER_PRECISION_16BPC_FLOAT: return SixteenBitPrecisionSupported();
    default: return FALSE;
  }
}

HRESULT STDMETHODCALLTYPE DeviceContext::GetImageLocalBounds(ID2D1Image* image, D2D1_RECT_F* localBounds) const {
  return ComGuard([&]() -> HRESULT {
    if (!image || !localBounds) return E_INVALIDARG;
    D2D1_RECT_L b;
    Renderer renderer(*state_);
    HRESULT hr = renderer.Bounds(image, b);
    if (FAILED(hr)) return hr;
    if (IsInfinite(b))
      *localBounds = D2D1_RECT_F{-INFINITY, -INFINITY, INFINITY, INFINITY};
    else
      *localBounds = D2D1_RECT_F{float(b.left), float(b.top), float(b.right), float(b.bottom)};
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE DeviceContext::GetImageWorldBounds(ID2D1Image* image, D2D1_RECT_F* worldBounds) const {
  HRESULT hr = GetImageLocalBounds(image, worldBounds);
  if (SUCCEEDED(hr)) {
    worldBounds->left += transform_._31;
    worldBounds->right += transform_._31;
    worldBounds->top += transform_._32;
    worldBounds->bottom += transform_._32;
  }
  return hr;
}

HRESULT STDMETHODCALLTYPE DeviceContext::GetGlyphRunWorldBounds(D2D1_POINT_2F, const DWRITE_GLYPH_RUN*,
                                                                DWRITE_MEASURING_MODE, D2D1_RECT_F*) const {
  return E_NOTIMPL;
}

void STDMETHODCALLTYPE DeviceContext::GetDevice(ID2D1Device** device) const {
  if (!device) return;
  *device = device_.Get();
  if (*device) (*device)->AddRef();
}

void STDMETHODCALLTYPE DeviceContext::SetTarget(ID2D1Image* image) {
  if (!layers_.empty()) {
    Latch(D2DERR_WRONG_STATE);  // the target stays while layers are pushed
    return;
  }
  if (!image) {
    target_.Reset();
    return;
  }
  ComPtr<Bitmap> b = LayerCast<Bitmap>(image);
  if (!b || !b->IsTarget()) {
    target_.Reset();
    Latch(D2DERR_INVALID_TARGET);
    return;
  }
  target_ = b;
}

void STDMETHODCALLTYPE DeviceContext::GetTarget(ID2D1Image** image) const {
  if (!image) return;
  *image = target_.Get();
  if (*image) (*image)->AddRef();
}

void STDMETHODCALLTYPE DeviceContext::SetRenderingControls(const D2D1_RENDERING_CONTROLS* controls) {
  if (!controls) return;
  // A tile of no pixels cannot be drawn; the controls then stay as they were.
  if ((controls->bufferPrecision != D2D1_BUFFER_PRECISION_UNKNOWN && !IsBufferPrecisionSupported(controls->bufferPrecision)) ||
      controls->tileSize.width == 0 || controls->tileSize.height == 0) {
    Latch(E_INVALIDARG);
    return;
  }
  state_->tileSize = controls->tileSize;
  state_->bufferPrecision = controls->bufferPrecision == D2D1_BUFFER_PRECISION_UNKNOWN
                                ? D2D1_BUFFER_PRECISION_8BPC_UNORM
                                : controls->bufferPrecision;
}

void STDMETHODCALLTYPE DeviceContext::GetRenderingControls(D2D1_RENDERING_CONTROLS* controls) const {
  if (controls) *controls = D2D1_RENDERING_CONTROLS{state_->bufferPrecision, state_->tileSize};
}

HRESULT STDMETHODCALLTYPE DeviceContext::InvalidateEffectInputRectangle(ID2D1Effect*, UINT32, const D2D1_RECT_F*) {
  return S_OK;  // every draw renders its whole request; nothing is cached between draws
}
HRESULT STDMETHODCALLTYPE DeviceContext::GetEffectInvalidRectangleCount(ID2D1Effect*, UINT32* count) {
  if (count) *count = 0;
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE DeviceContext::GetEffectInvalidRectangles(ID2D1Effect*, D2D1_RECT_F*, UINT32) {
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE DeviceContext::GetEffectRequiredInputRectangles(ID2D1Effect*, const D2D1_RECT_F*,
                                                                          const D2D1_EFFECT_INPUT_DESCRIPTION*,
                                                                          D2D1_RECT_F*, UINT32) {
  return E_NOTIMPL;
}

}  // namespace d2d
