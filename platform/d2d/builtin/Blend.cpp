// Blend (CLSID_D2D1Blend): Mode (0, enum, multiply; the 26 blend modes). Inputs: the destination
// B (0) and the source F (1). Output bounds: the union of theirs.
//
// On straight colours (colour / alpha, 0 at alpha 0), with alphas Fa and Ba:
//   O = f(F, B) Fa Ba + F Fa (1 - Ba) + B Ba (1 - Fa),  Oa = Fa (1 - Ba) + Ba,
// premultiplied as it stands, clamped to [0, 1]. f, channel by channel:
//   multiply FB; screen F + B - FB; darken min; lighten max;
//   colour burn F = 0 ? floor(B) : clamp(1 - (1 - B) / F) (our reading, mirroring the dodge);
//   linear burn max(F + B - 1, 0); colour dodge F = 1 ? ceil(B) : clamp(B / (1 - F));
//   linear dodge min(F + B, 1); overlay B < 0.5 ? 2FB : 1 - 2(1 - F)(1 - B); hard light the same
//   with F tested; soft light F < 0.5 ? B(1 + (1 - B)(2F - 1)) : B < 9/64 ?
//   ((9 - 18F)B + 5.76F - 1.88)B : B + (sqrt(B) - B)(2F - 1); vivid light F = 0 -> 0,
//   F < 0.5 -> clamp((2F + B - 1) / 2F), F < 1 -> clamp(B / 2(1 - F)), F = 1 -> 1;
//   linear light clamp(B + 2F - 1); pin light F > 0.5 ? max(B, 2F - 1) : min(B, 2F);
//   hard mix F + B < 0.999 -> 0, > 1.001 -> 1, else B >= F ? 1 : 0; difference |F - B|;
//   exclusion F + B - 2FB; subtract B - F; division F = B = 0 -> 0, F = 0 -> 1, else B / F.
// Whole colours, with lum = 0.30R + 0.59G + 0.11B, sat = max - min and hue the sector value in
// [-1, 5) ((G - B) / sat where red is largest, 2 + (B - R) / sat for green, 4 + (R - G) / sat
// for blue): darker colour lum(F) < lum(B) ? F : B; lighter colour lum(F) > lum(B) ? F : B;
// hue HSL(hue F, sat B, lum B); saturation HSL(hue B, sat F, lum B); colour HSL(hue F, sat F,
// lum B); luminosity HSL(hue B, sat B, lum F). HSL is the exact inverse of that conversion (the
// colour of that hue and saturation whose least channel is 0, moved by lum - its lum on every
// channel); a result out of [0, 1] moves towards (L, L, L) by t, the greatest over its channels V
// of -V / (L - V) for V < 0 and (V - 1) / (V - L) for V > 1. A grey colour whose hue is taken
// gives the grey of the luminosity taken (our choice for luminosity).
// Dissolve: F straight with alpha 1 where Fa > rand(x, y), else B; rand(x, y) is our fixed
// 32-bit hash of the pixel's place in the plane, divided by 2^32.
#include "platform/d2d/builtin/BuiltinEffect.h"
#include "platform/d2d/builtin/BlendVector.h"
#include "platform/d2d/builtin/Builtins.h"

#include "platform/d2d/Bitmap.h"
#include "platform/d2d/EffectRegistry.h"
#include "platform/d2d/RowLoops.h"
#include "core/CpuFeatures.h"

#include <algorithm>
#include <cstdint>

namespace d2d {
namespace {

// {8d1c3e52-6f0a-4b7e-a1d2-3b4c5d6e7f08}
constexpr GUID kBlendShader = {0x8d1c3e52, 0x6f0a, 0x4b7e, {0xa1, 0xd2, 0x3b, 0x4c, 0x5d, 0x6e, 0x7f, 0x08}};

struct BlendConstants {
  UINT32 mode;
};

double Clamp01(double v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

double Channel(UINT32 mode, double f, double b) {
  switch (mode) {
    case D2D1_BLEND_MODE_MULTIPLY: return f * b;
    case D2D1_BLEND_MODE_SCREEN: return f + b - f * b;
    case D2D1_BLEND_MODE_DARKEN: return std::min(f, b);
    case D2D1_BLEND_MODE_LIGHTEN: return std::max(f, b);
    case D2D1_BLEND_MODE_COLOR_BURN: return f == 0 ? std::floor(b) : Clamp01(1 - (1 - b) / f);
    case D2D1_BLEND_MODE_LINEAR_BURN: return std::max(f + b - 1, 0.0);
    case D2D1_BLEND_MODE_COLOR_DODGE: return f == 1 ? std::ceil(b) : Clamp01(b / (1 - f));
    case D2D1_BLEND_MODE_LINEAR_DODGE: return std::min(f + b, 1.0);
    case D2D1_BLEND_MODE_OVERLAY: return b < 0.5 ? 2 * f * b : 1 - 2 * (1 - f) * (1 - b);
    case D2D1_BLEND_MODE_HARD_LIGHT: return f < 0.5 ? 2 * f * b : 1 - 2 * (1 - f) * (1 - b);
    case D2D1_BLEND_MODE_SOFT_LIGHT:
      if (f < 0.5) return b * (1 + (1 - b) * (2 * f - 1));
      if (b < 9.0 / 64) return ((9 - 18 * f) * b + 5.76 * f - 1.88) * b;
      return b + (std::sqrt(b) - b) * (2 * f - 1);
    case D2D1_BLEND_MODE_VIVID_LIGHT:
      if (f == 0) return 0;
      if (f < 0.5) return Clamp01((2 * f + b - 1) / (2 * f));
      if (f < 1) return Clamp01(b / (2 * (1 - f)));
      return 1;
    case D2D1_BLEND_MODE_LINEAR_LIGHT: return Clamp01(b + 2 * f - 1);
    case D2D1_BLEND_MODE_PIN_LIGHT: return f > 0.5 ? std::max(b, 2 * f - 1) : std::min(b, 2 * f);
    case D2D1_BLEND_MODE_HARD_MIX:
      if (f + b < 0.999) return 0;
      if (f + b > 1.001) return 1;
      return b >= f ? 1 : 0;
    case D2D1_BLEND_MODE_DIFFERENCE: return std::fabs(f - b);
    case D2D1_BLEND_MODE_EXCLUSION: return f + b - 2 * f * b;
    case D2D1_BLEND_MODE_SUBTRACT: return b - f;
    case D2D1_BLEND_MODE_DIVISION:
      if (f == 0) return b == 0 ? 0 : 1;
      return b / f;
    default: return 0;
  }
}

double Lum(const double* c) { return 0.30 * c[0] + 0.59 * c[1] + 0.11 * c[2]; }
double Sat(const double* c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }
// The sector value of a colour of saturation s > 0.
double Hue(const double* c, double s) {
  const double top = std::max({c[0], c[1], c[2]});
  if (top == c[0]) return (c[1] - c[2]) / s;
  if (top == c[1]) return 2 + (c[2] - c[0]) / s;
  return 4 + (c[0] - c[1]) / s;
}

// The colour of hue h, saturation s and luminosity l (grey of l when s is 0), moved into gamut
// towards (l, l, l).
void FromHsl(double h, double s, double l, double* out) {
  double c[3] = {0, 0, 0};
  if (s > 0) {
    // The largest channel is s, the least 0, the middle one set by the hue's offset in its sector.
    int top, plus, minus;
    double offset;
    if (h < 1) top = 0, plus = 1, minus = 2, offset = h;
    else if (h < 3) top = 1, plus = 2, minus = 0, offset = h - 2;
    else top = 2, plus = 0, minus = 1, offset = h - 4;
    c[top] = s;
    if (offset >= 0) c[plus] = offset * s;
    else c[minus] = -offset * s;
  }
  const double d = l - Lum(c);
  for (double& v : c) v += d;
  double t = 0;
  for (double v : c) {
    if (v < 0) t = std::max(t, -v / (l - v));
    else if (v > 1) t = std::max(t, (v - 1) / (v - l));
  }
  for (int k = 0; k < 3; ++k) out[k] = c[k] + t * (l - c[k]);
}

// Whole-colour f: the colour taking its hue from hueOf, saturation from satOf, luminosity from lumOf.
void Compose(const double* hueOf, const double* satOf, const double* lumOf, double* out) {
  const double hs = Sat(hueOf), l = Lum(lumOf);
  if (hs == 0) {
    out[0] = out[1] = out[2] = l;
    return;
  }
  FromHsl(Hue(hueOf, hs), Sat(satOf), l, out);
}

void Colour(UINT32 mode, const double* f, const double* b, double* out) {
  switch (mode) {
    case D2D1_BLEND_MODE_DARKER_COLOR: {
      const double* pick = Lum(f) < Lum(b) ? f : b;
      std::copy(pick, pick + 3, out);
      return;
    }
    case D2D1_BLEND_MODE_LIGHTER_COLOR: {
      const double* pick = Lum(f) > Lum(b) ? f : b;
      std::copy(pick, pick + 3, out);
      return;
    }
    case D2D1_BLEND_MODE_HUE: Compose(f, b, b, out); return;
    case D2D1_BLEND_MODE_SATURATION: Compose(b, f, b, out); return;
    case D2D1_BLEND_MODE_COLOR: Compose(f, f, b, out); return;
    case D2D1_BLEND_MODE_LUMINOSITY: Compose(b, b, f, out); return;
    default:
      for (int k = 0; k < 3; ++k) out[k] = Channel(mode, f[k], b[k]);
  }
}

// Our fixed hash of a place in the plane (a 32-bit integer mix of both coordinates).
uint32_t PlaceHash(LONG x, LONG y) {
  uint32_t h = uint32_t(x) * 0x9E3779B1u ^ (uint32_t(y) * 0x85EBCA77u + 0x6A09E667u);
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return h;
}

// One output pixel o at (x, y) from the destination pixel pb and the source pixel pf.
void BlendPixel(UINT32 mode, const Pixel& pb, const Pixel& pf, LONG x, LONG y, float* o) {
  if (mode == D2D1_BLEND_MODE_DISSOLVE) {
    const bool shows = double(pf.a) > double(PlaceHash(x, y)) / 4294967296.0;
    if (shows) {
      o[0] = pf.r / pf.a, o[1] = pf.g / pf.a, o[2] = pf.b / pf.a, o[3] = 1;
      for (int k = 0; k < 4; ++k) o[k] = float(Clamp01(o[k]));
    } else {
      o[0] = pb.r, o[1] = pb.g, o[2] = pb.b, o[3] = pb.a;
    }
    return;
  }
  const double fa = pf.a, ba = pb.a;
  const double f[3] = {fa > 0 ? pf.r / fa : 0, fa > 0 ? pf.g / fa : 0, fa > 0 ? pf.b / fa : 0};
  const double b[3] = {ba > 0 ? pb.r / ba : 0, ba > 0 ? pb.g / ba : 0, ba > 0 ? pb.b / ba : 0};
  double mixed[3];
  Colour(mode, f, b, mixed);
  for (int k = 0; k < 3; ++k)
    o[k] = float(Clamp01(mixed[k] * fa * ba + f[k] * fa * (1 - ba) + b[k] * ba * (1 - fa)));
  o[3] = float(Clamp01(fa * (1 - ba) + ba));
}

// The kernel's 8-bit form over two bitmaps: the same pixels from the rows as Bitmap::ReadRow reads
// them, kRun pixels at a time, then the draw's clamp and the bytes. Dissolve, which reads the
// pixel's place, is left to the float kernel.
HRESULT BlendBytes(const KernelCall& call, const BYTE* const* in, UINT32 inputs, BYTE* out, UINT32 width) {
  BlendConstants c;
  if (!call.constants.Read(c) || inputs != 2) return E_INVALIDARG;
  if (width == 0) return c.mode == D2D1_BLEND_MODE_DISSOLVE ? S_FALSE : S_OK;
  constexpr UINT32 kRun = 256;
  float back[4 * kRun], front[4 * kRun], o[4 * kRun];
  const bool rowForm = ActiveIsa() == Isa::Avx2;
  for (UINT32 x = 0; x < width; x += kRun) {
    const UINT32 n = std::min(kRun, width - x);
    Bitmap::DecodeRow(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED, in[0] + size_t(x) * 4, n, back);
    Bitmap::DecodeRow(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED, in[1] + size_t(x) * 4, n, front);
    UINT32 i = rowForm ? BlendRowAvx2(c.mode, back, front, o, n) : 0;
    for (; i < n; ++i) {
      const float* pb = back + size_t(i) * 4;
      const float* pf = front + size_t(i) * 4;
      BlendPixel(c.mode, Pixel{pb[0], pb[1], pb[2], pb[3]}, Pixel{pf[0], pf[1], pf[2], pf[3]}, 0, 0, o + size_t(i) * 4);
    }
    ClampPixels(o, o, LONG(n));
    Bitmap::EncodeRow(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED, o, n, out + size_t(x) * 4);
  }
  return S_OK;
}

class Blend final : public BuiltinEffect<Blend> {
 public:
  static constexpr GUID kShader = kBlendShader;
  static constexpr UINT32 kInputs = 2;

  BlendConstants MakeConstants() const { return BlendConstants{mode_}; }
  void OutputToInputs(const D2D1_RECT_L& out, D2D1_RECT_L* in) const { in[0] = in[1] = out; }
  D2D1_RECT_L InputsToOutput(const D2D1_RECT_L* in) { return Union(in[0], in[1]); }

  static HRESULT CALLBACK SetMode(IUnknown* o, const BYTE* data, UINT32 size) {
    return StoreEnum(From(o)->mode_, data, size, D2D1_BLEND_MODE_DIVISION);
  }
  static HRESULT CALLBACK GetMode(const IUnknown* o, BYTE* data, UINT32 size, UINT32* actual) {
    return LoadProperty(From(o)->mode_, data, size, actual);
  }

  static HRESULT Kernel(const KernelCall& call) {
    BlendConstants c;
    if (!call.constants.Read(c) || call.inputs.size() != 2) return E_INVALIDARG;
    const KernelInput& back = call.inputs[0];
    const KernelInput& front = call.inputs[1];
    const D2D1_RECT_L out = call.outputRect;
    const bool rowForm = ActiveIsa() == Isa::Avx2;
    ForEachRow(out.top, out.bottom, true, [&](LONG y) {
      float* o = call.output->At(out.left, y);
      LONG x = out.left;
      // Rows both inputs hold whole go four pixels at a time where the mode has a row form.
      if (rowForm && back.surface && front.surface && back.surface->Contains(out.left, y) &&
          back.surface->Contains(out.right - 1, y) && front.surface->Contains(out.left, y) &&
          front.surface->Contains(out.right - 1, y)) {
        const LONG done = LONG(BlendRowAvx2(c.mode, back.surface->At(out.left, y), front.surface->At(out.left, y), o,
                                            UINT32(out.right - out.left)));
        x += done;
        o += size_t(done) * 4;
      }
      for (; x < out.right; ++x, o += 4) BlendPixel(c.mode, back.Get(x, y), front.Get(x, y), x, y, o);
    });
    return S_OK;
  }

 private:
  friend class BuiltinEffect<Blend>;
  UINT32 mode_ = D2D1_BLEND_MODE_MULTIPLY;
};

// Each output pixel comes from the input pixels at its own place (and, for dissolve, that place).
const KernelRegistrar g_blendKernel(kBlendShader, KernelKind::Pixel, &Blend::Kernel, KernelReach::SamePixel);

const wchar_t kBlendXml[] =
    L"<?xml version='1.0'?>"
    L"<Effect>"
    L"<Property name='DisplayName' type='string' value='Blend'/>"
    L"<Property name='Author' type='string' value='Microsoft Corporation'/>"
    L"<Property name='Category' type='string' value='Composition'/>"
    L"<Property name='Description' type='string' value='Blends a source over a destination with a blend mode'/>"
    L"<Inputs><Input name='Destination'/><Input name='Source'/></Inputs>"
    L"<Property name='Mode' type='enum'>"
    L"  <Property name='DisplayName' type='string' value='Mode'/>"
    L"  <Property name='Default' type='enum' value='0'/>"
    L"  <Fields>"
    L"  <Field name='Multiply' displayname='Multiply' index='0'/>"
    L"  <Field name='Screen' displayname='Screen' index='1'/>"
    L"  <Field name='Darken' displayname='Darken' index='2'/>"
    L"  <Field name='Lighten' displayname='Lighten' index='3'/>"
    L"  <Field name='Dissolve' displayname='Dissolve' index='4'/>"
    L"  <Field name='ColorBurn' displayname='Color Burn' index='5'/>"
    L"  <Field name='LinearBurn' displayname='Linear Burn' index='6'/>"
    L"  <Field name='DarkerColor' displayname='Darker Color' index='7'/>"
    L"  <Field name='LighterColor' displayname='Lighter Color' index='8'/>"
    L"  <Field name='ColorDodge' displayname='Color Dodge' index='9'/>"
    L"  <Field name='LinearDodge' displayname='Linear Dodge' index='10'/>"
    L"  <Field name='Overlay' displayname='Overlay' index='11'/>"
    L"  <Field name='SoftLight' displayname='Soft Light' index='12'/>"
    L"  <Field name='HardLight' displayname='Hard Light' index='13'/>"
    L"  <Field name='VividLight' displayname='Vivid Light' index='14'/>"
    L"  <Field name='LinearLight' displayname='Linear Light' index='15'/>"
    L"  <Field name='PinLight' displayname='Pin Light' index='16'/>"
    L"  <Field name='HardMix' displayname='Hard Mix' index='17'/>"
    L"  <Field name='Difference' displayname='Difference' index='18'/>"
    L"  <Field name='Exclusion' displayname='Exclusion' index='19'/>"
    L"  <Field name='Hue' displayname='Hue' index='20'/>"
    L"  <Field name='Saturation' displayname='Saturation' index='21'/>"
    L"  <Field name='Color' displayname='Color' index='22'/>"
    L"  <Field name='Luminosity' displayname='Luminosity' index='23'/>"
    L"  <Field name='Subtract' displayname='Subtract' index='24'/>"
    L"  <Field name='Division' displayname='Division' index='25'/>"
    L"  </Fields>"
    L"</Property>"
    L"</Effect>";

}  // namespace

void RegisterBlendEffect(EffectRegistry& registry) {
  const D2D1_PROPERTY_BINDING bindings[] = {
      {L"Mode", &Blend::SetMode, &Blend::GetMode},
  };
  registry.Register(CLSID_D2D1Blend, kBlendXml, bindings, 1, &Blend::Create, true);
  KernelRegistry::EnsureByteInputsForm(kBlendShader, &BlendBytes);
}

}  // namespace d2d
