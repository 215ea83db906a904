// ID2D1DeviceContext on the CPU: bitmap targets, BeginDraw/EndDraw with an error latch (the
// first failure of a draw call is what EndDraw reports), Clear, DrawImage of bitmaps and
// effects through the renderer, Flush, transforms (DrawImage takes translations, fills any
// affine transform), unit and antialias modes, CreateEffect and CreateBitmap, solid colour and
// image brushes, FillRectangle and FillOpacityMask (draw/). Drawing calls that are not built yet
// (other brushes, geometry, layers, text) latch E_NOTIMPL, so a frame that used them fails at
// EndDraw.
#pragma once

#include "platform/d2d/Bitmap.h"
#include "platform/d2d/ComBase.h"
#include "platform/d2d/DeviceState.h"
#include "platform/d2d/draw/Fill.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace d2d {

// Keeps the state of a Direct2D drawing session and offers it through the public COM interface.
// Setters leave the target, transform, modes and tags in fields, and later drawing calls work from
// those fields. For a fill, FillState decides whether it may draw, DrawTarget gathers where it
// lands and FillRecord words the recorder's line. Drawing methods return void, so a failure goes
// through Latch into latch_ and waits there for EndDraw, while methods returning HRESULT can
// answer their caller directly. A frame runs from BeginDraw to EndDraw and needs a target before
// its first draw.
class EffectRegistry;

// Lives by COM reference counting and must not be deleted directly while interface pointers to it
// remain. The setters and getters defined inline touch plain fields without a lock, so calls from
// several threads need ordering from outside.
class DeviceContext final : public ID2D1DeviceContext {
  D2D_LAYER_REFCOUNT
 public:
  DeviceContext(ID2D1Device* device, ID2D1Factory1* factory, std::shared_ptr<EffectRegistry> registry,
                D3D_FEATURE_LEVEL featureLevel);
  ~DeviceContext();
  // A COM object is identified by its address and its reference count belongs to that one object,
  // so a copy would have neither a proper identity nor a proper count. Share the context by adding
  // references instead.
  DeviceContext(const DeviceContext&) = delete;
  DeviceContext& operator=(const DeviceContext&) = delete;
  static const GUID& LayerIid() { return IID_LayerDeviceContext; }
  // Dereferences state_ with no null check, so state_ has to be set for as long as the context can
  // be reached. The reference adds no ownership: it is good only while the context, or another
  // holder of the shared pointer, keeps the state alive.
  DeviceState& State() { return *state_; }

  // By the COM rule, a successful query hands out a counted reference that the caller must
  // release.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;

  // ID2D1Resource
  void STDMETHODCALLTYPE GetFactory(ID2D1Factory** factory) const override;

  // ID2D1RenderTarget
  HRESULT STDMETHODCALLTYPE CreateBitmap(D2D1_SIZE_U size, const void* srcData, UINT32 pitch,
                                         const D2D1_BITMAP_PROPERTIES* properties, ID2D1Bitmap** bitmap) override;
  // A parameter without a name in this class is not necessarily one that is ignored:
  // FillRectangle, which does draw, is declared without names too. Look at the definition before
  // relying on either reading.
  HRESULT STDMETHODCALLTYPE CreateBitmapFromWicBitmap(IWICBitmapSource*, const D2D1_BITMAP_PROPERTIES*,
                                                      ID2D1Bitmap** bitmap) override;
  HRESULT STDMETHODCALLTYPE CreateSharedBitmap(REFIID, void*, const D2D1_BITMAP_PROPERTIES*, ID2D1Bitmap** bitmap) override;
  HRESULT STDMETHODCALLTYPE CreateBitmapBrush(ID2D1Bitmap*, const D2D1_BITMAP_BRUSH_PROPERTIES*,
                                              const D2D1_BRUSH_PROPERTIES*, ID2D1BitmapBrush** brush) override;
  HRESULT STDMETHODCALLTYPE CreateSolidColorBrush(const D2D1_COLOR_F*, const D2D1_BRUSH_PROPERTIES*,
                                                  ID2D1SolidColorBrush** brush) override;
  HRESULT STDMETHODCALLTYPE CreateGradientStopCollection(const D2D1_GRADIENT_STOP*, UINT, D2D1_GAMMA, D2D1_EXTEND_MODE,
                                                         ID2D1GradientStopCollection** collection) override;
  HRESULT STDMETHODCALLTYPE CreateLinearGradientBrush(const D2D1_LINEAR_GRADIENT_BRUSH_PROPERTIES*,
                                                      const D2D1_BRUSH_PROPERTIES*, ID2D1GradientStopCollection*,
                                                      ID2D1LinearGradientBrush** brush) override;
  HRESULT STDMETHODCALLTYPE CreateRadialGradientBrush(const D2D1_RADIAL_GRADIENT_BRUSH_PROPERTIES*,
                                                      const D2D1_BRUSH_PROPERTIES*, ID2D1GradientStopCollection*,
                                                      ID2D1RadialGradientBrush** brush) override;
  HRESULT STDMETHODCALLTYPE CreateCompatibleRenderTarget(const D2D1_SIZE_F*, const D2D1_SIZE_U*, const D2D1_PIXEL_FORMAT*,
                                                         D2D1_COMPATIBLE_RENDER_TARGET_OPTIONS,
                                                         ID2D1BitmapRenderTarget** target) override;
  HRESULT STDMETHODCALLTYPE CreateLayer(const D2D1_SIZE_F*, ID2D1Layer** layer) override;
  HRESULT STDMETHODCALLTYPE CreateMesh(ID2D1Mesh** mesh) override;
  // The interface fixes void as the return type of the drawing calls from here on, so a caller
  // cannot learn of a failure at the call itself. Whatever goes wrong has to reach latch_, or the
  // frame would seem to have succeeded.
  void STDMETHODCALLTYPE DrawLine(D2D1_POINT_2F, D2D1_POINT_2F, ID2D1Brush*, FLOAT, ID2D1StrokeStyle*) override;
  void STDMETHODCALLTYPE DrawRectangle(const D2D1_RECT_F*, ID2D1Brush*, FLOAT, ID2D1StrokeStyle*) override;
  void STDMETHODCALLTYPE FillRectangle(const D2D1_RECT_F*, ID2D1Brush*) override;
  void STDMETHODCALLTYPE DrawRoundedRectangle(const D2D1_ROUNDED_RECT*, ID2D1Brush*, FLOAT, ID2D1StrokeStyle*) override;
  void STDMETHODCALLTYPE FillRoundedRectangle(const D2D1_ROUNDED_RECT*, ID2D1Brush*) override;
  void STDMETHODCALLTYPE DrawEllipse(const D2D1_ELLIPSE*, ID2D1Brush*, FLOAT, ID2D1StrokeStyle*) override;
  void STDMETHODCALLTYPE FillEllipse(const D2D1_ELLIPSE*, ID2D1Brush*) override;
  void STDMETHODCALLTYPE DrawGeometry(ID2D1Geometry*, ID2D1Brush*, FLOAT, ID2D1StrokeStyle*) override;
  void STDMETHODCALLTYPE FillGeometry(ID2D1Geometry*, ID2D1Brush*, ID2D1Brush*) override;
  void STDMETHODCALLTYPE FillMesh(ID2D1Mesh*, ID2D1Brush*) override;
  // Direct2D permits opacity masks only in the aliased mode, whereas antialias_ starts as per
  // primitive. A caller therefore has to call SetAntialiasMode with the aliased value first; the
  // needsAliased argument of FillState expresses this kind of condition.
  void STDMETHODCALLTYPE FillOpacityMask(ID2D1Bitmap*, ID2D1Brush*, D2D1_OPACITY_MASK_CONTENT, const D2D1_RECT_F*,
                                         const D2D1_RECT_F*) override;
  void STDMETHODCALLTYPE DrawBitmap(ID2D1Bitmap*, const D2D1_RECT_F*, FLOAT, D2D1_BITMAP_INTERPOLATION_MODE,
                                    const D2D1_RECT_F*) override;
  void STDMETHODCALLTYPE DrawText(const WCHAR*, UINT, IDWriteTextFormat*, const D2D1_RECT_F*, ID2D1Brush*,
                                  D2D1_DRAW_TEXT_OPTIONS, DWRITE_MEASURING_MODE) override;
  void STDMETHODCALLTYPE DrawTextLayout(D2D1_POINT_2F, IDWriteTextLayout*, ID2D1Brush*, D2D1_DRAW_TEXT_OPTIONS) override;
  void STDMETHODCALLTYPE DrawGlyphRun(D2D1_POINT_2F, const DWRITE_GLYPH_RUN*, ID2D1Brush*, DWRITE_MEASURING_MODE) override;
  void STDMETHODCALLTYPE SetTransform(const D2D1_MATRIX_3X2_F* transform) override;
  void STDMETHODCALLTYPE GetTransform(D2D1_MATRIX_3X2_F* transform) const override;
  // Stores the mode as given, with no range check and nothing latched. It affects later calls
  // only, so set it before the fill that depends on it.
  void STDMETHODCALLTYPE SetAntialiasMode(D2D1_ANTIALIAS_MODE mode) override { antialias_ = mode; }
  D2D1_ANTIALIAS_MODE STDMETHODCALLTYPE GetAntialiasMode() const override { return antialias_; }
  void STDMETHODCALLTYPE SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE mode) override { textAntialias_ = mode; }
  D2D1_TEXT_ANTIALIAS_MODE STDMETHODCALLTYPE GetTextAntialiasMode() const override { return textAntialias_; }
  void STDMETHODCALLTYPE SetTextRenderingParams(IDWriteRenderingParams*) override {}
  void STDMETHODCALLTYPE GetTextRenderingParams(IDWriteRenderingParams** params) const override;
  void STDMETHODCALLTYPE SetTags(D2D1_TAG tag1, D2D1_TAG tag2) override;
  void STDMETHODCALLTYPE GetTags(D2D1_TAG* tag1, D2D1_TAG* tag2) const override;
  void STDMETHODCALLTYPE PushLayer(const D2D1_LAYER_PARAMETERS*, ID2D1Layer*) override;
  void STDMETHODCALLTYPE PopLayer() override;
  HRESULT STDMETHODCALLTYPE Flush(D2D1_TAG* tag1, D2D1_TAG* tag2) override;
  void STDMETHODCALLTYPE SaveDrawingState(ID2D1DrawingStateBlock*) const override {}
  void STDMETHODCALLTYPE RestoreDrawingState(ID2D1DrawingStateBlock*) override;
  void STDMETHODCALLTYPE PushAxisAlignedClip(const D2D1_RECT_F*, D2D1_ANTIALIAS_MODE) override;
  void STDMETHODCALLTYPE PopAxisAlignedClip() override;
  void STDMETHODCALLTYPE Clear(const D2D1_COLOR_F* clearColor) override;
  void STDMETHODCALLTYPE BeginDraw() override;
  HRESULT STDMETHODCALLTYPE EndDraw(D2D1_TAG* tag1, D2D1_TAG* tag2) override;
  // This is the spelled-out form of a COM method that returns a struct by value: the caller
  // supplies the storage and expects the same pointer back. A definition must return its argument,
  // since callers may read the result through the returned pointer. GetSize and GetPixelSize
  // follow the same form.
  D2D1_PIXEL_FORMAT* STDMETHODCALLTYPE GetPixelFormat(D2D1_PIXEL_FORMAT* format) const override;
  void STDMETHODCALLTYPE SetDpi(FLOAT dpiX, FLOAT dpiY) override;
  void STDMETHODCALLTYPE GetDpi(FLOAT* dpiX, FLOAT* dpiY) const override;
  D2D1_SIZE_F* STDMETHODCALLTYPE GetSize(D2D1_SIZE_F* size) const override;
  D2D1_SIZE_U* STDMETHODCALLTYPE GetPixelSize(D2D1_SIZE_U* size) const override;
  // A constant number of pixels per side, which does not vary with the feature level passed to the
  // constructor.
  UINT32 STDMETHODCALLTYPE GetMaximumBitmapSize() const override { return 65536; }
  // Answers FALSE for every set of properties, as the argument is not read.
  BOOL STDMETHODCALLTYPE IsSupported(const D2D1_RENDER_TARGET_PROPERTIES*) const override { return FALSE; }

  // ID2D1DeviceContext
  HRESULT STDMETHODCALLTYPE CreateBitmap(D2D1_SIZE_U size, const void* sourceData, UINT32 pitch,
                                         const D2D1_BITMAP_PROPERTIES1* properties, ID2D1Bitmap1** bitmap) override;
  // Overloads such as this one differ from the older ones in the properties type and the out
  // pointer. ID2D1Bitmap1** does not convert to ID2D1Bitmap**, so the type of the out pointer
  // picks the overload even when the properties are passed as nullptr.
  HRESULT STDMETHODCALLTYPE CreateBitmapFromWicBitmap(IWICBitmapSource*, const D2D1_BITMAP_PROPERTIES1*,
                                                      ID2D1Bitmap1** bitmap) override;
  HRESULT STDMETHODCALLTYPE CreateColorContext(D2D1_COLOR_SPACE, const BYTE*, UINT32, ID2D1ColorContext** context) override;
  HRESULT STDMETHODCALLTYPE CreateColorContextFromFilename(PCWSTR, ID2D1ColorContext** context) override;
  HRESULT STDMETHODCALLTYPE CreateColorContextFromWicColorContext(IWICColorContext*, ID2D1ColorContext** context) override;
  HRESULT STDMETHODCALLTYPE CreateBitmapFromDxgiSurface(IDXGISurface*, const D2D1_BITMAP_PROPERTIES1*,
                                                        ID2D1Bitmap1** bitmap) override;
  HRESULT STDMETHODCALLTYPE CreateEffect(REFCLSID effectId, ID2D1Effect** effect) override;
  HRESULT STDMETHODCALLTYPE CreateGradientStopCollection(const D2D1_GRADIENT_STOP*, UINT32, D2D1_COLOR_SPACE,
                                                         D2D1_COLOR_SPACE, D2D1_BUFFER_PRECISION, D2D1_EXTEND_MODE,
                                                         D2D1_COLOR_INTERPOLATION_MODE,
                                                         ID2D1GradientStopCollection1** collection) override;
  HRESULT STDMETHODCALLTYPE CreateImageBrush(ID2D1Image*, const D2D1_IMAGE_BRUSH_PROPERTIES*,
                                             const D2D1_BRUSH_PROPERTIES*, ID2D1ImageBrush** brush) override;
  HRESULT STDMETHODCALLTYPE CreateBitmapBrush(ID2D1Bitmap*, const D2D1_BITMAP_BRUSH_PROPERTIES1*,
                                              const D2D1_BRUSH_PROPERTIES*, ID2D1BitmapBrush1** brush) override;
  HRESULT STDMETHODCALLTYPE CreateCommandList(ID2D1CommandList** list) override;
  BOOL STDMETHODCALLTYPE IsDxgiFormatSupported(DXGI_FORMAT format) const override;
  BOOL STDMETHODCALLTYPE IsBufferPrecisionSupported(D2D1_BUFFER_PRECISION precision) const override;
  HRESULT STDMETHODCALLTYPE GetImageLocalBounds(ID2D1Image* image, D2D1_RECT_F* localBounds) const override;
  HRESULT STDMETHODCALLTYPE GetImageWorldBounds(ID2D1Image* image, D2D1_RECT_F* worldBounds) const override;
  HRESULT STDMETHODCALLTYPE GetGlyphRunWorldBounds(D2D1_POINT_2F, const DWRITE_GLYPH_RUN*, DWRITE_MEASURING_MODE,
                                                   D2D1_RECT_F* bounds) const override;
  void STDMETHODCALLTYPE GetDevice(ID2D1Device** device) const override;
  // Direct2D lets any suitable image be a target, but target_ can hold only this layer's own
  // Bitmap class. An image has to be recognised as such a Bitmap before it is stored; casting a
  // foreign ID2D1Image blindly would read the wrong object.
  void STDMETHODCALLTYPE SetTarget(ID2D1Image* image) override;
  void STDMETHODCALLTYPE GetTarget(ID2D1Image** image) const override;
  void STDMETHODCALLTYPE SetRenderingControls(const D2D1_RENDERING_CONTROLS* controls) override;
  void STDMETHODCALLTYPE GetRenderingControls(D2D1_RENDERING_CONTROLS* controls) const override;
  void STDMETHODCALLTYPE SetPrimitiveBlend(D2D1_PRIMITIVE_BLEND blend) override { primitiveBlend_ = blend; }
  D2D1_PRIMITIVE_BLEND STDMETHODCALLTYPE GetPrimitiveBlend() const override { return primitiveBlend_; }
  void STDMETHODCALLTYPE SetUnitMode(D2D1_UNIT_MODE mode) override { unitMode_ = mode; }
  D2D1_UNIT_MODE STDMETHODCALLTYPE GetUnitMode() const override { return unitMode_; }
  void STDMETHODCALLTYPE DrawGlyphRun(D2D1_POINT_2F, const DWRITE_GLYPH_RUN*, const DWRITE_GLYPH_RUN_DESCRIPTION*,
                                      ID2D1Brush*, DWRITE_MEASURING_MODE) override;
  void STDMETHODCALLTYPE DrawImage(ID2D1Image* image, const D2D1_POINT_2F* targetOffset,
                                   const D2D1_RECT_F* imageRectangle, D2D1_INTERPOLATION_MODE interpolationMode,
                                   D2D1_COMPOSITE_MODE compositeMode) override;
  void STDMETHODCALLTYPE DrawGdiMetafile(ID2D1GdiMetafile*, const D2D1_POINT_2F*) override;
  void STDMETHODCALLTYPE DrawBitmap(ID2D1Bitmap*, const D2D1_RECT_F*, FLOAT, D2D1_INTERPOLATION_MODE, const D2D1_RECT_F*,
                                    const D2D1_MATRIX_4X4_F*) override;
  void STDMETHODCALLTYPE PushLayer(const D2D1_LAYER_PARAMETERS1*, ID2D1Layer*) override;
  HRESULT STDMETHODCALLTYPE InvalidateEffectInputRectangle(ID2D1Effect*, UINT32, const D2D1_RECT_F*) override;
  HRESULT STDMETHODCALLTYPE GetEffectInvalidRectangleCount(ID2D1Effect*, UINT32* count) override;
  HRESULT STDMETHODCALLTYPE GetEffectInvalidRectangles(ID2D1Effect*, D2D1_RECT_F*, UINT32) override;
  HRESULT STDMETHODCALLTYPE GetEffectRequiredInputRectangles(ID2D1Effect*, const D2D1_RECT_F*,
                                                             const D2D1_EFFECT_INPUT_DESCRIPTION*, D2D1_RECT_F*,
                                                             UINT32) override;
  // Lacks the content argument of the older overload. The third argument tells the two apart: a
  // rectangle pointer here, an enum value there.
  void STDMETHODCALLTYPE FillOpacityMask(ID2D1Bitmap*, ID2D1Brush*, const D2D1_RECT_F*, const D2D1_RECT_F*) override;

 private:
  // Must keep the first failure and ignore successes, because Guarded also passes on the result of
  // bodies that went well. For example, after E_NOTIMPL, then S_OK, then E_INVALIDARG, the value
  // for EndDraw is still E_NOTIMPL; plain assignment would lose it.
  void Latch(HRESULT hr);
  // A void method's body under the layer's COM guard: what escapes it is latched for EndDraw.
  template <class Body>
  void Guarded(Body&& body) noexcept {
    // The body is passed as an lvalue, so the caller's lambda is used in place and its
    // by-reference captures need to last only for this call. As Guarded is noexcept, an exception
    // that got past ComGuard would end the process rather than cross the COM boundary.
    Latch(ComGuard(body));
  }
  // Meant for void drawing calls, which have no result of their own to carry E_NOTIMPL. It is not
  // const, so const methods cannot call it.
  void NotBuilt(const char* method);
  // Makes a brush of class T (on this context's factory, with args) for the method of that name.
  template <class T, class Interface, class... Args>
  HRESULT MakeBrush(const char* method, bool valid, Interface** brush, Args&&... args);
  // Whether a fill with brush may draw now (needsAliased: only in the aliased mode).
  HRESULT FillState(ID2D1Brush* brush, bool needsAliased) const;
  // The recorder's line for a fill: method, brush, what is filled, antialias mode, the brush's
  // opacity and transform, the drawing transform.
  std::string FillRecord(const char* method, ID2D1Brush* brush, const std::string& what);
  // Where a fill, stroke or glyph run draws now: the target, the transform and the pushed layers.
  FillTarget DrawTarget(bool aliased) const;

  // Members are destroyed in reverse order of declaration, so the target, state and registry
  // references are dropped before the factory and the device. Keep these two first if anything
  // released later may still need them.
  ComPtr<ID2D1Device> device_;
  ComPtr<ID2D1Factory1> factory_;
  // A shared_ptr can hold the merely forward-declared class, because its deleter is fixed where
  // the pointer is first made. The registry may outlive this context if others share it.
  std::shared_ptr<EffectRegistry> registry_;
  std::shared_ptr<DeviceState> state_;
  // Null until a target is set, so drawing code has to allow for a context without one. The
  // counted pointer keeps the bitmap alive even if the caller releases its own reference.
  ComPtr<Bitmap> target_;
  std::vector<LayerClip> layers_;  // the pushed layers' clips, innermost last
  // Separate from latch_, because a frame stays open after a draw call has failed: the caller
  // still has to reach EndDraw to learn of it.
  bool drawing_ = false;
  // S_OK means that nothing has failed so far. The field is not mutable, so const methods cannot
  // latch and must report through their result or out parameters.
  HRESULT latch_ = S_OK;
  // Labels chosen by the caller, without meaning to the drawing itself; they help to trace an
  // error back to the calls around it.
  D2D1_TAG tag1_ = 0, tag2_ = 0;
  // The identity, in the order _11, _12, _21, _22, _31, _32, with the translation last. Points are
  // row vectors: x' = x*_11 + y*_21 + _31 and y' = x*_12 + y*_22 + _32. With {1, 0, 0, 1, 10, 5},
  // the point (2, 3) goes to (12, 8).
  D2D1_MATRIX_3X2_F transform_{1, 0, 0, 1, 0, 0};
  D2D1_ANTIALIAS_MODE antialias_ = D2D1_ANTIALIAS_MODE_PER_PRIMITIVE;
  D2D1_TEXT_ANTIALIAS_MODE textAntialias_ = D2D1_TEXT_ANTIALIAS_MODE_DEFAULT;
  D2D1_PRIMITIVE_BLEND primitiveBlend_ = D2D1_PRIMITIVE_BLEND_SOURCE_OVER;
  // Decides whether lengths are read as device-independent units or as pixels. In Direct2D, at 144
  // dpi, a length of 10 covers 15 pixels in DIPS mode and 10 in PIXELS mode.
  D2D1_UNIT_MODE unitMode_ = D2D1_UNIT_MODE_DIPS;
  // At 96 dpi one device-independent unit equals one pixel, so with these defaults both unit modes
  // give the same result. A mix-up of units therefore shows only at another dpi.
  float dpiX_ = 96, dpiY_ = 96;
};

// The recorder of a device context made by this layer; null for any other context.
Recorder* RecorderOf(ID2D1DeviceContext* deviceContext);

}  // namespace d2d
