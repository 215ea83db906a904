// Shadow (CLSID_D2D1Shadow): BlurStandardDeviation (0, float, 3, bounded to 0..250), Color (1,
// vector4, (0, 0, 0, 1), straight colour), Optimization (2, enum, balanced; the kernel is exact
// whatever the hint).
//
// A' = the blur of the input's alpha (the Gaussian blur's direct kernel: taps exp(-k^2 / (2
// sigma^2)) over |k| <= r = ceil(3 sigma), normalised to sum 1, a pass over rows then one over
// columns in single precision; reading transparent outside the input; sigma 0 keeps A' = A), and
// out = A' (r a, g a, b a, a) for the colour (r, g, b, a). Output bounds: the input's grown by r.
#include "platform/d2d/builtin/BuiltinEffect.h"
#include "platform/d2d/builtin/Builtins.h"
#include "platform/d2d/builtin/Sampling.h"
#include "platform/d2d/builtin/TapSums.h"

#include "platform/d2d/EffectRegistry.h"

#include "core/CpuFeatures.h"

#include <emmintrin.h>

#include <cfloat>

namespace d2d {
namespace {

// {8d1c3e52-6f0a-4b7e-a1d2-3b4c5d6e7f05}
constexpr GUID kShadowShader = {0x8d1c3e52, 0x6f0a, 0x4b7e, {0xa1, 0xd2, 0x3b, 0x4c, 0x5d, 0x6e, 0x7f, 0x05}};

struct ShadowConstants {
  float sigma;
  float colour[4];
};

// The alpha of pixels [left, left + count) of row y of the input.
void ReadAlpha(const KernelInput& in, LONG y, LONG left, LONG count, float* line) {
  const Surface* s = in.surface;
  if (!s && in.bitmap) {
    in.ReadBitmapAlphas(y, left, count, line);
    return;
  }
  LONG lo = left, hi = left;
  if (s && y >= s->rect.top && y < s->rect.bottom) {
    lo = std::max(left, s->rect.left);
    hi = std::min(left + count, s->rect.right);
    if (hi < lo) lo = hi = left;
  }
  for (LONG x = left; x < lo; ++x) line[x - left] = 0.0f;
  if (hi > lo) {
    const float* p = s->At(lo, y) + 3;
    for (LONG x = lo; x < hi; ++x, p += 4) line[x - left] = *p;
  }
  for (LONG x = hi; x < left + count; ++x) line[x - left] = 0.0f;
}

class Shadow final : public BuiltinEffect<Shadow> {
 public:
  static constexpr GUID kShader = kShadowShader;
  static constexpr UINT32 kInputs = 1;

  ShadowConstants MakeConstants() const {
    return ShadowConstants{sigma_, {colour_[0], colour_[1], colour_[2], colour_[3]}};
  }
  void OutputToInputs(const D2D1_RECT_L& out, D2D1_RECT_L* in) const {
    const LONG r = GaussianRadius(sigma_);
    in[0] = Inflate(out, r, r);
  }
  D2D1_RECT_L InputsToOutput(const D2D1_RECT_L* in) {
    const LONG r = GaussianRadius(sigma_);
    return Inflate(in[0], r, r);
  }

  static HRESULT CALLBACK SetSigma(IUnknown* o, const BYTE* data, UINT32 size) {
    return StoreBounded(From(o)->sigma_, data, size, 0.0f, 250.0f);
  }
  static HRESULT CALLBACK GetSigma(const IUnknown* o, BYTE* data, UINT32 size, UINT32* actual) {
    return LoadProperty(From(o)->sigma_, data, size, actual);
  }
  static HRESULT CALLBACK SetColour(IUnknown* o, const BYTE* data, UINT32 size) {
    return StoreBounded(From(o)->colour_, data, size, -FLT_MAX, FLT_MAX);
  }
  static HRESULT CALLBACK GetColour(const IUnknown* o, BYTE* data, UINT32 size, UINT32* actual) {
    return LoadProperty(From(o)->colour_, data, size, actual);
  }
  static HRESULT CALLBACK SetOptimization(IUnknown* o, const BYTE* data, UINT32 size) {
    return StoreEnum(From(o)->optimization_, data, size, D2D1_SHADOW_OPTIMIZATION_QUALITY);
  }
  static HRESULT CALLBACK GetOptimization(const IUnknown* o, BYTE* data, UINT32 size, UINT32* actual) {
    return LoadProperty(From(o)->optimization_, data, size, actual);
  }

  // The pass over rows, every input row the output reads once (rows spread over the threads),
  // into a buffer of the output's rows grown by r above and below; then the pass over columns,
  // bands of output rows spread over the threads, each band a block of columns at a time through
  // all its rows so that the block's buffer rows stay in the core's cache. Every sum runs over its
  // taps from -r up, from 0, in single precision (TapSums.h), whatever the rows and the form.
  static HRESULT Kernel(const KernelCall& call) {
    ShadowConstants c;
    if (!call.constants.Read(c) || call.inputs.size() != 1) return E_INVALIDARG;
    const KernelInput& in = call.inputs[0];
    const D2D1_RECT_L out = call.outputRect;
    const LONG width = out.right - out.left, height = out.bottom - out.top;
    if (width <= 0 || height <= 0) return S_OK;
    const float a = c.colour[3];
    const __m128 colour = _mm_setr_ps(c.colour[0] * a, c.colour[1] * a, c.colour[2] * a, a);
    const LONG r = GaussianRadius(c.sigma);
    std::vector<float> w;
    try {
      for (double v : GaussianTaps(c.sigma)) w.push_back(float(v));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    // Each output row clamped as soon as it is painted, when the renderer asks for its clamp.
    const bool clamp = call.clampOutput;
    const auto paint = [&](LONG y, const float* alpha) {
      float* const row = call.output->At(out.left, y);
      float* o = row;
      for (LONG x = 0; x < width; ++x, o += 4) _mm_storeu_ps(o, _mm_mul_ps(_mm_set1_ps(alpha[x]), colour));
      if (clamp) ClampPixels(row, row, width);
    };
    const size_t span = size_t(width) + 2 * size_t(r);
    // The pass over rows' buffer of the output's rows grown by r above and below, and each
    // thread's line.
    const size_t rowsCount = r == 0 ? 0 : size_t(height + 2 * r) * size_t(width);
    KernelRoom<float> scratch;
    if (!scratch.Take(call, rowsCount, std::max(span, size_t(kBand) * size_t(width)))) return E_OUTOFMEMORY;
    HRESULT hr = S_OK;
    if (r == 0) {
      hr = ForEachRow(out.top, out.bottom, true, [&](LONG y) {
        float* line = scratch.Get();
        ReadAlpha(in, y, out.left, width, line);
        paint(y, line);
      });
      call.clamped = clamp && SUCCEEDED(hr);
      return hr;
    }
    const auto sums = ActiveIsa() == Isa::Avx2 ? &TapSumRowsAvx2 : &TapSumRows;
    const LONG taps = 2 * r + 1, top = out.top - r;
    float* const rows = scratch.Shared();
    // Row y of the input, read over columns out.left - r .. out.right + r: column x of the output
    // takes tap k from column x - k, line index x + r - k.
    hr = ForEachRow(top, out.bottom + r, true, [&](LONG y) {
      float* line = scratch.Get();
      ReadAlpha(in, y, out.left - r, LONG(span), line);
      sums(line, 1, 0, w.data(), taps, 1, width, rows + size_t(y - top) * size_t(width), 0);
    });
    if (FAILED(hr)) return hr;
    // Output row y takes tap k from buffer row y - k - top.
    const LONG bands = (height + kBand - 1) / kBand;
    hr = ForEachRow(0, bands, true, [&](LONG band) {
      float* alpha = scratch.Get();
      const LONG y0 = out.top + band * kBand, count = std::min<LONG>(kBand, out.bottom - y0);
      sums(rows + size_t(y0 - out.top) * size_t(width), ptrdiff_t(width), ptrdiff_t(width), w.data(), taps,
           count, width, alpha, ptrdiff_t(width));
      for (LONG j = 0; j < count; ++j) paint(y0 + j, alpha + size_t(j) * size_t(width));
    });
    call.clamped = clamp && SUCCEEDED(hr);
    return hr;
  }

 private:
  friend class BuiltinEffect<Shadow>;
  // Output rows a band of the pass over columns.
  static constexpr LONG kBand = 8;
  float sigma_ = 3.0f;
  float colour_[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  UINT32 optimization_ = D2D1_SHADOW_OPTIMIZATION_BALANCED;
};

const KernelRegistrar g_shadowKernel(kShadowShader, KernelKind::Pixel, &Shadow::Kernel);
const bool g_shadowReadsBitmaps = KernelRegistry::EnsureBitmapReads(kShadowShader);

const wchar_t kShadowXml[] =
    L"<?xml version='1.0'?>"
    L"<Effect>"
    L"<Property name='DisplayName' type='string' value='Shadow'/>"
    L"<Property name='Author' type='string' value='Microsoft Corporation'/>"
    L"<Property name='Category' type='string' value='Photo'/>"
    L"<Property name='Description' type='string' value='A blurred shadow of the image in one colour'/>"
    L"<Inputs><Input name='Source'/></Inputs>"
    L"<Property name='BlurStandardDeviation' type='float'>"
    L"  <Property name='DisplayName' type='string' value='Blur Standard Deviation'/>"
    L"  <Property name='Min' type='float' value='0.0'/>"
    L"  <Property name='Max' type='float' value='250.0'/>"
    L"  <Property name='Default' type='float' value='3.0'/>"
    L"</Property>"
    L"<Property name='Color' type='vector4'>"
    L"  <Property name='DisplayName' type='string' value='Color'/>"
    L"  <Property name='Default' type='vector4' value='(0.0, 0.0, 0.0, 1.0)'/>"
    L"</Property>"
    L"<Property name='Optimization' type='enum'>"
    L"  <Property name='DisplayName' type='string' value='Optimization'/>"
    L"  <Property name='Default' type='enum' value='1'/>"
    L"  <Fields><Field name='Speed' displayname='Speed' index='0'/><Field name='Balanced' displayname='Balanced' index='1'/>"
    L"  <Field name='Quality' displayname='Quality' index='2'/></Fields>"
    L"</Property>"
    L"</Effect>";

}  // namespace

void RegisterShadowEffect(EffectRegistry& registry) {
  const D2D1_PROPERTY_BINDING bindings[] = {
      {L"BlurStandardDeviation", &Shadow::SetSigma, &Shadow::GetSigma},
      {L"Color", &Shadow::SetColour, &Shadow::GetColour},
      {L"Optimization", &Shadow::SetOptimization, &Shadow::GetOptimization},
  };
  registry.Register(CLSID_D2D1Shadow, kShadowXml, bindings, 3, &Shadow::Create, true);
}

}  // namespace d2d
