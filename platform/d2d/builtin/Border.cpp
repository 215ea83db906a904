// Border (CLSID_D2D1Border): EdgeModeX (0, enum, clamp), EdgeModeY (1, enum, clamp); the edge
// modes clamp, wrap and mirror extend the input over the whole plane. The effect's graph is one
// border transform, whose modes follow the properties before each render.
#include "platform/d2d/builtin/BuiltinEffect.h"
#include "platform/d2d/builtin/Builtins.h"

#include "platform/d2d/EffectRegistry.h"

namespace d2d {
namespace {

class Border final : public ID2D1EffectImpl {
 public:
  static Border* From(IUnknown* o) { return static_cast<Border*>(static_cast<ID2D1EffectImpl*>(o)); }
  static const Border* From(const IUnknown* o) {
    return static_cast<const Border*>(static_cast<const ID2D1EffectImpl*>(o));
  }
  static HRESULT CALLBACK Create(IUnknown** effect) {
    if (!effect) return E_POINTER;
    Border* b = new (std::nothrow) Border();
    *effect = b ? static_cast<ID2D1EffectImpl*>(b) : nullptr;
    return b ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == __uuidof(IUnknown) || riid == __uuidof(ID2D1EffectImpl)) {
      *out = static_cast<ID2D1EffectImpl*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Initialize(ID2D1EffectContext* context, ID2D1TransformGraph* graph) override {
    HRESULT hr = context->CreateBorderTransform(D2D1_EXTEND_MODE(x_), D2D1_EXTEND_MODE(y_), border_.GetAddressOf());
    if (FAILED(hr)) return hr;
    return graph->SetSingleTransformNode(border_.Get());
  }
  HRESULT STDMETHODCALLTYPE PrepareForRender(D2D1_CHANGE_TYPE) override {
    border_->SetExtendModeX(D2D1_EXTEND_MODE(x_));
    border_->SetExtendModeY(D2D1_EXTEND_MODE(y_));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetGraph(ID2D1TransformGraph*) override { return E_NOTIMPL; }

  static HRESULT CALLBACK SetX(IUnknown* o, const BYTE* data, UINT32 size) {
    return StoreEnum(From(o)->x_, data, size, D2D1_BORDER_EDGE_MODE_MIRROR);
  }
  static HRESULT CALLBACK SetY(IUnknown* o, const BYTE* data, UINT32 size) {
    return StoreEnum(From(o)->y_, data, size, D2D1_BORDER_EDGE_MODE_MIRROR);
  }
  static HRESULT CALLBACK GetX(const IUnknown* o, BYTE* data, UINT32 size, UINT32* actual) {
    return LoadProperty(From(o)->x_, data, size, actual);
  }
  static HRESULT CALLBACK GetY(const IUnknown* o, BYTE* data, UINT32 size, UINT32* actual) {
    return LoadProperty(From(o)->y_, data, size, actual);
  }

 private:
  std::atomic<ULONG> refs_{1};
  ComPtr<ID2D1BorderTransform> border_;
  // The border edge modes have the extend modes' values.
  UINT32 x_ = D2D1_BORDER_EDGE_MODE_CLAMP, y_ = D2D1_BORDER_EDGE_MODE_CLAMP;
};

const wchar_t kBorderXml[] =
    L"<?xml version='1.0'?>"
    L"<Effect>"
    L"<Property name='DisplayName' type='string' value='Border'/>"
    L"<Property name='Author' type='string' value='Microsoft Corporation'/>"
    L"<Property name='Category' type='string' value='Transform'/>"
    L"<Property name='Description' type='string' value='Extends an image beyond its edges'/>"
    L"<Inputs><Input name='Source'/></Inputs>"
    L"<Property name='EdgeModeX' type='enum'>"
    L"  <Property name='DisplayName' type='string' value='Edge Mode X'/>"
    L"  <Property name='Default' type='enum' value='0'/>"
    L"  <Fields><Field name='Clamp' displayname='Clamp' index='0'/><Field name='Wrap' displayname='Wrap' index='1'/>"
    L"  <Field name='Mirror' displayname='Mirror' index='2'/></Fields>"
    L"</Property>"
    L"<Property name='EdgeModeY' type='enum'>"
    L"  <Property name='DisplayName' type='string' value='Edge Mode Y'/>"
    L"  <Property name='Default' type='enum' value='0'/>"
    L"  <Fields><Field name='Clamp' displayname='Clamp' index='0'/><Field name='Wrap' displayname='Wrap' index='1'/>"
    L"  <Field name='Mirror' displayname='Mirror' index='2'/></Fields>"
    L"</Property>"
    L"</Effect>";

}  // namespace

void RegisterBorderEffect(EffectRegistry& registry) {
  const D2D1_PROPERTY_BINDING bindings[] = {
      {L"EdgeModeX", &Border::SetX, &Border::GetX},
      {L"EdgeModeY", &Border::SetY, &Border::GetY},
  };
  registry.Register(CLSID_D2D1Border, kBorderXml, bindings, 2, &Border::Create, true);
}

}  // namespace d2d
