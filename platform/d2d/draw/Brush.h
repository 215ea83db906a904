// Brushes of the CPU layer: a solid colour and an image (a bitmap or an effect's output) with a
// source rectangle, extend modes, interpolation, opacity and transform; and BrushPaint, a brush
// made ready for one fill: the premultiplied colour it paints at each target pixel's centre.
//
// An image brush paints its image's source rectangle with the rectangle's top-left corner at the
// brush's origin; the brush transform and then the drawing transform take brush space to the
// target. Outside the source rectangle the clamp mode repeats the rectangle's edge pixels (the
// sampling point is held to the rectangle's pixel centres); inside it, where the image has no
// pixels, it is transparent. Nearest-neighbour and linear interpolation are built; other modes,
// and the wrap and mirror extend modes, fail the fill with E_NOTIMPL. An effect is rendered once
// per fill over the part of its plane the fill samples, or, when its every node reads its inputs at
// its own pixel only, once per band of the fill's rows over the part that band samples.
#pragma once

#include "platform/d2d/Bitmap.h"
#include "platform/d2d/ComBase.h"
#include "platform/d2d/DeviceState.h"
#include "platform/d2d/Surface.h"

#include <atomic>
#include <string>

namespace d2d {

class Bitmap;
class Recorder;

// What every brush holds: its factory, opacity and transform. Interface is the brush's public
// interface; Self the class, with its own id for LayerCast.
template <class Interface, class Self>
class LayerBrush : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == Self::LayerIid() || riid == __uuidof(IUnknown) || riid == __uuidof(ID2D1Resource) ||
        riid == __uuidof(ID2D1Brush) || riid == __uuidof(Interface)) {
      *out = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete static_cast<Self*>(this);
    return left;
  }
  void STDMETHODCALLTYPE GetFactory(ID2D1Factory** factory) const override {
    if (!factory) return;
    *factory = factory_.Get();
    if (*factory) (*factory)->AddRef();
  }
  void STDMETHODCALLTYPE SetOpacity(FLOAT opacity) override { opacity_ = opacity; }
  void STDMETHODCALLTYPE SetTransform(const D2D1_MATRIX_3X2_F* transform) override {
    if (transform) transform_ = *transform;
  }
  FLOAT STDMETHODCALLTYPE GetOpacity() const override { return opacity_; }
  void STDMETHODCALLTYPE GetTransform(D2D1_MATRIX_3X2_F* transform) const override {
    if (transform) *transform = transform_;
  }

 protected:
  LayerBrush(ID2D1Factory* factory, const D2D1_BRUSH_PROPERTIES* properties) : factory_(factory) {
    if (properties) {
      opacity_ = properties->opacity;
      transform_ = properties->transform;
    }
  }
  ~LayerBrush() = default;

 private:
  std::atomic<ULONG> refs_{1};
  ComPtr<ID2D1Factory> factory_;
  float opacity_ = 1.0f;
  D2D1_MATRIX_3X2_F transform_{1, 0, 0, 1, 0, 0};
};

class SolidColorBrush final : public LayerBrush<ID2D1SolidColorBrush, SolidColorBrush> {
 public:
  SolidColorBrush(ID2D1Factory* factory, const D2D1_COLOR_F& colour, const D2D1_BRUSH_PROPERTIES* properties)
      : LayerBrush(factory, properties), colour_(colour) {}
  static const GUID& LayerIid() { return IID_LayerSolidColorBrush; }

  void STDMETHODCALLTYPE SetColor(const D2D1_COLOR_F* colour) override {
    if (colour) colour_ = *colour;
  }
  D2D1_COLOR_F* STDMETHODCALLTYPE GetColor(D2D1_COLOR_F* colour) const override {
    *colour = colour_;
    return colour;
  }

 private:
  D2D1_COLOR_F colour_;
};

class ImageBrush final : public LayerBrush<ID2D1ImageBrush, ImageBrush> {
 public:
  ImageBrush(ID2D1Factory* factory, ID2D1Image* image, const D2D1_IMAGE_BRUSH_PROPERTIES& properties,
             const D2D1_BRUSH_PROPERTIES* brushProperties)
      : LayerBrush(factory, brushProperties), image_(image), properties_(properties) {}
  static const GUID& LayerIid() { return IID_LayerImageBrush; }

  void STDMETHODCALLTYPE SetImage(ID2D1Image* image) override { image_ = image; }
  void STDMETHODCALLTYPE SetExtendModeX(D2D1_EXTEND_MODE mode) override { properties_.extendModeX = mode; }
  void STDMETHODCALLTYPE SetExtendModeY(D2D1_EXTEND_MODE mode) override { properties_.extendModeY = mode; }
  void STDMETHODCALLTYPE SetInterpolationMode(D2D1_INTERPOLATION_MODE mode) override {
    properties_.interpolationMode = mode;
  }
  void STDMETHODCALLTYPE SetSourceRectangle(const D2D1_RECT_F* rect) override {
    if (rect) properties_.sourceRectangle = *rect;
  }
  void STDMETHODCALLTYPE GetImage(ID2D1Image** image) const override {
    if (!image) return;
    *image = image_.Get();
    if (*image) (*image)->AddRef();
  }
  D2D1_EXTEND_MODE STDMETHODCALLTYPE GetExtendModeX() const override { return properties_.extendModeX; }
  D2D1_EXTEND_MODE STDMETHODCALLTYPE GetExtendModeY() const override { return properties_.extendModeY; }
  D2D1_INTERPOLATION_MODE STDMETHODCALLTYPE GetInterpolationMode() const override {
    return properties_.interpolationMode;
  }
  void STDMETHODCALLTYPE GetSourceRectangle(D2D1_RECT_F* rect) const override {
    if (rect) *rect = properties_.sourceRectangle;
  }

  ID2D1Image* Image() const { return image_.Get(); }
  const D2D1_IMAGE_BRUSH_PROPERTIES& Properties() const { return properties_; }

 private:
  ComPtr<ID2D1Image> image_;
  D2D1_IMAGE_BRUSH_PROPERTIES properties_;
};

// The recorder's words for a brush: its name, kind and settings ("brush#1 solid (r,g,b,a)",
// "brush#2 image effect#3 source=(l,t,r,b) extend=0,0 interpolation=1"), its opacity and transform
// not included (fills log those as they use them).
std::string DescribeBrush(Recorder& recorder, ID2D1Brush* brush);
// A float as the recorder writes it (the shortest form that reads back the same).
std::string RecordedFloat(float v);
std::string RecordedMatrix(const D2D1_MATRIX_3X2_F& m);
std::string RecordedRect(const D2D1_RECT_F& r);

class BrushPaint {
 public:
  // Makes brush (one of this layer's) ready for a fill drawn under the drawing transform world
  // over the target pixels of area: the inverse mapping from the target to the image, and the
  // image's pixels that those of area sample (rendered now for an effect, unless it is rendered
  // band by band: see BandRows). skipPixels (the
  // recorder's record-only mode) renders nothing. E_INVALIDARG for a brush of another layer,
  // E_NOTIMPL for the modes not built; an image brush whose transforms cannot be inverted paints
  // nothing.
  HRESULT Prepare(ID2D1Brush* brush, const D2D1_MATRIX_3X2_F& world, const D2D1_RECT_L& area, DeviceState& state,
                  bool skipPixels);
  // Whether every pixel gets the same colour (a solid brush, or nothing to paint).
  bool Uniform() const { return uniform_; }
  // An effect whose pixels come from the same place of its inputs only (Renderer::ReadsOwnPixels)
  // is rendered a band of the area's rows at a time rather than whole: the rows of a band (0 when
  // the image is rendered whole in Prepare), whose fill must call RenderBand before it shades them.
  // The recorder's transcript keeps to the one whole render.
  LONG BandRows() const { return bandImage_ != nullptr ? bandRows_ : 0; }
  // Renders the image's pixels that the pixels of band (rows of the area Prepare was given) sample.
  HRESULT RenderBand(const D2D1_RECT_L& band);
  // The premultiplied colours, opacity applied, at the centres of pixels [x, x + n) of row y.
  void Shade(LONG y, LONG x, LONG n, float* rgba) const;
  // The bitmap Shade reads row by row (a whole-pixel shift, see rows_), or null when it samples:
  // target pixel (x, y) shows its pixel (x + shift[0], y + shift[1]) held to source, decoded as
  // ReadRow does and times opacity unless that is 1.
  struct RowSource {
    const Bitmap* bitmap = nullptr;
    LONG shift[2] = {0, 0};
    D2D1_RECT_L source{0, 0, 0, 0};
    float opacity = 1.0f;
  };
  RowSource RowsRead() const {
    RowSource r;
    if (uniform_ || !rows_) return r;
    r.bitmap = rows_.Get(), r.shift[0] = shift_[0], r.shift[1] = shift_[1], r.source = source_, r.opacity = opacity_;
    return r;
  }

 private:
  bool uniform_ = true;
  Pixel colour_;
  // Target point to image point.
  double inverse_[6] = {1, 0, 0, 1, 0, 0};
  // The sampling point is held to [lo, hi] on each axis.
  double lo_[2] = {0, 0}, hi_[2] = {0, 0};
  bool nearest_ = false;
  // The image's pixels that the area's pixel centres sample.
  D2D1_RECT_L Sampled(const D2D1_RECT_L& area) const;
  // Renders the image's pixels over region into image_.
  HRESULT RenderRegion(ID2D1Image* image, DeviceState& state, const D2D1_RECT_L& region);

  float opacity_ = 1.0f;
  Surface image_;
  // The image rendered band by band, and the bands' rows.
  ComPtr<ID2D1Image> bandImage_;
  DeviceState* bandState_ = nullptr;
  LONG bandRows_ = 0;
  // A normalised bitmap whose pixel centres land on the target's (a whole-pixel shift, a source
  // rectangle of whole pixels inside the bitmap) is read row by row instead: target pixel (x, y)
  // is its pixel (x + shift_[0], y + shift_[1]) held to the source rectangle, which is what the
  // samplers give there.
  ComPtr<Bitmap> rows_;
  LONG shift_[2] = {0, 0};
  D2D1_RECT_L source_{0, 0, 0, 0};
};

}  // namespace d2d
