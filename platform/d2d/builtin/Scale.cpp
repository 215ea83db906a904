// Scale (CLSID_D2D1Scale): Scale (0, vector2, (1, 1)), CenterPoint (1, vector2, (0, 0)),
// InterpolationMode (2, enum, linear), BorderMode (3, enum, soft), Sharpness (4, float, 0).
//
// A point p of the input maps to (p - c) * s + c. Output bounds are the mapped input bounds
// rounded outward with a tolerance of 1e-4 (so 1001 x (501/1001) gives 501, not 502). Output
// pixel (x, y) samples the input at u = (x + 0.5 - c) / s + c (pixel centres at i + 0.5):
//  - nearest neighbour: the pixel containing u;
//  - linear: bilinear between the four nearest centres;
//  - cubic: Catmull-Rom over 4 x 4 centres;
//  - multi-sample linear and anisotropic: when shrinking, the mean of n x n bilinear samples
//    spread evenly over the output pixel's footprint, n = ceil(1 / s) per axis (our choice:
//    anisotropic filtering is done the same way);
//  - high-quality cubic: Catmull-Rom whose support is widened by 1 / s when shrinking, narrowed
//    back toward 1 by the sharpness (width = 1 + (1/s - 1)(1 - sharpness); our choice).
// Soft border: the input is transparent outside its bounds. Hard border: reads clamp to the
// input's edge pixels. Scale (1, 1) is an exact copy in every mode.
#include "platform/d2d/builtin/BuiltinEffect.h"
#include "platform/d2d/builtin/Builtins.h"
#include "platform/d2d/builtin/Sampling.h"

#include "platform/d2d/D2DCompat.h"
#include "platform/d2d/EffectRegistry.h"

#include <array>
#include <vector>

namespace d2d {
namespace {

// {8d1c3e52-6f0a-4b7e-a1d2-3b4c5d6e7f02}
constexpr GUID kScaleShader = {0x8d1c3e52, 0x6f0a, 0x4b7e, {0xa1, 0xd2, 0x3b, 0x4c, 0x5d, 0x6e, 0x7f, 0x02}};

struct ScaleConstants {
  float sx, sy, cx, cy;
  UINT32 mode, hard;
  float sharpness;
};

// A mapped edge or a reach held to the layer's finite range: a large scale or a tiny one maps a
// finite edge beyond what a LONG holds, and there it stands for an infinite one.
LONG SaturatedEdge(double u) {
  if (!(u > kInfiniteMin)) return kInfiniteMin;
  if (!(u < kInfiniteMax)) return kInfiniteMax;
  return LONG(u);
}

// Mapped edges, rounded outward with the tolerance.
LONG MapLow(LONG v, float s, float c) {
  if (v <= kInfiniteMin) return v;
  return SaturatedEdge(std::floor((double(v) - c) * s + c + 1e-4));
}
LONG MapHigh(LONG v, float s, float c) {
  if (v >= kInfiniteMax) return v;
  return SaturatedEdge(std::ceil((double(v) - c) * s + c - 1e-4));
}

class Scale final : public BuiltinEffect<Scale> {
 public:
  static constexpr GUID kShader = kScaleShader;
  static constexpr UINT32 kInputs = 1;

  ScaleConstants MakeConstants() const {
    return ScaleConstants{scale_[0], scale_[1], center_[0], center_[1], mode_, border_ == D2D1_BORDER_MODE_HARD,
                          sharpness_};
  }

  static LONG Support(float s, UINT32 mode, float sharpness) {
    double inv = s > 0 ? 1.0 / s : 0.0;
    switch (mode) {
      case D2D1_SCALE_INTERPOLATION_MODE_NEAREST_NEIGHBOR: return 1;
      case D2D1_SCALE_INTERPOLATION_MODE_LINEAR: return 2;
      case D2D1_SCALE_INTERPOLATION_MODE_CUBIC: return 3;
      case D2D1_SCALE_INTERPOLATION_MODE_HIGH_QUALITY_CUBIC: {
        double width = inv > 1 ? 1 + (inv - 1) * (1 - sharpness) : 1;
        return SaturatedEdge(std::ceil(2 * width) + 1);
      }
      default: return SaturatedEdge(std::ceil(std::max(1.0, inv)) + 2);
    }
  }

  void OutputToInputs(const D2D1_RECT_L& out, D2D1_RECT_L* in) const {
    if (scale_[0] <= 0 || scale_[1] <= 0) {
      in[0] = D2D1_RECT_L{0, 0, 0, 0};
      return;
    }
    auto back = [](LONG v, float s, float c, bool low) -> LONG {
      if (v <= kInfiniteMin || v >= kInfiniteMax) return v;
      double u = (double(v) - c) / s + c;
      return SaturatedEdge(low ? std::floor(u) : std::ceil(u));
    };
    D2D1_RECT_L r{back(out.left, scale_[0], center_[0], true), back(out.top, scale_[1], center_[1], true),
                  back(out.right, scale_[0], center_[0], false), back(out.bottom, scale_[1], center_[1], false)};
    in[0] = Inflate(r, Support(scale_[0], mode_, sharpness_), Support(scale_[1], mode_, sharpness_));
  }
  D2D1_RECT_L InputsToOutput(const D2D1_RECT_L* in) {
    if (IsEmpty(in[0]) || scale_[0] <= 0 || scale_[1] <= 0) return D2D1_RECT_L{0, 0, 0, 0};
    D2D1_RECT_L r{MapLow(in[0].left, scale_[0], center_[0]), MapLow(in[0].top, scale_[1], center_[1]),
                  MapHigh(in[0].right, scale_[0], center_[0]), MapHigh(in[0].bottom, scale_[1], center_[1])};
    return IsEmpty(r) ? D2D1_RECT_L{0, 0, 0, 0} : r;
  }

  static HRESULT CALLBACK SetScale(IUnknown* o, const BYTE* data, UINT32 size) {
    float v[2];
    HRESULT hr = StoreProperty(v, data, size);
    if (FAILED(hr)) return hr;
    if (!(v[0] >= 0) || !(v[1] >= 0) || std::isinf(v[0]) || std::isinf(v[1])) return E_INVALIDARG;
    From(o)->scale_[0] = v[0], From(o)->scale_[1] = v[1];
    return S_OK;
  }
  static HRESULT CALLBACK GetScale(const IUnknown* o, BYTE* data, UINT32 size, UINT32* actual) {
    return LoadProperty(From(o)->scale_, data, size, actual);
  }
  static HRESULT CALLBACK SetCenter(IUnknown* o, const BYTE* data, UINT32 size) {
    float v[2];
    HRESULT hr = StoreProperty(v, data, size);
    if (FAILED(hr)) return hr;
    if (!std::isfinite(v[0]) || !std::isfinite(v[1])) return E_INVALIDARG;
    From(o)->center_[0] = v[0], From(o)->center_[1] = v[1];
    return S_OK;
  }
  static HRESULT CALLBACK GetCenter(const IUnknown* o, BYTE* data, UINT32 size, UINT32* actual) {
    return LoadProperty(From(o)->center_, data, size, actual);
  }
  static HRESULT CALLBACK SetMode(IUnknown* o, const BYTE* data, UINT32 size) {
    return StoreEnum(From(o)->mode_, data, size, D2D1_SCALE_INTERPOLATION_MODE_HIGH_QUALITY_CUBIC);
  }
  static HRESULT CALLBACK GetMode(const IUnknown* o, BYTE* data, UINT32 size, UINT32* actual) {
    return LoadProperty(From(o)->mode_, data, size, actual);
  }
  static HRESULT CALLBACK SetBorder(IUnknown* o, const BYTE* data, UINT32 size) {
    return StoreEnum(From(o)->border_, data, size, D2D1_BORDER_MODE_HARD);
  }
  static HRESULT CALLBACK GetBorder(const IUnknown* o, BYTE* data, UINT32 size, UINT32* actual) {
    return LoadProperty(From(o)->border_, data, size, actual);
  }
  static HRESULT CALLBACK SetSharpness(IUnknown* o, const BYTE* data, UINT32 size) {
    return StoreBounded(From(o)->sharpness_, data, size, 0.0f, 1.0f);
  }
  static HRESULT CALLBACK GetSharpness(const IUnknown* o, BYTE* data, UINT32 size, UINT32* actual) {
    return LoadProperty(From(o)->sharpness_, data, size, actual);
  }

  static HRESULT Kernel(const KernelCall& call) {
    ScaleConstants c;
    if (!call.constants.Read(c) || call.inputs.size() != 1) return E_INVALIDARG;
    const KernelInput& in = call.inputs[0];
    const D2D1_RECT_L out = call.outputRect;
    const D2D1_RECT_L b = in.bounds;
    if (c.sx == 1.0f && c.sy == 1.0f) {
      for (LONG y = out.top; y < out.bottom; ++y)
        for (LONG x = out.left; x < out.right; ++x) {
          Pixel p = in.Get(x, y);
          float* o = call.output->At(x, y);
          o[0] = p.r, o[1] = p.g, o[2] = p.b, o[3] = p.a;
        }
      return S_OK;
    }
    const bool hard = c.hard != 0;
    auto fetch = [&](LONG x, LONG y) {
      if (hard) {
        x = std::max(b.left, std::min(x, b.right - 1));
        y = std::max(b.top, std::min(y, b.bottom - 1));
      }
      return in.Get(x, y);
    };
    auto bilinear = [&](double u, double v) {
      double fx = u - 0.5, fy = v - 0.5, x0 = std::floor(fx), y0 = std::floor(fy), tx = fx - x0, ty = fy - y0;
      LONG ix = LONG(x0), iy = LONG(y0);
      Pixel p00 = fetch(ix, iy), p10 = fetch(ix + 1, iy), p01 = fetch(ix, iy + 1), p11 = fetch(ix + 1, iy + 1);
      double w00 = (1 - tx) * (1 - ty), w10 = tx * (1 - ty), w01 = (1 - tx) * ty, w11 = tx * ty;
      return std::array<double, 4>{w00 * p00.r + w10 * p10.r + w01 * p01.r + w11 * p11.r,
                                   w00 * p00.g + w10 * p10.g + w01 * p01.g + w11 * p11.g,
                                   w00 * p00.b + w10 * p10.b + w01 * p01.b + w11 * p11.b,
                                   w00 * p00.a + w10 * p10.a + w01 * p01.a + w11 * p11.a};
    };
    auto cubic = [&](double u, double v, double widthX, double widthY) {
      double fx = u - 0.5, fy = v - 0.5;
      LONG rx = LONG(std::ceil(2 * widthX)), ry = LONG(std::ceil(2 * widthY));
      LONG cx0 = LONG(std::floor(fx)), cy0 = LONG(std::floor(fy));
      std::array<double, 4> acc{0, 0, 0, 0};
      double wsum = 0;
      for (LONG j = cy0 - ry + 1; j <= cy0 + ry; ++j) {
        double wy = CatmullRom((fy - j) / widthY);
        if (wy == 0) continue;
        for (LONG i = cx0 - rx + 1; i <= cx0 + rx; ++i) {
          double wx = CatmullRom((fx - i) / widthX);
          if (wx == 0) continue;
          Pixel p = fetch(i, j);
          double w = wx * wy;
          acc[0] += w * p.r, acc[1] += w * p.g, acc[2] += w * p.b, acc[3] += w * p.a;
          wsum += w;
        }
      }
      if (wsum != 0)
        for (double& a : acc) a /= wsum;
      return acc;
    };
    const double invX = 1.0 / c.sx, invY = 1.0 / c.sy;
    const int nx = int(std::ceil(std::max(1.0, invX))), ny = int(std::ceil(std::max(1.0, invY)));
    const double hqX = invX > 1 ? 1 + (invX - 1) * (1 - c.sharpness) : 1;
    const double hqY = invY > 1 ? 1 + (invY - 1) * (1 - c.sharpness) : 1;
    return ForEachRow(out.top, out.bottom, true, [&](LONG y) {
      for (LONG x = out.left; x < out.right; ++x) {
        double u = (x + 0.5 - c.cx) * invX + c.cx, v = (y + 0.5 - c.cy) * invY + c.cy;
        std::array<double, 4> p{0, 0, 0, 0};
        switch (c.mode) {
          case D2D1_SCALE_INTERPOLATION_MODE_NEAREST_NEIGHBOR: {
            Pixel q = fetch(LONG(std::floor(u)), LONG(std::floor(v)));
            p = {q.r, q.g, q.b, q.a};
            break;
          }
          case D2D1_SCALE_INTERPOLATION_MODE_LINEAR: p = bilinear(u, v); break;
          case D2D1_SCALE_INTERPOLATION_MODE_CUBIC: p = cubic(u, v, 1, 1); break;
          case D2D1_SCALE_INTERPOLATION_MODE_HIGH_QUALITY_CUBIC: p = cubic(u, v, hqX, hqY); break;
          default: {
            for (int j = 0; j < ny; ++j)
              for (int i = 0; i < nx; ++i) {
                double su = u + ((i + 0.5) / nx - 0.5) * (nx > 1 ? invX : 0);
                double sv = v + ((j + 0.5) / ny - 0.5) * (ny > 1 ? invY : 0);
                std::array<double, 4> s = bilinear(su, sv);
                for (int k = 0; k < 4; ++k) p[k] += s[k];
              }
            for (double& a : p) a /= double(nx) * ny;
            break;
          }
        }
        float* o = call.output->At(x, y);
        o[0] = float(p[0]), o[1] = float(p[1]), o[2] = float(p[2]), o[3] = float(p[3]);
      }
    });
  }

 private:
  friend class BuiltinEffect<Scale>;
  float scale_[2] = {1.0f, 1.0f};
  float center_[2] = {0.0f, 0.0f};
  UINT32 mode_ = D2D1_SCALE_INTERPOLATION_MODE_LINEAR;
  UINT32 border_ = D2D1_BORDER_MODE_SOFT;
  float sharpness_ = 0.0f;
};

const KernelRegistrar g_scaleKernel(kScaleShader, KernelKind::Pixel, &Scale::Kernel);

const wchar_t kScaleXml[] =
    L"<?xml version='1.0'?>"
    L"<Effect>"
    L"<Property name='DisplayName' type='string' value='Scale'/>"
    L"<Property name='Author' type='string' value='Microsoft Corporation'/>"
    L"<Property name='Category' type='string' value='Transform'/>"
    L"<Property name='Description' type='string' value='Scales an image about a centre point'/>"
    L"<Inputs><Input name='Source'/></Inputs>"
    L"<Property name='Scale' type='vector2'>"
    L"  <Property name='DisplayName' type='string' value='Scale'/>"
    L"  <Property name='Default' type='vector2' value='(1.0, 1.0)'/>"
    L"</Property>"
    L"<Property name='CenterPoint' type='vector2'>"
    L"  <Property name='DisplayName' type='string' value='Center Point'/>"
    L"  <Property name='Default' type='vector2' value='(0.0, 0.0)'/>"
    L"</Property>"
    L"<Property name='InterpolationMode' type='enum'>"
    L"  <Property name='DisplayName' type='string' value='Interpolation Mode'/>"
    L"  <Property name='Default' type='enum' value='1'/>"
    L"  <Fields><Field name='NearestNeighbor' displayname='Nearest Neighbor' index='0'/>"
    L"  <Field name='Linear' displayname='Linear' index='1'/><Field name='Cubic' displayname='Cubic' index='2'/>"
    L"  <Field name='MultiSampleLinear' displayname='Multi Sample Linear' index='3'/>"
    L"  <Field name='Anisotropic' displayname='Anisotropic' index='4'/>"
    L"  <Field name='HighQualityCubic' displayname='High Quality Cubic' index='5'/></Fields>"
    L"</Property>"
    L"<Property name='BorderMode' type='enum'>"
    L"  <Property name='DisplayName' type='string' value='Border Mode'/>"
    L"  <Property name='Default' type='enum' value='0'/>"
    L"  <Fields><Field name='Soft' displayname='Soft' index='0'/><Field name='Hard' displayname='Hard' index='1'/></Fields>"
    L"</Property>"
    L"<Property name='Sharpness' type='float'>"
    L"  <Property name='DisplayName' type='string' value='Sharpness'/>"
    L"  <Property name='Min' type='float' value='0.0'/>"
    L"  <Property name='Max' type='float' value='1.0'/>"
    L"  <Property name='Default' type='float' value='0.0'/>"
    L"</Property>"
    L"</Effect>";

}  // namespace

void RegisterScaleEffect(EffectRegistry& registry) {
  const D2D1_PROPERTY_BINDING bindings[] = {
      {L"Scale", &Scale::SetScale, &Scale::GetScale},
      {L"CenterPoint", &Scale::SetCenter, &Scale::GetCenter},
      {L"InterpolationMode", &Scale::SetMode, &Scale::GetMode},
      {L"BorderMode", &Scale::SetBorder, &Scale::GetBorder},
      {L"Sharpness", &Scale::SetSharpness, &Scale::GetSharpness},
  };
  registry.Register(CLSID_D2D1Scale, kScaleXml, bindings, 5, &Scale::Create, true);
}

}  // namespace d2d
