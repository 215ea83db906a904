// Composite (CLSID_D2D1Composite): Mode (0, enum, source over; the 13 composite modes). Inputs:
// the destination (0) and one or more sources (1, 2, ...; the count is set with SetInputCount,
// 1 to 64).
//
// Input 0 is the running destination D; each source S in turn replaces it with, per
// premultiplied channel (Sa, Da the alphas; D the channel itself in mask invert):
//   source over           S + (1 - Sa) D             union of the bounds
//   destination over      (1 - Da) S + D             union
//   source in             Da S                       intersection
//   destination in        Sa D                       intersection
//   source out            (1 - Da) S                 the source's bounds
//   destination out       (1 - Sa) D                 the destination's bounds
//   source atop           Da S + (1 - Sa) D          the destination's bounds
//   destination atop      (1 - Da) S + Sa D          the source's bounds
//   xor                   (1 - Da) S + (1 - Sa) D    union
//   plus                  S + D                      union
//   source copy           S                          union
//   bounded source copy   S inside the source's bounds, D outside them   union
//   mask invert           (1 - D) Sa + (1 - Sa) D    union
// in single precision; the output bounds are those of the last step.
#include "platform/d2d/builtin/BuiltinEffect.h"
#include "platform/d2d/builtin/Builtins.h"

#include "platform/d2d/Bitmap.h"
#include "platform/d2d/Compose.h"
#include "platform/d2d/EffectRegistry.h"
#include "platform/d2d/RowLoops.h"

namespace d2d {
namespace {

// {8d1c3e52-6f0a-4b7e-a1d2-3b4c5d6e7f07}
constexpr GUID kCompositeShader = {0x8d1c3e52, 0x6f0a, 0x4b7e, {0xa1, 0xd2, 0x3b, 0x4c, 0x5d, 0x6e, 0x7f, 0x07}};

constexpr UINT32 kMaxInputs = 64;

struct CompositeConstants {
  UINT32 mode;
};

// The bounds of one step, source s over destination d.
D2D1_RECT_L StepBounds(UINT32 mode, const D2D1_RECT_L& s, const D2D1_RECT_L& d) {
  switch (mode) {
    case D2D1_COMPOSITE_MODE_SOURCE_IN:
    case D2D1_COMPOSITE_MODE_DESTINATION_IN: return Intersect(s, d);
    case D2D1_COMPOSITE_MODE_SOURCE_OUT:
    case D2D1_COMPOSITE_MODE_DESTINATION_ATOP: return IsEmpty(s) ? D2D1_RECT_L{0, 0, 0, 0} : s;
    case D2D1_COMPOSITE_MODE_DESTINATION_OUT:
    case D2D1_COMPOSITE_MODE_SOURCE_ATOP: return IsEmpty(d) ? D2D1_RECT_L{0, 0, 0, 0} : d;
    default: return Union(s, d);
  }
}

// One step over n pixels: s composed onto d in place (sBounds: the source's bounds, for the
// bounded copy; x0, y: the place of the first pixel).
void Step(UINT32 mode, const float* s, float* d, LONG n, const D2D1_RECT_L& sBounds, LONG x0, LONG y) {
  if (mode == D2D1_COMPOSITE_MODE_SOURCE_OVER) {
    ComposeSourceOver(s, d, n);
    return;
  }
  for (LONG i = 0; i < n; ++i, s += 4, d += 4) {
    const float sa = s[3], da = d[3];
    float fs = 0, fd = 0;
    switch (mode) {
      case D2D1_COMPOSITE_MODE_DESTINATION_OVER: fs = 1 - da, fd = 1; break;
      case D2D1_COMPOSITE_MODE_SOURCE_IN: fs = da, fd = 0; break;
      case D2D1_COMPOSITE_MODE_DESTINATION_IN: fs = 0, fd = sa; break;
      case D2D1_COMPOSITE_MODE_SOURCE_OUT: fs = 1 - da, fd = 0; break;
      case D2D1_COMPOSITE_MODE_DESTINATION_OUT: fs = 0, fd = 1 - sa; break;
      case D2D1_COMPOSITE_MODE_SOURCE_ATOP: fs = da, fd = 1 - sa; break;
      case D2D1_COMPOSITE_MODE_DESTINATION_ATOP: fs = 1 - da, fd = sa; break;
      case D2D1_COMPOSITE_MODE_XOR: fs = 1 - da, fd = 1 - sa; break;
      case D2D1_COMPOSITE_MODE_PLUS: fs = 1, fd = 1; break;
      case D2D1_COMPOSITE_MODE_SOURCE_COPY: fs = 1, fd = 0; break;
      case D2D1_COMPOSITE_MODE_BOUNDED_SOURCE_COPY: {
        const LONG x = x0 + i;
        const bool inside = x >= sBounds.left && x < sBounds.right && y >= sBounds.top && y < sBounds.bottom;
        fs = inside ? 1.0f : 0.0f, fd = inside ? 0.0f : 1.0f;
        break;
      }
      case D2D1_COMPOSITE_MODE_MASK_INVERT:
        for (int k = 0; k < 4; ++k) d[k] = (1 - d[k]) * sa + (1 - sa) * d[k];
        continue;
      default: break;
    }
    for (int k = 0; k < 4; ++k) d[k] = s[k] * fs + d[k] * fd;
  }
}

// The kernel's 8-bit form over bitmap inputs: the same steps on the rows as Bitmap::ReadRow reads
// them, kRun pixels at a time, then the draw's clamp and the bytes. The bounded copy, which reads
// the source's bounds, is left to the float kernel.
HRESULT CompositeBytes(const KernelCall& call, const BYTE* const* in, UINT32 inputs, BYTE* out, UINT32 width) {
  CompositeConstants c;
  if (!call.constants.Read(c) || inputs == 0) return E_INVALIDARG;
  if (width == 0) return c.mode == D2D1_COMPOSITE_MODE_BOUNDED_SOURCE_COPY ? S_FALSE : S_OK;
  constexpr UINT32 kRun = 256;
  float d[4 * kRun], s[4 * kRun];
  for (UINT32 x = 0; x < width; x += kRun) {
    const UINT32 n = std::min(kRun, width - x);
    Bitmap::DecodeRow(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED, in[0] + size_t(x) * 4, n, d);
    for (UINT32 k = 1; k < inputs; ++k) {
      Bitmap::DecodeRow(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED, in[k] + size_t(x) * 4, n, s);
      Step(c.mode, s, d, LONG(n), D2D1_RECT_L{0, 0, 0, 0}, 0, 0);
    }
    ClampPixels(d, d, LONG(n));
    Bitmap::EncodeRow(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED, d, n, out + size_t(x) * 4);
  }
  return S_OK;
}

class Composite final : public BuiltinEffect<Composite> {
 public:
  static constexpr GUID kShader = kCompositeShader;
  static constexpr UINT32 kInputs = 2;

  CompositeConstants MakeConstants() const { return CompositeConstants{mode_}; }
  void OutputToInputs(const D2D1_RECT_L& out, D2D1_RECT_L* in) const {
    for (UINT32 k = 0; k < inputs_; ++k) in[k] = out;
  }
  D2D1_RECT_L InputsToOutput(const D2D1_RECT_L* in) {
    D2D1_RECT_L d = IsEmpty(in[0]) ? D2D1_RECT_L{0, 0, 0, 0} : in[0];
    for (UINT32 k = 1; k < inputs_; ++k) d = StepBounds(mode_, in[k], d);
    return d;
  }

  // The input count changed: the single node is set again with the new count of inputs.
  HRESULT STDMETHODCALLTYPE SetGraph(ID2D1TransformGraph* graph) override {
    if (!graph) return E_INVALIDARG;
    const UINT32 count = graph->GetInputCount(), before = inputs_;
    if (count < 1 || count > kMaxInputs) return E_INVALIDARG;
    inputs_ = count;
    HRESULT hr = graph->SetSingleTransformNode(static_cast<ID2D1DrawTransform*>(this));
    if (FAILED(hr)) inputs_ = before;
    return hr;
  }

  static HRESULT CALLBACK SetMode(IUnknown* o, const BYTE* data, UINT32 size) {
    return StoreEnum(From(o)->mode_, data, size, D2D1_COMPOSITE_MODE_MASK_INVERT);
  }
  static HRESULT CALLBACK GetMode(const IUnknown* o, BYTE* data, UINT32 size, UINT32* actual) {
    return LoadProperty(From(o)->mode_, data, size, actual);
  }

  static HRESULT Kernel(const KernelCall& call) {
    CompositeConstants c;
    if (!call.constants.Read(c) || call.inputs.empty()) return E_INVALIDARG;
    const D2D1_RECT_L out = call.outputRect;
    const LONG width = out.right - out.left;
    // A row for the inputs whose surfaces do not hold the whole row.
    RowScratch<float> scratch;
    if (!scratch.Allocate(size_t(width) * 4)) return E_OUTOFMEMORY;
    // Each output row clamped as soon as it is composed, when the renderer asks for its clamp.
    const bool clamp = call.clampOutput;
    const HRESULT rows = ForEachRow(out.top, out.bottom, true, [&](LONG y) {
      float* line = scratch.Get();
      float* d = call.output->At(out.left, y);
      const float* first = InputRow(call.inputs[0], y, out.left, width, line);
      if (first != d) std::memcpy(d, first, size_t(width) * 4 * sizeof(float));
      for (size_t k = 1; k < call.inputs.size(); ++k) {
        const KernelInput& s = call.inputs[k];
        Step(c.mode, InputRow(s, y, out.left, width, line), d, width, s.bounds, out.left, y);
      }
      if (clamp) ClampPixels(d, d, width);
    });
    call.clamped = clamp && SUCCEEDED(rows);
    return S_OK;
  }

 private:
  friend class BuiltinEffect<Composite>;
  UINT32 InputCount() const { return inputs_; }
  UINT32 mode_ = D2D1_COMPOSITE_MODE_SOURCE_OVER;
  UINT32 inputs_ = kInputs;
};

// Each output pixel comes from the input pixels at its own place.
const KernelRegistrar g_compositeKernel(kCompositeShader, KernelKind::Pixel, &Composite::Kernel,
                                        KernelReach::SamePixel);
// A bitmap input is read row by row where it stands (InputRow), with no surface made of it.
const bool g_compositeReadsBitmaps = KernelRegistry::EnsureBitmapReads(kCompositeShader);

const wchar_t kCompositeXml[] =
    L"<?xml version='1.0'?>"
    L"<Effect>"
    L"<Property name='DisplayName' type='string' value='Composite'/>"
    L"<Property name='Author' type='string' value='Microsoft Corporation'/>"
    L"<Property name='Category' type='string' value='Composition'/>"
    L"<Property name='Description' type='string' value='Composes images in turn with a Porter-Duff mode'/>"
    L"<Inputs minimum='1' maximum='64'><Input name='Destination'/><Input name='Source'/></Inputs>"
    L"<Property name='Mode' type='enum'>"
    L"  <Property name='DisplayName' type='string' value='Mode'/>"
    L"  <Property name='Default' type='enum' value='0'/>"
    L"  <Fields>"
    L"  <Field name='SourceOver' displayname='Source Over' index='0'/>"
    L"  <Field name='DestinationOver' displayname='Destination Over' index='1'/>"
    L"  <Field name='SourceIn' displayname='Source In' index='2'/>"
    L"  <Field name='DestinationIn' displayname='Destination In' index='3'/>"
    L"  <Field name='SourceOut' displayname='Source Out' index='4'/>"
    L"  <Field name='DestinationOut' displayname='Destination Out' index='5'/>"
    L"  <Field name='SourceAtop' displayname='Source Atop' index='6'/>"
    L"  <Field name='DestinationAtop' displayname='Destination Atop' index='7'/>"
    L"  <Field name='Xor' displayname='Xor' index='8'/>"
    L"  <Field name='Plus' displayname='Plus' index='9'/>"
    L"  <Field name='SourceCopy' displayname='Source Copy' index='10'/>"
    L"  <Field name='BoundedSourceCopy' displayname='Bounded Source Copy' index='11'/>"
    L"  <Field name='MaskInvert' displayname='Mask Invert' index='12'/>"
    L"  </Fields>"
    L"</Property>"
    L"</Effect>";

}  // namespace

void RegisterCompositeEffect(EffectRegistry& registry) {
  const D2D1_PROPERTY_BINDING bindings[] = {
      {L"Mode", &Composite::SetMode, &Composite::GetMode},
  };
  registry.Register(CLSID_D2D1Composite, kCompositeXml, bindings, 1, &Composite::Create, true);
  KernelRegistry::EnsureByteInputsForm(kCompositeShader, &CompositeBytes);
}

}  // namespace d2d
