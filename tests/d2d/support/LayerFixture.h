// Shared pieces of the Direct2D layer tests: a factory, device and context of the layer over a
// WARP Direct3D device, bitmaps with given bytes, reading a target back through a CPU-readable
// copy, and probe effects and transforms that log every call the layer makes.
#pragma once

#include "platform/d2d/ComBase.h"
#include "platform/d2d/D2DCompat.h"
#include "platform/d2d/Factory.h"

#include <wrl/client.h>

#include <functional>
#include <string>
#include <vector>

namespace d2dtest {

using Microsoft::WRL::ComPtr;

struct Layer {
  ComPtr<ID2D1Factory1> factory;
  ComPtr<ID2D1Device> device;
  ComPtr<ID2D1DeviceContext> dc;
};

// False when any step fails (the reason goes to the returned message).
bool MakeLayer(Layer& layer, std::string& error);

ComPtr<ID2D1Bitmap1> MakeBitmap(ID2D1DeviceContext* dc, UINT32 width, UINT32 height, DXGI_FORMAT format,
                                D2D1_BITMAP_OPTIONS options, const void* data = nullptr, UINT32 pitch = 0,
                                D2D1_ALPHA_MODE alpha = D2D1_ALPHA_MODE_PREMULTIPLIED);
// The bytes of a bitmap, rows packed, read through a CPU_READ copy and Map.
std::vector<BYTE> ReadBack(ID2D1DeviceContext* dc, ID2D1Bitmap1* bitmap);
std::vector<float> ReadFloats(ID2D1DeviceContext* dc, ID2D1Bitmap1* bitmap);

// Every call the probes and the probe kernels see, in order.
std::vector<std::string>& Calls();
std::string RectText(const D2D1_RECT_L& r);

// Shader ids of the probe kernels (registered by the support code):
extern const GUID kCopyShader;      // out = input 0
extern const GUID kSumShader;       // out = input 0 + input 1
extern const GUID kConstantShader;  // out = the first 16 constant bytes as RGBA floats
extern const GUID kBoundsShader;    // out = (left, top, right, bottom) of input 0's full bounds
extern const GUID kComputeShader;   // compute: out = input 0, logs groups and origin
extern const GUID kProbeShader;     // registered kernel for the loader checks; copies input 0

// A draw transform node that logs its calls as "<name>.<method> ...". Its requests for input
// rectangles grow by margin on every side.
class ProbeTransform final : public ID2D1DrawTransform {
 public:
  ProbeTransform(std::string name, UINT32 inputs, GUID shader, LONG margin = 0);
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override;
  UINT32 STDMETHODCALLTYPE GetInputCount() const override { return inputs_; }
  HRESULT STDMETHODCALLTYPE MapOutputRectToInputRects(const D2D1_RECT_L* out, D2D1_RECT_L* in, UINT32 count) const override;
  HRESULT STDMETHODCALLTYPE MapInputRectsToOutputRect(const D2D1_RECT_L* in, const D2D1_RECT_L* opaque, UINT32 count,
                                                      D2D1_RECT_L* out, D2D1_RECT_L* outOpaque) override;
  HRESULT STDMETHODCALLTYPE MapInvalidRect(UINT32, D2D1_RECT_L, D2D1_RECT_L* out) const override;
  HRESULT STDMETHODCALLTYPE SetDrawInfo(ID2D1DrawInfo* info) override;

  // Constants written in SetDrawInfo, before or after the shader (as the test sets them).
  std::vector<BYTE> constants;
  bool constantsBeforeShader = false;
  D2D1_BUFFER_PRECISION outputPrecision = D2D1_BUFFER_PRECISION_UNKNOWN;
  ComPtr<ID2D1DrawInfo> info;
  mutable D2D1_RECT_L lastRequest{0, 0, 0, 0};

 private:
  std::string name_;
  UINT32 inputs_;
  GUID shader_;
  LONG margin_;
  ULONG refs_ = 1;
};

// A compute transform whose output is its input's bounds; thread groups of 32 x 32.
class ProbeCompute final : public ID2D1ComputeTransform {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override;
  UINT32 STDMETHODCALLTYPE GetInputCount() const override { return 1; }
  HRESULT STDMETHODCALLTYPE MapOutputRectToInputRects(const D2D1_RECT_L* out, D2D1_RECT_L* in, UINT32 count) const override;
  HRESULT STDMETHODCALLTYPE MapInputRectsToOutputRect(const D2D1_RECT_L* in, const D2D1_RECT_L*, UINT32 count,
                                                      D2D1_RECT_L* out, D2D1_RECT_L* outOpaque) override;
  HRESULT STDMETHODCALLTYPE MapInvalidRect(UINT32, D2D1_RECT_L, D2D1_RECT_L* out) const override;
  HRESULT STDMETHODCALLTYPE SetComputeInfo(ID2D1ComputeInfo* info) override;
  HRESULT STDMETHODCALLTYPE CalculateThreadgroups(const D2D1_RECT_L* rect, UINT32* x, UINT32* y, UINT32* z) override;

 private:
  ULONG refs_ = 1;
};

// A registrable effect whose Initialize and PrepareForRender run the test's functions. The
// functions are taken from ProbeEffect::Next() when the effect is created.
struct ProbeBehaviour {
  std::function<HRESULT(ID2D1EffectContext*, ID2D1TransformGraph*)> initialize;
  std::function<HRESULT(D2D1_CHANGE_TYPE)> prepare;
  float value = 0.25f;  // constructor value of the "Value" property
  std::string name = "probe";
};

class ProbeEffect final : public ID2D1EffectImpl {
 public:
  static ProbeBehaviour& Next();
  static HRESULT CALLBACK Create(IUnknown** out);
  // Registers under clsid with inputs named Source, Second ... and a float property "Value"
  // with XML default 0.75 (and Min 0, Max 1) bound to SetValue/GetValue below.
  static HRESULT Register(ID2D1Factory1* factory, REFCLSID clsid, UINT32 inputs);
  // Register's two halves: the registration text, and registering a text.
  static std::wstring Xml(UINT32 inputs);
  static HRESULT RegisterXml(ID2D1Factory1* factory, REFCLSID clsid, PCWSTR xml);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE Initialize(ID2D1EffectContext* context, ID2D1TransformGraph* graph) override;
  HRESULT STDMETHODCALLTYPE PrepareForRender(D2D1_CHANGE_TYPE change) override;
  HRESULT STDMETHODCALLTYPE SetGraph(ID2D1TransformGraph*) override { return E_NOTIMPL; }

  static HRESULT CALLBACK SetValue(IUnknown* self, const BYTE* data, UINT32 size);
  static HRESULT CALLBACK GetValue(const IUnknown* self, BYTE* data, UINT32 size, UINT32* actual);

  ComPtr<ID2D1EffectContext> context;
  ComPtr<ID2D1TransformGraph> graph;

 private:
  ProbeBehaviour behaviour_;
  float value_;
  ULONG refs_ = 1;
};

// {b1a2c3d4-0000-4000-8000-0000000000NN}: CLSIDs for probe registrations in tests.
GUID ProbeClsid(int n);

}  // namespace d2dtest
