#include "platform/d2d/Effect.h"

#include "platform/d2d/EffectContext.h"
#include "platform/d2d/TransformGraph.h"

#include <cstring>

namespace d2d {
namespace {

std::vector<BYTE> Bytes(const void* p, size_t n) {
  const BYTE* b = static_cast<const BYTE*>(p);
  return std::vector<BYTE>(b, b + n);
}

std::vector<BYTE> StringBytes(const std::wstring& s) { return Bytes(s.c_str(), (s.size() + 1) * sizeof(wchar_t)); }

PropertyEntry ReadOnly(UINT32 index, const wchar_t* name, D2D1_PROPERTY_TYPE type, std::vector<BYTE> value) {
  PropertyEntry e;
  e.index = index;
  e.name = name;
  e.type = type;
  e.get = [value, type](BYTE* data, UINT32 size, UINT32* actual) { return CopyOut(value, type, data, size, actual); };
  return e;
}

}  // namespace

HRESULT Effect::Create(std::shared_ptr<const EffectRegistration> registration, ID2D1DeviceContext* deviceContext,
                       std::shared_ptr<DeviceState> state, ComPtr<Effect>& out) {
  ComPtr<IUnknown> unknown;
  HRESULT hr = registration->factory(unknown.GetAddressOf());
  if (FAILED(hr)) return hr;
  if (!unknown) return E_OUTOFMEMORY;
  ComPtr<ID2D1EffectImpl> impl;
  hr = unknown.As(&impl);
  if (FAILED(hr)) return hr;
  ComPtr<Effect> effect;
  effect = Adopt(new (std::nothrow) Effect());
  if (!effect) return E_OUTOFMEMORY;
  effect->registration_ = std::move(registration);
  effect->state_ = state;
  effect->deviceContext_ = deviceContext;
  effect->implUnknown_ = unknown;
  effect->impl_ = impl;
  effect->inputs_.resize(effect->registration_->description.inputs.size());
  effect->BuildProperties();
  effect->context_ = Adopt(new (std::nothrow) EffectContext(deviceContext, state));
  effect->graph_ = Adopt(new (std::nothrow) TransformGraph(UINT32(effect->inputs_.size()), state, effect.Get()));
  if (!effect->context_ || !effect->graph_) return E_OUTOFMEMORY;
  hr = impl->Initialize(effect->context_.Get(), effect->graph_.Get());
  if (state->recorder.Active())
    state->recorder.Log("Initialize " + state->recorder.Name("effect", static_cast<ID2D1Effect*>(effect.Get())), hr);
  if (FAILED(hr)) return hr;
  out = std::move(effect);
  return S_OK;
}

Effect::~Effect() = default;

ULONG STDMETHODCALLTYPE Effect::Release() {
  ULONG left = --refs_;
  if (left == 0) {
    // The implementation may hold its graph, and the graph holds the implementation's
    // transform nodes: break that cycle before the references go.
    if (graph_) graph_->Release_();
    delete this;
  }
  return left;
}

HRESULT STDMETHODCALLTYPE Effect::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (riid == IID_LayerEffect || riid == __uuidof(IUnknown) || riid == __uuidof(ID2D1Properties) ||
      riid == __uuidof(ID2D1Effect)) {
    *out = static_cast<ID2D1Effect*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE Effect::ImageFace::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (riid == IID_LayerEffect) {
    *out = static_cast<ID2D1Effect*>(owner_);
    owner_->AddRef();
    return S_OK;
  }
  if (riid == __uuidof(IUnknown) || riid == __uuidof(ID2D1Resource) || riid == __uuidof(ID2D1Image)) {
    *out = static_cast<ID2D1Image*>(this);
    owner_->AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

void STDMETHODCALLTYPE Effect::ImageFace::GetFactory(ID2D1Factory** factory) const {
  if (!factory) return;
  *factory = nullptr;
  owner_->deviceContext_->GetFactory(factory);
}

std::string Effect::Name() const {
  return state_->recorder.Name("effect", static_cast<const ID2D1Effect*>(this));
}

void Effect::MarkChanged(D2D1_CHANGE_TYPE change) {
  changed_ = true;
  if (change > change_) change_ = change;
}

void Effect::BuildProperties() {
  const EffectDescription& d = registration_->description;
  unbound_.resize(d.properties.size());
  for (UINT32 i = 0; i < d.properties.size(); ++i) {
    const PropertyDescription& p = d.properties[i];
    const PropertyBinding& binding = registration_->bindings[i];
    PropertyEntry e;
    e.index = i;
    e.name = p.name;
    e.type = p.type;
    if (binding.set || binding.get) {
      if (binding.set)
        e.set = [this, set = binding.set](const BYTE* data, UINT32 size) { return set(implUnknown_.Get(), data, size); };
      if (binding.get)
        e.get = [this, get = binding.get](BYTE* data, UINT32 size, UINT32* actual) {
          return get(implUnknown_.Get(), data, size, actual);
        };
    } else {
      // A property without binding keeps its value here, starting from the description's default.
      if (const PropertyDescription* def = p.Child(L"Default")) unbound_[i] = def->value;
      else unbound_[i].assign(FixedPropertySize(p.type), 0);
      D2D1_PROPERTY_TYPE type = p.type;
      e.set = [this, i, type](const BYTE* data, UINT32 size) -> HRESULT {
        UINT32 fixed = FixedPropertySize(type);
        if (!data || (fixed && size != fixed)) return E_INVALIDARG;
        unbound_[i].assign(data, data + size);
        return S_OK;
      };
      e.get = [this, i, type](BYTE* data, UINT32 size, UINT32* actual) {
        return CopyOut(unbound_[i], type, data, size, actual);
      };
    }
    bool readOnly = !e.set;
    PropertyDescription copy = p;
    e.sub = [copy, i, readOnly](ID2D1Properties** sub) { return CreateSubProperties(copy, i, readOnly, sub); };
    table_.Add(std::move(e));
  }
  table_.Add(ReadOnly(D2D1_PROPERTY_CLSID, L"CLSID", D2D1_PROPERTY_TYPE_CLSID,
                      Bytes(&registration_->clsid, sizeof(CLSID))));
  table_.Add(ReadOnly(D2D1_PROPERTY_DISPLAYNAME, L"DisplayName", D2D1_PROPERTY_TYPE_STRING, StringBytes(d.displayName)));
  table_.Add(ReadOnly(D2D1_PROPERTY_AUTHOR, L"Author", D2D1_PROPERTY_TYPE_STRING, StringBytes(d.author)));
  table_.Add(ReadOnly(D2D1_PROPERTY_CATEGORY, L"Category", D2D1_PROPERTY_TYPE_STRING, StringBytes(d.category)));
  table_.Add(ReadOnly(D2D1_PROPERTY_DESCRIPTION, L"Description", D2D1_PROPERTY_TYPE_STRING, StringBytes(d.description)));
  {
    PropertyEntry inputs;
    inputs.index = D2D1_PROPERTY_INPUTS;
    inputs.name = L"Inputs";
    inputs.type = D2D1_PROPERTY_TYPE_ARRAY;
    inputs.get = [this](BYTE* data, UINT32 size, UINT32* actual) {
      UINT32 count = UINT32(inputs_.size());
      return CopyOut(Bytes(&count, 4), D2D1_PROPERTY_TYPE_ARRAY, data, size, actual);
    };
    std::vector<std::wstring> names = d.inputs;
    inputs.sub = [this, names](ID2D1Properties** sub) -> HRESULT {
      ComPtr<PropertyList> list;
      list = Adopt(new (std::nothrow) PropertyList());
      if (!list) return E_OUTOFMEMORY;
      for (UINT32 k = 0; k < inputs_.size(); ++k) {
        std::wstring name = k < names.size() ? names[k] : (names.empty() ? L"Source" : names.back()) + std::to_wstring(k);
        list->table.Add(ReadOnly(k, name.c_str(), D2D1_PROPERTY_TYPE_STRING, StringBytes(name)));
      }
      *sub = list.Detach();
      return S_OK;
    };
    table_.Add(std::move(inputs));
  }
  {
    PropertyEntry cached;
    cached.index = D2D1_PROPERTY_CACHED;
    cached.name = L"Cached";
    cached.type = D2D1_PROPERTY_TYPE_BOOL;
    cached.set = [this](const BYTE* data, UINT32 size) -> HRESULT {
      if (!data || size != sizeof(BOOL)) return E_INVALIDARG;
      std::memcpy(&cached_, data, sizeof(BOOL));
      return S_OK;
    };
    cached.get = [this](BYTE* data, UINT32 size, UINT32* actual) {
      return CopyOut(Bytes(&cached_, sizeof(BOOL)), D2D1_PROPERTY_TYPE_BOOL, data, size, actual);
    };
    table_.Add(std::move(cached));
  }
  {
    PropertyEntry precision;
    precision.index = D2D1_PROPERTY_PRECISION;
    precision.name = L"Precision";
    precision.type = D2D1_PROPERTY_TYPE_ENUM;
    precision.set = [this](const BYTE* data, UINT32 size) -> HRESULT {
      UINT32 v;
      if (!data || size != 4) return E_INVALIDARG;
      std::memcpy(&v, data, 4);
      if (v > D2D1_BUFFER_PRECISION_32BPC_FLOAT) return E_INVALIDARG;
      precision_ = D2D1_BUFFER_PRECISION(v);
      return S_OK;
    };
    precision.get = [this](BYTE* data, UINT32 size, UINT32* actual) {
      UINT32 v = precision_;
      return CopyOut(Bytes(&v, 4), D2D1_PROPERTY_TYPE_ENUM, data, size, actual);
    };
    table_.Add(std::move(precision));
  }
  UINT32 minInputs = d.minInputs, maxInputs = d.maxInputs;
  table_.Add(ReadOnly(D2D1_PROPERTY_MIN_INPUTS, L"MinInputs", D2D1_PROPERTY_TYPE_UINT32, Bytes(&minInputs, 4)));
  table_.Add(ReadOnly(D2D1_PROPERTY_MAX_INPUTS, L"MaxInputs", D2D1_PROPERTY_TYPE_UINT32, Bytes(&maxInputs, 4)));
}

HRESULT STDMETHODCALLTYPE Effect::SetValue(UINT32 index, D2D1_PROPERTY_TYPE type, const BYTE* data, UINT32 dataSize) {
  return ComGuard([&]() -> HRESULT {
    HRESULT hr = table_.SetValue(index, type, data, dataSize);
    if (SUCCEEDED(hr)) MarkChanged(D2D1_CHANGE_TYPE_PROPERTIES);
    if (state_->recorder.Active())
      state_->recorder.Log("SetValue " + Name() + " " + std::to_string(index) + " " + Recorder::Hex(data, data ? dataSize : 0),
                           hr);
    return hr;
  });
}

HRESULT STDMETHODCALLTYPE Effect::SetValueByName(PCWSTR name, D2D1_PROPERTY_TYPE type, const BYTE* data,
                                                 UINT32 dataSize) {
  return SetValue(table_.GetPropertyIndex(name), type, data, dataSize);
}

void STDMETHODCALLTYPE Effect::SetInput(UINT32 index, ID2D1Image* input, BOOL) {
  // Only the recording can fail; the input is set whatever becomes of it.
  if (state_->recorder.Active())
    (void)ComGuard([&] {
      ComPtr<Effect> source = LayerCast<Effect>(input);
      std::string name = source ? state_->recorder.Name("effect", static_cast<ID2D1Effect*>(source.Get()))
                                : state_->recorder.Name("image", input);
      state_->recorder.Log("SetInput " + Name() + " " + std::to_string(index) + " " + name,
                           index < inputs_.size() ? S_OK : E_INVALIDARG);
    });
  if (index >= inputs_.size()) return;
  if (inputs_[index].Get() == input) return;
  inputs_[index] = input;
  MarkChanged(D2D1_CHANGE_TYPE_NONE);
}

HRESULT STDMETHODCALLTYPE Effect::SetInputCount(UINT32 inputCount) {
  return ComGuard([&]() -> HRESULT {
    const EffectDescription& d = registration_->description;
    if (inputCount < d.minInputs || inputCount > d.maxInputs) return E_INVALIDARG;
    if (inputCount == inputs_.size()) return S_OK;
    // The implementation is handed its graph with the new count to rebuild it; when it cannot,
    // the count stays as it was.
    std::vector<ComPtr<ID2D1Image>> inputs = inputs_;
    inputs.resize(inputCount);
    const UINT32 before = UINT32(inputs_.size());
    graph_->SetInputCount(inputCount);
    // The implementation's own code may throw as well: the count is put back all the same.
    HRESULT hr = ComGuard([&] { return impl_->SetGraph(graph_.Get()); });
    if (FAILED(hr)) {
      graph_->SetInputCount(before);
      return hr;
    }
    inputs_.swap(inputs);
    MarkChanged(D2D1_CHANGE_TYPE_GRAPH);
    return S_OK;
  });
}

void STDMETHODCALLTYPE Effect::GetInput(UINT32 index, ID2D1Image** input) const {
  if (!input) return;
  *input = index < inputs_.size() ? inputs_[index].Get() : nullptr;
  if (*input) (*input)->AddRef();
}

void STDMETHODCALLTYPE Effect::GetOutput(ID2D1Image** outputImage) const {
  if (!outputImage) return;
  *outputImage = const_cast<ImageFace*>(&image_);
  (*outputImage)->AddRef();
}

HRESULT Effect::Prepare() {
  if (prepared_ && !changed_) return S_OK;
  D2D1_CHANGE_TYPE change = prepared_ ? change_ : D2D1_CHANGE_TYPE_NONE;
  prepared_ = true;
  changed_ = false;
  change_ = D2D1_CHANGE_TYPE_NONE;
  HRESULT hr = impl_->PrepareForRender(change);
  if (state_->recorder.Active()) state_->recorder.Log("PrepareForRender " + Name() + " " + std::to_string(change), hr);
  return hr;
}

D2D1_BUFFER_PRECISION Effect::Precision() const {
  return precision_ != D2D1_BUFFER_PRECISION_UNKNOWN ? precision_ : state_->bufferPrecision;
}

}  // namespace d2d
