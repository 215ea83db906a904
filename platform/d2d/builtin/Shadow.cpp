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

#include "platform/d2d/EffectRegistry.h"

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

  // Pieces of the output, each on one thread: bands of at most kBandRows rows, each cut into
  // strips of columns, a whole number of pieces for every thread. A piece runs the pass over rows
  // across its columns into a buffer of the band's rows grown by r above and below, then the pass
  // over columns, four columns a vector. Every sum runs over its taps from -r up, from 0, whatever
  // the piece, so the pieces change no bit. Cutting columns rather than rows keeps a tile of rows
  // from paying its 2r rows again for every thread; the buffers stay with the call for its next
  // tile.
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
    constexpr LONG kBandRows = 256, kStripColumns = 512;
    RowsOptions options;
    options.chunk = 1;
    const int threads = RowsThreads(options);
    const LONG bands = (height + kBandRows - 1) / kBandRows, bandRows = (height + bands - 1) / bands;
    // Whole vectors of columns to a strip.
    const LONG columns = (StripRows(width, std::max<LONG>(kStripColumns, 16 * r), threads) + 3) / 4 * 4;
    const LONG strips = (width + columns - 1) / columns;
    // Room for whole vectors past each line's end.
    const size_t lineSize = size_t(columns + 2 * r) + 4, rowStride = size_t(columns) + 4,
                 rowsSize = size_t(bandRows + 2 * r) * rowStride, threadSize = lineSize + rowsSize + rowStride;
    float* const buffers = call.scratch.Get<float>(size_t(threads) * threadSize);
    if (!buffers) return E_OUTOFMEMORY;
    options.threads = threads;
    return RowsResult(ParallelRows(0, int32_t(bands * strips), options, [&](int32_t piece, int32_t thread) {
      float* line = buffers + size_t(thread) * threadSize;
      float* rows = line + lineSize;
      float* sums = rows + rowsSize;
      const LONG band = piece / strips, strip = piece % strips;
      const LONG y0 = out.top + band * bandRows, y1 = std::min(y0 + bandRows, out.bottom), top = y0 - r;
      const LONG x0 = out.left + strip * columns, n = std::min(columns, out.right - x0), span = n + 2 * r;
      const auto paint = [&](LONG y, const float* alpha) {
        float* o = call.output->At(x0, y);
        for (LONG x = 0; x < n; ++x, o += 4) _mm_storeu_ps(o, _mm_mul_ps(_mm_set1_ps(alpha[x]), colour));
      };
      if (r == 0) {
        for (LONG y = y0; y < y1; ++y) {
          ReadAlpha(in, y, x0, n, line);
          paint(y, line);
        }
        return;
      }
      for (LONG y = top; y < y1 + r; ++y) {
        ReadAlpha(in, y, x0 - r, span, line);
        for (LONG x = span; x < span + 4; ++x) line[x] = 0;
        float* row = rows + size_t(y - top) * rowStride;
        // Four columns at a time; tap k reads column x - k, line index x + r - k.
        for (LONG x = 0; x < n; x += 4) {
          __m128 v = _mm_setzero_ps();
          const float* p = line + x + 2 * r;
          for (LONG k = -r; k <= r; ++k, --p)
            v = _mm_add_ps(v, _mm_mul_ps(_mm_set1_ps(w[size_t(k + r)]), _mm_loadu_ps(p)));
          _mm_storeu_ps(row + x, v);
        }
      }
      for (LONG y = y0; y < y1; ++y) {
        for (LONG x = 0; x < n; x += 4) _mm_storeu_ps(sums + x, _mm_setzero_ps());
        // Tap k reads row y - k.
        for (LONG k = -r; k <= r; ++k) {
          const __m128 wk = _mm_set1_ps(w[size_t(k + r)]);
          const float* src = rows + size_t(y - k - top) * rowStride;
          for (LONG x = 0; x < n; x += 4)
            _mm_storeu_ps(sums + x, _mm_add_ps(_mm_loadu_ps(sums + x), _mm_mul_ps(wk, _mm_loadu_ps(src + x))));
        }
        paint(y, sums);
      }
    }));
  }

 private:
  friend class BuiltinEffect<Shadow>;
  float sigma_ = 3.0f;
  float colour_[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  UINT32 optimization_ = D2D1_SHADOW_OPTIMIZATION_BALANCED;
};

const KernelRegistrar g_shadowKernel(kShadowShader, KernelKind::Pixel, &Shadow::Kernel);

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
