// Crop (CLSID_D2D1Crop): Rect (0, vector4 left, top, right, bottom; default all of the plane),
// BorderMode (1, enum, soft).
//
// out(x, y) = in(x, y) * coverage(x, y): soft border takes the part of the pixel's square
// inside the rectangle (fractional edges fade), hard border takes 1 for pixels whose centre lies
// inside and 0 otherwise. Output bounds: the input bounds within the rectangle (rounded outward
// for soft, to the hard edges for hard). Outside them the output is transparent.
#include "platform/d2d/builtin/BuiltinEffect.h"
#include "platform/d2d/builtin/Builtins.h"

#include "platform/d2d/EffectRegistry.h"
#include "platform/d2d/RowLoops.h"

#include <emmintrin.h>

#include <atomic>
#include <cfloat>

namespace d2d {
namespace {

std::atomic<bool> g_scalarCropRows{false};

// Pixels [x0, x1) of an input row scaled by k into the output row, each channel as
// float(double(v) * k): a pixel a step, its four channels widened to two double pairs, multiplied
// and narrowed with the scalar conversions' and product's rounding (and their NaN answers, k
// being finite). When k is itself a float (1 inside the rectangle), the double product of two
// floats is exact and is rounded once, as the single-precision product is rounded, overflow and
// denormals alike: one float product then gives the same bits.
void ScaleRun(const float* in, float* out, LONG count, double k) {
  if (double(float(k)) == k) {
    const __m128 factor = _mm_set1_ps(float(k));
    for (LONG i = 0; i < count; ++i, in += 4, out += 4) _mm_storeu_ps(out, _mm_mul_ps(_mm_loadu_ps(in), factor));
    return;
  }
  const __m128d factor = _mm_set1_pd(k);
  for (LONG i = 0; i < count; ++i, in += 4, out += 4) {
    const __m128 v = _mm_loadu_ps(in);
    const __m128d low = _mm_mul_pd(_mm_cvtps_pd(v), factor);
    const __m128d high = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), factor);
    _mm_storeu_ps(out, _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
  }
}

// {8d1c3e52-6f0a-4b7e-a1d2-3b4c5d6e7f03}
constexpr GUID kCropShader = {0x8d1c3e52, 0x6f0a, 0x4b7e, {0xa1, 0xd2, 0x3b, 0x4c, 0x5d, 0x6e, 0x7f, 0x03}};

struct CropConstants {
  float rect[4];
  UINT32 hard;
};

LONG ToPlane(double v, bool up) {
  if (v <= double(kInfiniteMin)) return kInfiniteMin;
  if (v >= double(kInfiniteMax)) return kInfiniteMax;
  return LONG(up ? std::ceil(v) : std::floor(v));
}

D2D1_RECT_L CropRect(const float r[4], bool hard) {
  if (hard)
    return D2D1_RECT_L{ToPlane(std::floor(r[0] + 0.5), false), ToPlane(std::floor(r[1] + 0.5), false),
                       ToPlane(std::floor(r[2] + 0.5), false), ToPlane(std::floor(r[3] + 0.5), false)};
  return D2D1_RECT_L{ToPlane(r[0], false), ToPlane(r[1], false), ToPlane(r[2], true), ToPlane(r[3], true)};
}

class Crop final : public BuiltinEffect<Crop> {
 public:
  static constexpr GUID kShader = kCropShader;
  static constexpr UINT32 kInputs = 1;

  CropConstants MakeConstants() const {
    return CropConstants{{rect_[0], rect_[1], rect_[2], rect_[3]}, border_ == D2D1_BORDER_MODE_HARD};
  }
  void OutputToInputs(const D2D1_RECT_L& out, D2D1_RECT_L* in) const {
    in[0] = Intersect(out, CropRect(rect_, border_ == D2D1_BORDER_MODE_HARD));
  }
  D2D1_RECT_L InputsToOutput(const D2D1_RECT_L* in) {
    return Intersect(in[0], CropRect(rect_, border_ == D2D1_BORDER_MODE_HARD));
  }

  static HRESULT CALLBACK SetRect(IUnknown* o, const BYTE* data, UINT32 size) {
    float v[4];
    HRESULT hr = StoreProperty(v, data, size);
    if (FAILED(hr)) return hr;
    for (float f : v)
      if (std::isnan(f)) return E_INVALIDARG;
    std::memcpy(From(o)->rect_, v, sizeof v);
    return S_OK;
  }
  static HRESULT CALLBACK GetRect(const IUnknown* o, BYTE* data, UINT32 size, UINT32* actual) {
    return LoadProperty(From(o)->rect_, data, size, actual);
  }
  static HRESULT CALLBACK SetBorder(IUnknown* o, const BYTE* data, UINT32 size) {
    return StoreEnum(From(o)->border_, data, size, D2D1_BORDER_MODE_HARD);
  }
  static HRESULT CALLBACK GetBorder(const IUnknown* o, BYTE* data, UINT32 size, UINT32* actual) {
    return LoadProperty(From(o)->border_, data, size, actual);
  }

  static HRESULT Kernel(const KernelCall& call) {
    CropConstants c;
    if (!call.constants.Read(c) || call.inputs.size() != 1) return E_INVALIDARG;
    const KernelInput& in = call.inputs[0];
    const D2D1_RECT_L out = call.outputRect;
    auto cover = [&](LONG i, float lo, float hi) -> double {
      if (c.hard) {
        double centre = i + 0.5;
        return centre >= std::floor(lo + 0.5) && centre < std::floor(hi + 0.5) ? 1.0 : 0.0;
      }
      double a = std::max<double>(i, lo), b = std::min<double>(i + 1.0, hi);
      return b > a ? b - a : 0.0;
    };
    // Pixel by pixel, the reference: in(x, y) times its coverage, transparent outside the input.
    auto pixels = [&](LONG y, double cy, LONG from, LONG to) {
      for (LONG x = from; x < to; ++x) {
        double k = cy * cover(x, c.rect[0], c.rect[2]);
        Pixel p = in.Get(x, y);
        float* o = call.output->At(x, y);
        o[0] = float(p.r * k), o[1] = float(p.g * k), o[2] = float(p.b * k), o[3] = float(p.a * k);
      }
    };
    const bool lanes = !g_scalarCropRows.load() && in.surface != nullptr && in.surface->rect.left <= out.left &&
                       in.surface->rect.right >= out.right;
    return ForEachRow(out.top, out.bottom, true, [&](LONG y) {
      double cy = cover(y, c.rect[1], c.rect[3]);
      if (!lanes || y < in.surface->rect.top || y >= in.surface->rect.bottom) {
        pixels(y, cy, out.left, out.right);
        return;
      }
      // The columns whose coverage is exactly 1 form one run (the rectangle's inside, with at most
      // an edge column that rounds to 1 beside it); there k is cy itself.
      LONG from = out.left, to = out.right;
      while (from < to && cover(from, c.rect[0], c.rect[2]) != 1.0) ++from;
      while (to > from && cover(to - 1, c.rect[0], c.rect[2]) != 1.0) --to;
      pixels(y, cy, out.left, from);
      ScaleRun(in.surface->At(from, y), call.output->At(from, y), to - from, cy);
      pixels(y, cy, to, out.right);
    });
  }

 private:
  friend class BuiltinEffect<Crop>;
  float rect_[4] = {-FLT_MAX, -FLT_MAX, FLT_MAX, FLT_MAX};
  UINT32 border_ = D2D1_BORDER_MODE_SOFT;
};

// Each output pixel is its own input pixel times its own coverage.
const KernelRegistrar g_cropKernel(kCropShader, KernelKind::Pixel, &Crop::Kernel, KernelReach::SamePixel);

const wchar_t kCropXml[] =
    L"<?xml version='1.0'?>"
    L"<Effect>"
    L"<Property name='DisplayName' type='string' value='Crop'/>"
    L"<Property name='Author' type='string' value='Microsoft Corporation'/>"
    L"<Property name='Category' type='string' value='Transform'/>"
    L"<Property name='Description' type='string' value='Keeps the part of an image inside a rectangle'/>"
    L"<Inputs><Input name='Source'/></Inputs>"
    L"<Property name='Rect' type='vector4'>"
    L"  <Property name='DisplayName' type='string' value='Rect'/>"
    L"  <Property name='Default' type='vector4' value='(-3.402823466e+38, -3.402823466e+38, 3.402823466e+38, 3.402823466e+38)'/>"
    L"</Property>"
    L"<Property name='BorderMode' type='enum'>"
    L"  <Property name='DisplayName' type='string' value='Border Mode'/>"
    L"  <Property name='Default' type='enum' value='0'/>"
    L"  <Fields><Field name='Soft' displayname='Soft' index='0'/><Field name='Hard' displayname='Hard' index='1'/></Fields>"
    L"</Property>"
    L"</Effect>";

}  // namespace

void SetScalarCropRowsForTesting(bool scalar) { g_scalarCropRows.store(scalar); }

void RegisterCropEffect(EffectRegistry& registry) {
  const D2D1_PROPERTY_BINDING bindings[] = {
      {L"Rect", &Crop::SetRect, &Crop::GetRect},
      {L"BorderMode", &Crop::SetBorder, &Crop::GetBorder},
  };
  registry.Register(CLSID_D2D1Crop, kCropXml, bindings, 2, &Crop::Create, true);
}

}  // namespace d2d
