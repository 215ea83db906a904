#include "LayerFixture.h"

#include "platform/d2d/KernelRegistry.h"

#include <d3d11.h>
#include <dxgi.h>

#include <cstring>

namespace d2dtest {

const GUID kCopyShader = {0xc0de0001, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x01}};
const GUID kSumShader = {0xc0de0001, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x02}};
const GUID kConstantShader = {0xc0de0001, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x03}};
const GUID kBoundsShader = {0xc0de0001, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x04}};
const GUID kComputeShader = {0xc0de0001, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x05}};
const GUID kProbeShader = {0xc0de0001, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x06}};

std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}

std::string RectText(const D2D1_RECT_L& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

namespace {

void Write(const d2d::KernelCall& call, LONG x, LONG y, float r, float g, float b, float a) {
  float* o = call.output->At(x, y);
  o[0] = r, o[1] = g, o[2] = b, o[3] = a;
}

HRESULT CopyKernel(const d2d::KernelCall& call) {
  Calls().push_back("kernel.copy " + RectText(call.outputRect));
  for (LONG y = call.outputRect.top; y < call.outputRect.bottom; ++y)
    for (LONG x = call.outputRect.left; x < call.outputRect.right; ++x) {
      d2d::Pixel p = call.inputs.empty() ? d2d::Pixel{} : call.inputs[0].Get(x, y);
      Write(call, x, y, p.r, p.g, p.b, p.a);
    }
  return S_OK;
}

HRESULT SumKernel(const d2d::KernelCall& call) {
  Calls().push_back("kernel.sum " + RectText(call.outputRect));
  for (LONG y = call.outputRect.top; y < call.outputRect.bottom; ++y)
    for (LONG x = call.outputRect.left; x < call.outputRect.right; ++x) {
      d2d::Pixel a = call.inputs[0].Get(x, y), b = call.inputs[1].Get(x, y);
      Write(call, x, y, a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a);
    }
  return S_OK;
}

HRESULT ConstantKernel(const d2d::KernelCall& call) {
  float c[4];
  if (!call.constants.Read(c)) return E_INVALIDARG;
  Calls().push_back("kernel.constant " + RectText(call.outputRect));
  for (LONG y = call.outputRect.top; y < call.outputRect.bottom; ++y)
    for (LONG x = call.outputRect.left; x < call.outputRect.right; ++x) Write(call, x, y, c[0], c[1], c[2], c[3]);
  return S_OK;
}

HRESULT BoundsKernel(const d2d::KernelCall& call) {
  const D2D1_RECT_L b = call.inputs[0].bounds;
  Calls().push_back("kernel.bounds " + RectText(call.outputRect) + " input " + RectText(b) + " surface " +
                    RectText(call.inputs[0].surface->rect));
  for (LONG y = call.outputRect.top; y < call.outputRect.bottom; ++y)
    for (LONG x = call.outputRect.left; x < call.outputRect.right; ++x)
      Write(call, x, y, float(b.left), float(b.top), float(b.right), float(b.bottom));
  return S_OK;
}

HRESULT ComputeKernel(const d2d::KernelCall& call) {
  Calls().push_back("kernel.compute " + RectText(call.outputRect) + " groups " + std::to_string(call.groups[0]) + "x" +
                    std::to_string(call.groups[1]) + "x" + std::to_string(call.groups[2]) + " origin " +
                    std::to_string(call.origin.x) + "," + std::to_string(call.origin.y));
  for (LONG y = call.outputRect.top; y < call.outputRect.bottom; ++y)
    for (LONG x = call.outputRect.left; x < call.outputRect.right; ++x) {
      d2d::Pixel p = call.inputs[0].Get(x, y);
      Write(call, x, y, p.r, p.g, p.b, p.a);
    }
  return S_OK;
}

const d2d::KernelRegistrar g_copy(kCopyShader, d2d::KernelKind::Pixel, &CopyKernel);
const d2d::KernelRegistrar g_probe(kProbeShader, d2d::KernelKind::Pixel, &CopyKernel);
const d2d::KernelRegistrar g_sum(kSumShader, d2d::KernelKind::Pixel, &SumKernel);
const d2d::KernelRegistrar g_constant(kConstantShader, d2d::KernelKind::Pixel, &ConstantKernel);
const d2d::KernelRegistrar g_bounds(kBoundsShader, d2d::KernelKind::Pixel, &BoundsKernel);
const d2d::KernelRegistrar g_compute(kComputeShader, d2d::KernelKind::Compute, &ComputeKernel);

ComPtr<IDXGIDevice> SharedDxgiDevice(std::string& error) {
  static ComPtr<IDXGIDevice> device;
  if (device) return device;
  const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0};
  ComPtr<ID3D11Device> d3d;
  HRESULT hr = E_FAIL;
  for (D3D_DRIVER_TYPE type : {D3D_DRIVER_TYPE_WARP, D3D_DRIVER_TYPE_HARDWARE}) {
    hr = D3D11CreateDevice(nullptr, type, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, levels, 1, D3D11_SDK_VERSION,
                           d3d.ReleaseAndGetAddressOf(), nullptr, nullptr);
    if (SUCCEEDED(hr)) break;
  }
  if (FAILED(hr)) {
    error = "D3D11CreateDevice failed " + std::to_string(hr);
    return nullptr;
  }
  if (FAILED(d3d.As(&device))) error = "no IDXGIDevice";
  return device;
}

}  // namespace

bool MakeLayer(Layer& layer, std::string& error) {
  HRESULT hr = d2d::CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory1), nullptr,
                                  reinterpret_cast<void**>(layer.factory.GetAddressOf()));
  if (FAILED(hr)) {
    error = "CreateFactory failed";
    return false;
  }
  ComPtr<IDXGIDevice> dxgi = SharedDxgiDevice(error);
  if (!dxgi) return false;
  if (FAILED(layer.factory->CreateDevice(dxgi.Get(), layer.device.GetAddressOf()))) {
    error = "CreateDevice failed";
    return false;
  }
  if (FAILED(layer.device->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, layer.dc.GetAddressOf()))) {
    error = "CreateDeviceContext failed";
    return false;
  }
  Calls().clear();
  return true;
}

ComPtr<ID2D1Bitmap1> MakeBitmap(ID2D1DeviceContext* dc, UINT32 width, UINT32 height, DXGI_FORMAT format,
                                D2D1_BITMAP_OPTIONS options, const void* data, UINT32 pitch, D2D1_ALPHA_MODE alpha) {
  D2D1_BITMAP_PROPERTIES1 p{{format, alpha}, 96.0f, 96.0f, options, nullptr};
  ComPtr<ID2D1Bitmap1> bitmap;
  if (FAILED(dc->CreateBitmap(D2D1_SIZE_U{width, height}, data, pitch, &p, bitmap.GetAddressOf()))) return nullptr;
  return bitmap;
}

std::vector<BYTE> ReadBack(ID2D1DeviceContext* dc, ID2D1Bitmap1* bitmap) {
  D2D1_SIZE_U size;
  bitmap->GetPixelSize(&size);
  D2D1_PIXEL_FORMAT format;
  bitmap->GetPixelFormat(&format);
  ComPtr<ID2D1Bitmap1> copy =
      MakeBitmap(dc, size.width, size.height, format.format,
                 D2D1_BITMAP_OPTIONS(D2D1_BITMAP_OPTIONS_CPU_READ | D2D1_BITMAP_OPTIONS_CANNOT_DRAW), nullptr, 0,
                 format.alphaMode);
  std::vector<BYTE> bytes;
  if (!copy || FAILED(copy->CopyFromBitmap(nullptr, bitmap, nullptr))) return bytes;
  D2D1_MAPPED_RECT mapped;
  if (FAILED(copy->Map(D2D1_MAP_OPTIONS_READ, &mapped))) return bytes;
  UINT32 bpp = format.format == DXGI_FORMAT_B8G8R8A8_UNORM || format.format == DXGI_FORMAT_R8G8B8A8_UNORM ? 4
               : format.format == DXGI_FORMAT_R16G16B16A16_UNORM ? 8
               : format.format == DXGI_FORMAT_A8_UNORM           ? 1
                                                                 : 16;
  for (UINT32 y = 0; y < size.height; ++y)
    bytes.insert(bytes.end(), mapped.bits + size_t(y) * mapped.pitch,
                 mapped.bits + size_t(y) * mapped.pitch + size_t(size.width) * bpp);
  copy->Unmap();
  return bytes;
}

std::vector<float> ReadFloats(ID2D1DeviceContext* dc, ID2D1Bitmap1* bitmap) {
  std::vector<BYTE> bytes = ReadBack(dc, bitmap);
  std::vector<float> values(bytes.size() / 4);
  std::memcpy(values.data(), bytes.data(), values.size() * 4);
  return values;
}

ProbeTransform::ProbeTransform(std::string name, UINT32 inputs, GUID shader, LONG margin)
    : name_(std::move(name)), inputs_(inputs), shader_(shader), margin_(margin) {}

HRESULT STDMETHODCALLTYPE ProbeTransform::QueryInterface(REFIID riid, void** out) {
  if (riid == __uuidof(IUnknown) || riid == __uuidof(ID2D1TransformNode) || riid == __uuidof(ID2D1Transform) ||
      riid == __uuidof(ID2D1DrawTransform)) {
    *out = static_cast<ID2D1DrawTransform*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE ProbeTransform::Release() {
  ULONG left = --refs_;
  if (!left) delete this;
  return left;
}

HRESULT STDMETHODCALLTYPE ProbeTransform::MapOutputRectToInputRects(const D2D1_RECT_L* out, D2D1_RECT_L* in,
                                                                    UINT32 count) const {
  if (count != inputs_) return E_INVALIDARG;
  lastRequest = *out;
  D2D1_RECT_L r{out->left - margin_, out->top - margin_, out->right + margin_, out->bottom + margin_};
  for (UINT32 i = 0; i < count; ++i) in[i] = r;
  Calls().push_back(name_ + ".MapOutputRectToInputRects " + RectText(*out));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ProbeTransform::MapInputRectsToOutputRect(const D2D1_RECT_L* in, const D2D1_RECT_L*,
                                                                    UINT32 count, D2D1_RECT_L* out,
                                                                    D2D1_RECT_L* outOpaque) {
  if (count != inputs_) return E_INVALIDARG;
  *out = count ? in[0] : D2D1_RECT_L{0, 0, 0, 0};
  for (UINT32 i = 1; i < count; ++i) {
    if (in[i].right <= in[i].left) continue;
    if (out->right <= out->left) {
      *out = in[i];
      continue;
    }
    out->left = std::min(out->left, in[i].left), out->top = std::min(out->top, in[i].top);
    out->right = std::max(out->right, in[i].right), out->bottom = std::max(out->bottom, in[i].bottom);
  }
  *outOpaque = D2D1_RECT_L{0, 0, 0, 0};
  Calls().push_back(name_ + ".MapInputRectsToOutputRect " + (count ? RectText(in[0]) : std::string("-")));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ProbeTransform::MapInvalidRect(UINT32, D2D1_RECT_L rect, D2D1_RECT_L* out) const {
  *out = rect;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ProbeTransform::SetDrawInfo(ID2D1DrawInfo* drawInfo) {
  Calls().push_back(name_ + ".SetDrawInfo");
  info = drawInfo;
  HRESULT hr = S_OK;
  if (constantsBeforeShader && !constants.empty())
    hr = drawInfo->SetPixelShaderConstantBuffer(constants.data(), UINT32(constants.size()));
  if (SUCCEEDED(hr)) hr = drawInfo->SetPixelShader(shader_, D2D1_PIXEL_OPTIONS_NONE);
  if (SUCCEEDED(hr) && !constantsBeforeShader && !constants.empty())
    hr = drawInfo->SetPixelShaderConstantBuffer(constants.data(), UINT32(constants.size()));
  if (SUCCEEDED(hr) && outputPrecision != D2D1_BUFFER_PRECISION_UNKNOWN)
    hr = drawInfo->SetOutputBuffer(outputPrecision, D2D1_CHANNEL_DEPTH_DEFAULT);
  return hr;
}

HRESULT STDMETHODCALLTYPE ProbeCompute::QueryInterface(REFIID riid, void** out) {
  if (riid == __uuidof(IUnknown) || riid == __uuidof(ID2D1TransformNode) || riid == __uuidof(ID2D1Transform) ||
      riid == __uuidof(ID2D1ComputeTransform)) {
    *out = static_cast<ID2D1ComputeTransform*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE ProbeCompute::Release() {
  ULONG left = --refs_;
  if (!left) delete this;
  return left;
}

HRESULT STDMETHODCALLTYPE ProbeCompute::MapOutputRectToInputRects(const D2D1_RECT_L* out, D2D1_RECT_L* in,
                                                                  UINT32 count) const {
  if (count != 1) return E_INVALIDARG;
  Calls().push_back("compute.MapOutputRectToInputRects " + RectText(*out));
  in[0] = *out;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ProbeCompute::MapInputRectsToOutputRect(const D2D1_RECT_L* in, const D2D1_RECT_L*,
                                                                  UINT32 count, D2D1_RECT_L* out,
                                                                  D2D1_RECT_L* outOpaque) {
  if (count != 1) return E_INVALIDARG;
  *out = in[0];
  *outOpaque = D2D1_RECT_L{0, 0, 0, 0};
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ProbeCompute::MapInvalidRect(UINT32, D2D1_RECT_L rect, D2D1_RECT_L* out) const {
  *out = rect;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ProbeCompute::SetComputeInfo(ID2D1ComputeInfo* info) {
  Calls().push_back("compute.SetComputeInfo");
  return info->SetComputeShader(kComputeShader);
}

HRESULT STDMETHODCALLTYPE ProbeCompute::CalculateThreadgroups(const D2D1_RECT_L* rect, UINT32* x, UINT32* y, UINT32* z) {
  *x = UINT32((rect->right - rect->left + 31) / 32);
  *y = UINT32((rect->bottom - rect->top + 31) / 32);
  *z = 1;
  Calls().push_back("compute.CalculateThreadgroups " + RectText(*rect));
  return S_OK;
}

ProbeBehaviour& ProbeEffect::Next() {
  static ProbeBehaviour next;
  return next;
}

HRESULT CALLBACK ProbeEffect::Create(IUnknown** out) {
  ProbeEffect* e = new ProbeEffect();
  e->behaviour_ = Next();
  e->value_ = e->behaviour_.value;
  *out = static_cast<ID2D1EffectImpl*>(e);
  return S_OK;
}

std::wstring ProbeEffect::Xml(UINT32 inputs) {
  std::wstring xml =
      L"<?xml version='1.0'?><Effect>"
      L"<Property name='DisplayName' type='string' value='Probe'/>"
      L"<Property name='Author' type='string' value='Tests'/>"
      L"<Property name='Category' type='string' value='Test'/>"
      L"<Property name='Description' type='string' value='Logs what the layer asks of it'/>"
      L"<Inputs>";
  for (UINT32 i = 0; i < inputs; ++i) xml += L"<Input name='Input" + std::to_wstring(i) + L"'/>";
  xml +=
      L"</Inputs>"
      L"<Property name='Value' type='float'>"
      L"<Property name='DisplayName' type='string' value='Value'/>"
      L"<Property name='Min' type='float' value='0.0'/>"
      L"<Property name='Max' type='float' value='1.0'/>"
      L"<Property name='Default' type='float' value='0.75'/>"
      L"</Property></Effect>";
  return xml;
}

HRESULT ProbeEffect::Register(ID2D1Factory1* factory, REFCLSID clsid, UINT32 inputs) {
  return RegisterXml(factory, clsid, Xml(inputs).c_str());
}

HRESULT ProbeEffect::RegisterXml(ID2D1Factory1* factory, REFCLSID clsid, PCWSTR xml) {
  const D2D1_PROPERTY_BINDING bindings[] = {{L"Value", &ProbeEffect::SetValue, &ProbeEffect::GetValue}};
  return factory->RegisterEffectFromString(clsid, xml, bindings, 1, &ProbeEffect::Create);
}

HRESULT STDMETHODCALLTYPE ProbeEffect::QueryInterface(REFIID riid, void** out) {
  if (riid == __uuidof(IUnknown) || riid == __uuidof(ID2D1EffectImpl)) {
    *out = static_cast<ID2D1EffectImpl*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE ProbeEffect::Release() {
  ULONG left = --refs_;
  if (!left) delete this;
  return left;
}

HRESULT STDMETHODCALLTYPE ProbeEffect::Initialize(ID2D1EffectContext* ctx, ID2D1TransformGraph* g) {
  Calls().push_back(behaviour_.name + ".Initialize");
  context = ctx;
  graph = g;
  HRESULT hr = behaviour_.initialize ? behaviour_.initialize(ctx, g) : S_OK;
  Calls().push_back(behaviour_.name + ".Initialize done");
  return hr;
}

HRESULT STDMETHODCALLTYPE ProbeEffect::PrepareForRender(D2D1_CHANGE_TYPE change) {
  Calls().push_back(behaviour_.name + ".PrepareForRender " + std::to_string(change));
  return behaviour_.prepare ? behaviour_.prepare(change) : S_OK;
}

HRESULT CALLBACK ProbeEffect::SetValue(IUnknown* self, const BYTE* data, UINT32 size) {
  if (!data || size != sizeof(float)) return E_INVALIDARG;
  std::memcpy(&static_cast<ProbeEffect*>(static_cast<ID2D1EffectImpl*>(self))->value_, data, sizeof(float));
  return S_OK;
}

HRESULT CALLBACK ProbeEffect::GetValue(const IUnknown* self, BYTE* data, UINT32 size, UINT32* actual) {
  if (actual) *actual = sizeof(float);
  if (!data || size == 0) return S_OK;
  if (size < sizeof(float)) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(data, &static_cast<const ProbeEffect*>(static_cast<const ID2D1EffectImpl*>(self))->value_, sizeof(float));
  return S_OK;
}

GUID ProbeClsid(int n) {
  return GUID{0xb1a2c3d4, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, BYTE(n)}};
}

}  // namespace d2dtest
