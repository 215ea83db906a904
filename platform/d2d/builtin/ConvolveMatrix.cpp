// Convolve matrix (CLSID_D2D1ConvolveMatrix): KernelUnitLength (0, float, 1), ScaleMode (1, enum,
// linear), KernelSizeX (2, UINT32, 3) and KernelSizeY (3, UINT32, 3), each 1..100, KernelMatrix
// (4, FLOAT[], the 3 x 3 identity), Divisor (5, float, 1), Bias (6, float, 0), KernelOffset (7,
// vector2, (0, 0)), PreserveAlpha (8, bool, false), BorderMode (9, enum, soft), ClampOutput (10,
// bool, false).
//
// out(x, y) = sum over the kernel's rows j and columns i of K[j][i] in(x + i - cx, y + j - cy),
// divided by the divisor (FLT_EPSILON when it is 0), plus the bias, with cx = floor((sizeX - 1)
// / 2), cy alike and K's rows in the order given (no turn by 180 degrees: ours). Without
// PreserveAlpha all four premultiplied channels are convolved; with it, the straight colours are,
// and the result is premultiplied by the pixel's own alpha, which is kept. ClampOutput clamps
// every value to [0, 1]. Soft border: transparent outside the input, the bounds grow by the
// kernel's reach; hard border: reads mirror the image at its edges and the bounds are the
// input's. A matrix of another length than sizeX sizeY fails the draw with E_INVALIDARG; a unit
// length, scale mode or kernel offset other than the default is not built and fails it with
// E_NOTIMPL.
#include "platform/d2d/builtin/BuiltinEffect.h"
#include "platform/d2d/builtin/Builtins.h"
#include "platform/d2d/builtin/ConvolveRows.h"
#include "platform/d2d/builtin/Sampling.h"

#include "platform/d2d/EffectRegistry.h"

#include "core/CpuFeatures.h"

#include <emmintrin.h>

#include <cfloat>

namespace d2d {
namespace {

// {8d1c3e52-6f0a-4b7e-a1d2-3b4c5d6e7f0a}
constexpr GUID kConvolveShader = {0x8d1c3e52, 0x6f0a, 0x4b7e, {0xa1, 0xd2, 0x3b, 0x4c, 0x5d, 0x6e, 0x7f, 0x0a}};

struct ConvolveHeader {
  UINT32 sizeX, sizeY;
  float divisor, bias;
  UINT32 preserveAlpha, hard, clamp;
};

class ConvolveMatrix final : public BuiltinEffect<ConvolveMatrix> {
 public:
  static constexpr GUID kShader = kConvolveShader;
  static constexpr UINT32 kInputs = 1;

  HRESULT Check() const {
    if (unitLength_ != 1.0f || scaleMode_ != D2D1_CONVOLVEMATRIX_SCALE_MODE_LINEAR || offset_[0] != 0 ||
        offset_[1] != 0)
      return E_NOTIMPL;
    if (matrix_.size() != size_t(sizeX_) * sizeY_) return E_INVALIDARG;
    return S_OK;
  }
  // The header, then the matrix's floats.
  std::vector<BYTE> MakeConstants() const {
    const ConvolveHeader h{sizeX_, sizeY_, divisor_, bias_, preserveAlpha_ ? 1u : 0u,
                           border_ == D2D1_BORDER_MODE_HARD ? 1u : 0u, clamp_ ? 1u : 0u};
    std::vector<BYTE> bytes(sizeof h + matrix_.size() * sizeof(float));
    std::memcpy(bytes.data(), &h, sizeof h);
    std::memcpy(bytes.data() + sizeof h, matrix_.data(), matrix_.size() * sizeof(float));
    return bytes;
  }
  // Output pixel x reads x - cx .. x + sizeX - 1 - cx.
  void OutputToInputs(const D2D1_RECT_L& out, D2D1_RECT_L* in) const {
    in[0] = Grow(out, Before(sizeX_), Before(sizeY_), After(sizeX_), After(sizeY_));
  }
  D2D1_RECT_L InputsToOutput(const D2D1_RECT_L* in) {
    if (border_ == D2D1_BORDER_MODE_HARD) return in[0];
    return Grow(in[0], After(sizeX_), After(sizeY_), Before(sizeX_), Before(sizeY_));
  }

  static HRESULT CALLBACK SetUnitLength(IUnknown* o, const BYTE* data, UINT32 size) {
    float v;
    HRESULT hr = StoreProperty(v, data, size);
    if (FAILED(hr)) return hr;
    if (!(v > 0) || std::isinf(v)) return E_INVALIDARG;
    From(o)->unitLength_ = v;
    return S_OK;
  }
  static HRESULT CALLBACK GetUnitLength(const IUnknown* o, BYTE* data, UINT32 size, UINT32* actual) {
    return LoadProperty(From(o)->unitLength_, data, size, actual);
  }
  static HRESULT CALLBACK SetScaleMode(IUnknown* o, const BYTE* data, UINT32 size) {
    return StoreEnum(From(o)->scaleMode_, data, size, D2D1_CONVOLVEMATRIX_SCALE_MODE_HIGH_QUALITY_CUBIC);
  }
  static HRESULT CALLBACK GetScaleMode(const IUnknown* o, BYTE* data, UINT32 size, UINT32* actual) {
    return LoadProperty(From(o)->scaleMode_, data, size, actual);
  }
  static HRESULT CALLBACK SetSizeX(IUnknown* o, const BYTE* data, UINT32 size) {
    return StoreBounded(From(o)->sizeX_, data, size, 1u, 100u);
  }
  static HRESULT CALLBACK GetSizeX(const IUnknown* o, BYTE* data, UINT32 size, UINT32* actual) {
    return LoadProperty(From(o)->sizeX_, data, size, actual);
  }
  static HRESULT CALLBACK SetSizeY(IUnknown* o, const BYTE* data, UINT32 size) {
    return StoreBounded(From(o)->sizeY_, data, size, 1u, 100u);
  }
  static HRESULT CALLBACK GetSizeY(const IUnknown* o, BYTE* data, UINT32 size, UINT32* actual) {
    return LoadProperty(From(o)->sizeY_, data, size, actual);
  }
  static HRESULT CALLBACK SetMatrix(IUnknown* o, const BYTE* data, UINT32 size) {
    if (size > 100 * 100 * sizeof(float)) return E_INVALIDARG;
    return StoreFloatArray(From(o)->matrix_, data, size, 1, -FLT_MAX, FLT_MAX);
  }
  static HRESULT CALLBACK GetMatrix(const IUnknown* o, BYTE* data, UINT32 size, UINT32* actual) {
    return LoadFloatArray(From(o)->matrix_, data, size, actual);
  }
  static HRESULT CALLBACK SetDivisor(IUnknown* o, const BYTE* data, UINT32 size) {
    return StoreBounded(From(o)->divisor_, data, size, -FLT_MAX, FLT_MAX);
  }
  static HRESULT CALLBACK GetDivisor(const IUnknown* o, BYTE* data, UINT32 size, UINT32* actual) {
    return LoadProperty(From(o)->divisor_, data, size, actual);
  }
  static HRESULT CALLBACK SetBias(IUnknown* o, const BYTE* data, UINT32 size) {
    return StoreBounded(From(o)->bias_, data, size, -FLT_MAX, FLT_MAX);
  }
  static HRESULT CALLBACK GetBias(const IUnknown* o, BYTE* data, UINT32 size, UINT32* actual) {
    return LoadProperty(From(o)->bias_, data, size, actual);
  }
  static HRESULT CALLBACK SetOffset(IUnknown* o, const BYTE* data, UINT32 size) {
    return StoreBounded(From(o)->offset_, data, size, -FLT_MAX, FLT_MAX);
  }
  static HRESULT CALLBACK GetOffset(const IUnknown* o, BYTE* data, UINT32 size, UINT32* actual) {
    return LoadProperty(From(o)->offset_, data, size, actual);
  }
  static HRESULT CALLBACK SetPreserveAlpha(IUnknown* o, const BYTE* data, UINT32 size) {
    return StoreProperty(From(o)->preserveAlpha_, data, size);
  }
  static HRESULT CALLBACK GetPreserveAlpha(const IUnknown* o, BYTE* data, UINT32 size, UINT32* actual) {
    return LoadProperty(From(o)->preserveAlpha_, data, size, actual);
  }
  static HRESULT CALLBACK SetBorder(IUnknown* o, const BYTE* data, UINT32 size) {
    return StoreEnum(From(o)->border_, data, size, D2D1_BORDER_MODE_HARD);
  }
  static HRESULT CALLBACK GetBorder(const IUnknown* o, BYTE* data, UINT32 size, UINT32* actual) {
    return LoadProperty(From(o)->border_, data, size, actual);
  }
  static HRESULT CALLBACK SetClamp(IUnknown* o, const BYTE* data, UINT32 size) {
    return StoreProperty(From(o)->clamp_, data, size);
  }
  static HRESULT CALLBACK GetClamp(const IUnknown* o, BYTE* data, UINT32 size, UINT32* actual) {
    return LoadProperty(From(o)->clamp_, data, size, actual);
  }

  // Row by row: the rows the kernel reads are gathered (mirrored for the hard border, straight
  // colour for PreserveAlpha), and each output pixel sums its taps in the order of the matrix,
  // rows first, the four channels at once in single precision (two pixels a vector in AVX2 without
  // PreserveAlpha, ConvolveRows.h).
  static HRESULT Kernel(const KernelCall& call) {
    ConvolveHeader h;
    if (!call.constants.Read(h) || call.inputs.size() != 1 || h.sizeX < 1 || h.sizeY < 1 || h.sizeX > 100 ||
        h.sizeY > 100)
      return E_INVALIDARG;
    const size_t taps = size_t(h.sizeX) * h.sizeY;
    if ((call.constants.Size() - sizeof h) / sizeof(float) < taps) return E_INVALIDARG;
    std::vector<float> k;
    try {
      k.resize(taps);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    std::memcpy(k.data(), call.constants.Data() + sizeof h, taps * sizeof(float));
    const KernelInput& in = call.inputs[0];
    const D2D1_RECT_L out = call.outputRect, b = in.bounds;
    const LONG cx = Before(h.sizeX), cy = Before(h.sizeY), sx = LONG(h.sizeX), sy = LONG(h.sizeY);
    const LONG width = out.right - out.left, span = width + sx - 1;
    if (width <= 0 || out.bottom <= out.top) return S_OK;
    const float divisor = h.divisor != 0 ? h.divisor : FLT_EPSILON;
    const bool hard = h.hard != 0, straight = h.preserveAlpha != 0, clamp = h.clamp != 0;
    const bool vector = ActiveIsa() == Isa::Avx2;
    RowScratch<float> scratch;
    if (!scratch.Allocate(size_t(span) * 4 * size_t(sy))) return E_OUTOFMEMORY;
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), bias = _mm_set1_ps(h.bias),
                 scale = _mm_set1_ps(divisor);
    ForEachRow(out.top, out.bottom, true, [&](LONG y) {
      float* scratchRows = scratch.Get();
      // The kernel's rows: straight from the input's surface where it holds them as they are
      // read, else gathered into the scratch.
      const float* rowsOf[100];
      for (LONG j = 0; j < sy; ++j) {
        const LONG yy = hard ? Mirror(y + j - cy, b.top, b.bottom) : y + j - cy;
        float* row = scratchRows + size_t(j) * size_t(span) * 4;
        rowsOf[j] = row;
        if (!hard) {
          const float* src = InputRow(in, yy, out.left - cx, span, row);
          if (!straight) {
            rowsOf[j] = src;
            continue;
          }
          if (src != row) std::memcpy(row, src, size_t(span) * 4 * sizeof(float));
        } else {
          for (LONG i = 0; i < span; ++i) {
            const Pixel p = in.Get(Mirror(out.left - cx + i, b.left, b.right), yy);
            float* d = row + size_t(i) * 4;
            d[0] = p.r, d[1] = p.g, d[2] = p.b, d[3] = p.a;
          }
        }
        if (straight)
          for (LONG i = 0; i < span; ++i) {
            float* d = row + size_t(i) * 4;
            for (int c = 0; c < 3; ++c) d[c] = d[3] > 0 ? d[c] / d[3] : 0.0f;
          }
      }
      float* o = call.output->At(out.left, y);
      if (vector && !straight) {
        ConvolveRowAvx2(rowsOf, k.data(), sx, sy, width, divisor, h.bias, clamp, o);
        return;
      }
      for (LONG x = 0; x < width; ++x, o += 4) {
        __m128 sum = zero;
        for (LONG j = 0; j < sy; ++j) {
          const float* row = rowsOf[j] + size_t(x) * 4;
          const float* kj = k.data() + size_t(j) * size_t(sx);
          for (LONG i = 0; i < sx; ++i)
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(kj[i]), _mm_loadu_ps(row + size_t(i) * 4)));
        }
        __m128 v = _mm_add_ps(_mm_div_ps(sum, scale), bias);
        if (straight) {
          // The pixel's own alpha is kept, and the colour premultiplied by it.
          const float a = rowsOf[cy][size_t(x + cx) * 4 + 3];
          if (clamp) v = _mm_min_ps(_mm_max_ps(v, zero), one);
          alignas(16) float c[4];
          _mm_store_ps(c, v);
          c[0] *= a, c[1] *= a, c[2] *= a, c[3] = a;
          v = _mm_load_ps(c);
        }
        if (clamp) v = _mm_min_ps(_mm_max_ps(v, zero), one);
        _mm_storeu_ps(o, v);
      }
    });
    return S_OK;
  }

 private:
  friend class BuiltinEffect<ConvolveMatrix>;
  static LONG Before(UINT32 n) { return LONG((n - 1) / 2); }
  static LONG After(UINT32 n) { return LONG(n) - 1 - LONG((n - 1) / 2); }

  float unitLength_ = 1.0f;
  UINT32 scaleMode_ = D2D1_CONVOLVEMATRIX_SCALE_MODE_LINEAR;
  UINT32 sizeX_ = 3, sizeY_ = 3;
  std::vector<float> matrix_ = {0, 0, 0, 0, 1, 0, 0, 0, 0};
  float divisor_ = 1.0f, bias_ = 0.0f;
  float offset_[2] = {0.0f, 0.0f};
  BOOL preserveAlpha_ = FALSE;
  UINT32 border_ = D2D1_BORDER_MODE_SOFT;
  BOOL clamp_ = FALSE;
};

const KernelRegistrar g_convolveKernel(kConvolveShader, KernelKind::Pixel, &ConvolveMatrix::Kernel);
const bool g_convolveReadsBitmaps = KernelRegistry::EnsureBitmapReads(kConvolveShader);

const wchar_t kConvolveXml[] =
    L"<?xml version='1.0'?>"
    L"<Effect>"
    L"<Property name='DisplayName' type='string' value='Convolve Matrix'/>"
    L"<Property name='Author' type='string' value='Microsoft Corporation'/>"
    L"<Property name='Category' type='string' value='Filter'/>"
    L"<Property name='Description' type='string' value='Convolves an image with a kernel matrix'/>"
    L"<Inputs><Input name='Source'/></Inputs>"
    L"<Property name='KernelUnitLength' type='float'>"
    L"  <Property name='DisplayName' type='string' value='Kernel Unit Length'/>"
    L"  <Property name='Default' type='float' value='1.0'/>"
    L"</Property>"
    L"<Property name='ScaleMode' type='enum'>"
    L"  <Property name='DisplayName' type='string' value='Scale Mode'/>"
    L"  <Property name='Default' type='enum' value='1'/>"
    L"  <Fields><Field name='NearestNeighbor' displayname='Nearest Neighbor' index='0'/>"
    L"  <Field name='Linear' displayname='Linear' index='1'/><Field name='Cubic' displayname='Cubic' index='2'/>"
    L"  <Field name='MultiSampleLinear' displayname='Multi Sample Linear' index='3'/>"
    L"  <Field name='Anisotropic' displayname='Anisotropic' index='4'/>"
    L"  <Field name='HighQualityCubic' displayname='High Quality Cubic' index='5'/></Fields>"
    L"</Property>"
    L"<Property name='KernelSizeX' type='uint32'>"
    L"  <Property name='DisplayName' type='string' value='Kernel Size X'/>"
    L"  <Property name='Min' type='uint32' value='1'/>"
    L"  <Property name='Max' type='uint32' value='100'/>"
    L"  <Property name='Default' type='uint32' value='3'/>"
    L"</Property>"
    L"<Property name='KernelSizeY' type='uint32'>"
    L"  <Property name='DisplayName' type='string' value='Kernel Size Y'/>"
    L"  <Property name='Min' type='uint32' value='1'/>"
    L"  <Property name='Max' type='uint32' value='100'/>"
    L"  <Property name='Default' type='uint32' value='3'/>"
    L"</Property>"
    L"<Property name='KernelMatrix' type='blob'>"
    L"  <Property name='DisplayName' type='string' value='Kernel Matrix'/>"
    L"  <Property name='Default' type='blob' value='00000000000000000000000000000000"
    L"0000803f00000000000000000000000000000000'/>"
    L"</Property>"
    L"<Property name='Divisor' type='float'>"
    L"  <Property name='DisplayName' type='string' value='Divisor'/>"
    L"  <Property name='Default' type='float' value='1.0'/>"
    L"</Property>"
    L"<Property name='Bias' type='float'>"
    L"  <Property name='DisplayName' type='string' value='Bias'/>"
    L"  <Property name='Default' type='float' value='0.0'/>"
    L"</Property>"
    L"<Property name='KernelOffset' type='vector2'>"
    L"  <Property name='DisplayName' type='string' value='Kernel Offset'/>"
    L"  <Property name='Default' type='vector2' value='(0.0, 0.0)'/>"
    L"</Property>"
    L"<Property name='PreserveAlpha' type='bool'>"
    L"  <Property name='DisplayName' type='string' value='Preserve Alpha'/>"
    L"  <Property name='Default' type='bool' value='false'/>"
    L"</Property>"
    L"<Property name='BorderMode' type='enum'>"
    L"  <Property name='DisplayName' type='string' value='Border Mode'/>"
    L"  <Property name='Default' type='enum' value='0'/>"
    L"  <Fields><Field name='Soft' displayname='Soft' index='0'/><Field name='Hard' displayname='Hard' index='1'/></Fields>"
    L"</Property>"
    L"<Property name='ClampOutput' type='bool'>"
    L"  <Property name='DisplayName' type='string' value='Clamp Output'/>"
    L"  <Property name='Default' type='bool' value='false'/>"
    L"</Property>"
    L"</Effect>";

}  // namespace

void RegisterConvolveMatrixEffect(EffectRegistry& registry) {
  const D2D1_PROPERTY_BINDING bindings[] = {
      {L"KernelUnitLength", &ConvolveMatrix::SetUnitLength, &ConvolveMatrix::GetUnitLength},
      {L"ScaleMode", &ConvolveMatrix::SetScaleMode, &ConvolveMatrix::GetScaleMode},
      {L"KernelSizeX", &ConvolveMatrix::SetSizeX, &ConvolveMatrix::GetSizeX},
      {L"KernelSizeY", &ConvolveMatrix::SetSizeY, &ConvolveMatrix::GetSizeY},
      {L"KernelMatrix", &ConvolveMatrix::SetMatrix, &ConvolveMatrix::GetMatrix},
      {L"Divisor", &ConvolveMatrix::SetDivisor, &ConvolveMatrix::GetDivisor},
      {L"Bias", &ConvolveMatrix::SetBias, &ConvolveMatrix::GetBias},
      {L"KernelOffset", &ConvolveMatrix::SetOffset, &ConvolveMatrix::GetOffset},
      {L"PreserveAlpha", &ConvolveMatrix::SetPreserveAlpha, &ConvolveMatrix::GetPreserveAlpha},
      {L"BorderMode", &ConvolveMatrix::SetBorder, &ConvolveMatrix::GetBorder},
      {L"ClampOutput", &ConvolveMatrix::SetClamp, &ConvolveMatrix::GetClamp},
  };
  registry.Register(CLSID_D2D1ConvolveMatrix, kConvolveXml, bindings, 11, &ConvolveMatrix::Create, true);
}

}  // namespace d2d
