// Arithmetic composite (CLSID_D2D1ArithmeticComposite): Coefficients (0, vector4 C1..C4,
// default (1, 0, 0, 0)), ClampOutput (1, bool, false). Inputs: A (0) and B (1).
//
// out = C1 * A * B + C2 * A + C3 * B + C4 on each premultiplied channel, clamped to [0, 1]
// when ClampOutput is set. Output bounds: the inputs' intersection when only C1 is non-zero,
// A's bounds when only C2 is, B's when only C3 is, empty when all are zero, and the union of
// both otherwise.
#include "platform/d2d/builtin/BuiltinEffect.h"
#include "platform/d2d/builtin/Builtins.h"

#include "platform/d2d/EffectRegistry.h"
#include "platform/d2d/RowLoops.h"

namespace d2d {
namespace {

// {8d1c3e52-6f0a-4b7e-a1d2-3b4c5d6e7f04}
constexpr GUID kArithmeticShader = {0x8d1c3e52, 0x6f0a, 0x4b7e, {0xa1, 0xd2, 0x3b, 0x4c, 0x5d, 0x6e, 0x7f, 0x04}};

// The properties as one draw sees them: MakeConstants fills this and Kernel reads it back from the
// call, so both sides must agree on its layout.
struct ArithmeticConstants {
  float c[4];
  UINT32 clamp;
};

class ArithmeticComposite final : public BuiltinEffect<ArithmeticComposite> {
 public:
  static constexpr GUID kShader = kArithmeticShader;
  static constexpr UINT32 kInputs = 2;

  ArithmeticConstants MakeConstants() const {
    // Any non-zero BOOL is brought to 1, so equal settings give equal constants.
    return ArithmeticConstants{{c_[0], c_[1], c_[2], c_[3]}, clamp_ ? 1u : 0u};
  }
  // Both inputs are asked for the whole output rectangle, even one whose coefficient is zero,
  // because Kernel reads both at every pixel.
  void OutputToInputs(const D2D1_RECT_L& out, D2D1_RECT_L* in) const { in[0] = in[1] = out; }
  // The tests are exact comparisons with zero, so a tiny coefficient still counts: (1, 0, 0, 0)
  // gives the intersection, (1, 0, 0.001, 0) the union.
  D2D1_RECT_L InputsToOutput(const D2D1_RECT_L* in) {
    const D2D1_RECT_L& a = in[0];
    const D2D1_RECT_L& b = in[1];
    bool n1 = c_[0] != 0, n2 = c_[1] != 0, n3 = c_[2] != 0, n4 = c_[3] != 0;
    if (!n1 && !n2 && !n3 && !n4) return D2D1_RECT_L{0, 0, 0, 0};
    // The product vanishes wherever either input is zero, so nothing outside the overlap can show.
    if (n1 && !n2 && !n3 && !n4) return Intersect(a, b);
    if (n2 && !n1 && !n3 && !n4) return a;
    if (n3 && !n1 && !n2 && !n4) return b;
    // With C4 set the constant fills this union, so (0, 0, 0, 1) still takes its extent from the
    // inputs.
    return Union(a, b);
  }

  static HRESULT CALLBACK SetCoefficients(IUnknown* o, const BYTE* data, UINT32 size) {
    // Read into a local first, so that a failed read leaves the stored coefficients as they were.
    float v[4];
    HRESULT hr = StoreProperty(v, data, size);
    if (FAILED(hr)) return hr;
    std::memcpy(From(o)->c_, v, sizeof v);
    return S_OK;
  }
  static HRESULT CALLBACK GetCoefficients(const IUnknown* o, BYTE* data, UINT32 size, UINT32* actual) {
    return LoadProperty(From(o)->c_, data, size, actual);
  }
  static HRESULT CALLBACK SetClamp(IUnknown* o, const BYTE* data, UINT32 size) {
    return StoreProperty(From(o)->clamp_, data, size);
  }
  static HRESULT CALLBACK GetClamp(const IUnknown* o, BYTE* data, UINT32 size, UINT32* actual) {
    return LoadProperty(From(o)->clamp_, data, size, actual);
  }

  // Static, so it works from the call alone and never from the effect's fields. The input count is
  // checked before the second input is indexed.
  static HRESULT Kernel(const KernelCall& call) {
    ArithmeticConstants k;
    if (!call.constants.Read(k) || call.inputs.size() != 2) return E_INVALIDARG;
    const KernelInput& inA = call.inputs[0];
    const KernelInput& inB = call.inputs[1];
    const D2D1_RECT_L out = call.outputRect;
    // Each run of the lambda writes row y only and just reads what it captures, so no row depends
    // on another.
    return ForEachRow(out.top, out.bottom, true, [&](LONG y) {
      for (LONG x = out.left; x < out.right; ++x) {
        Pixel pa = inA.Get(x, y), pb = inB.Get(x, y);
        float av[4] = {pa.r, pa.g, pa.b, pa.a}, bv[4] = {pb.r, pb.g, pb.b, pb.a};
        float* o = call.output->At(x, y);
        for (int i = 0; i < 4; ++i) {
          // Alpha goes through the same sum as colour. With (0, 0.5, 0.5, 0.1), A = 0.4 and B =
          // 0.8 give 0.2 + 0.4 + 0.1 = 0.7.
          float v = k.c[0] * av[i] * bv[i] + k.c[1] * av[i] + k.c[2] * bv[i] + k.c[3];
          // A NaN fails the first comparison and becomes 0; 1.3 becomes 1. Without the clamp,
          // values outside 0..1 are stored as they are.
          if (k.clamp) v = v > 0 ? (v < 1 ? v : 1) : 0;
          o[i] = v;
        }
      }
    });
  }

 private:
  friend class BuiltinEffect<ArithmeticComposite>;
  // Plain A * B; the default is repeated in the XML below, and the two must stay equal.
  float c_[4] = {1, 0, 0, 0};
  BOOL clamp_ = FALSE;
};

// Each output pixel comes from the two input pixels at its own place.
const KernelRegistrar g_arithmeticKernel(kArithmeticShader, KernelKind::Pixel, &ArithmeticComposite::Kernel,
                                         KernelReach::SamePixel);

// The property names here are the ones the binding table uses; rename them together.
const wchar_t kArithmeticXml[] =
    L"<?xml version='1.0'?>"
    L"<Effect>"
    L"<Property name='DisplayName' type='string' value='Arithmetic Composite'/>"
    L"<Property name='Author' type='string' value='Microsoft Corporation'/>"
    L"<Property name='Category' type='string' value='Composition'/>"
    L"<Property name='Description' type='string' value='Weighted sum of two images and their product'/>"
    L"<Inputs><Input name='Source'/><Input name='Destination'/></Inputs>"
    L"<Property name='Coefficients' type='vector4'>"
    L"  <Property name='DisplayName' type='string' value='Coefficients'/>"
    L"  <Property name='Default' type='vector4' value='(1.0, 0.0, 0.0, 0.0)'/>"
    L"</Property>"
    L"<Property name='ClampOutput' type='bool'>"
    L"  <Property name='DisplayName' type='string' value='Clamp Output'/>"
    L"  <Property name='Default' type='bool' value='false'/>"
    L"</Property>"
    L"</Effect>";

}  // namespace

void RegisterArithmeticCompositeEffect(EffectRegistry& registry) {
  const D2D1_PROPERTY_BINDING bindings[] = {
      {L"Coefficients", &ArithmeticComposite::SetCoefficients, &ArithmeticComposite::GetCoefficients},
      {L"ClampOutput", &ArithmeticComposite::SetClamp, &ArithmeticComposite::GetClamp},
  };
  // The 2 is the length of the bindings array and must follow it.
  registry.Register(CLSID_D2D1ArithmeticComposite, kArithmeticXml, bindings, 2, &ArithmeticComposite::Create, true);
}

}  // namespace d2d
