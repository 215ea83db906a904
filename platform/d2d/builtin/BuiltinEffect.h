// The shape shared by the single-pass built-in effects: one object that is both the effect
// implementation and its own draw transform, with a CPU kernel under a private shader GUID.
// Derived supplies kShader, kInputs, MakeConstants(), and the two rectangle mappings.
#pragma once

#include "platform/d2d/ComBase.h"
#include "platform/d2d/KernelRegistry.h"
#include "platform/d2d/Surface.h"

#include <cmath>
#include <cstring>

namespace d2d {

template <class V>
HRESULT StoreProperty(V& field, const BYTE* data, UINT32 size) {
  if (!data || size != sizeof(V)) return E_INVALIDARG;
  std::memcpy(&field, data, sizeof(V));
  return S_OK;
}

template <class V>
HRESULT LoadProperty(const V& field, BYTE* data, UINT32 size, UINT32* actual) {
  if (actual) *actual = sizeof(V);
  if (!data || size == 0) return S_OK;
  if (size < sizeof(V)) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  if (size != sizeof(V)) return E_INVALIDARG;
  std::memcpy(data, &field, sizeof(V));
  return S_OK;
}

// An enumeration value up to maximum; E_INVALIDARG (field unchanged) for a wrong size or value.
inline HRESULT StoreEnum(UINT32& field, const BYTE* data, UINT32 size, UINT32 maximum) {
  UINT32 v;
  HRESULT hr = StoreProperty(v, data, size);
  if (FAILED(hr)) return hr;
  if (v > maximum) return E_INVALIDARG;
  field = v;
  return S_OK;
}

// A float bounded to [lo, hi]; NaN is refused (E_INVALIDARG, field unchanged).
inline HRESULT StoreBounded(float& field, const BYTE* data, UINT32 size, float lo, float hi) {
  float v;
  HRESULT hr = StoreProperty(v, data, size);
  if (FAILED(hr)) return hr;
  if (std::isnan(v)) return E_INVALIDARG;
  field = v < lo ? lo : (v > hi ? hi : v);
  return S_OK;
}

// The bytes handed to LoadPixelShader for a built-in kernel (never executed).
inline const BYTE* BuiltinShaderTag(UINT32& size) {
  static const BYTE tag[] = "built-in kernel";
  size = sizeof tag;
  return tag;
}

template <class Derived>
class BuiltinEffect : public ID2D1EffectImpl, public ID2D1DrawTransform {
 public:
  static Derived* From(IUnknown* object) {
    return static_cast<Derived*>(static_cast<ID2D1EffectImpl*>(object));
  }
  static const Derived* From(const IUnknown* object) {
    return static_cast<const Derived*>(static_cast<const ID2D1EffectImpl*>(object));
  }
  static HRESULT CALLBACK Create(IUnknown** effect) {
    if (!effect) return E_POINTER;
    Derived* d = new (std::nothrow) Derived();
    *effect = d ? static_cast<ID2D1EffectImpl*>(d) : nullptr;
    return d ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == __uuidof(IUnknown) || riid == __uuidof(ID2D1EffectImpl)) {
      *out = static_cast<ID2D1EffectImpl*>(this);
    } else if (riid == __uuidof(ID2D1TransformNode) || riid == __uuidof(ID2D1Transform) ||
               riid == __uuidof(ID2D1DrawTransform)) {
      *out = static_cast<ID2D1DrawTransform*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }

  HRESULT STDMETHODCALLTYPE Initialize(ID2D1EffectContext* context, ID2D1TransformGraph* graph) override {
    UINT32 size;
    const BYTE* tag = BuiltinShaderTag(size);
    HRESULT hr = context->LoadPixelShader(Derived::kShader, tag, size);
    if (FAILED(hr)) return hr;
    return graph->SetSingleTransformNode(static_cast<ID2D1DrawTransform*>(this));
  }
  HRESULT STDMETHODCALLTYPE PrepareForRender(D2D1_CHANGE_TYPE) override {
    if (!info_) return E_FAIL;
    auto constants = static_cast<Derived*>(this)->MakeConstants();
    return info_->SetPixelShaderConstantBuffer(reinterpret_cast<const BYTE*>(&constants), sizeof constants);
  }
  HRESULT STDMETHODCALLTYPE SetGraph(ID2D1TransformGraph*) override { return E_NOTIMPL; }

  UINT32 STDMETHODCALLTYPE GetInputCount() const override { return Derived::kInputs; }
  HRESULT STDMETHODCALLTYPE MapOutputRectToInputRects(const D2D1_RECT_L* outputRect, D2D1_RECT_L* inputRects,
                                                      UINT32 count) const override {
    if (count != Derived::kInputs || !outputRect || !inputRects) return E_INVALIDARG;
    static_cast<const Derived*>(this)->OutputToInputs(*outputRect, inputRects);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MapInputRectsToOutputRect(const D2D1_RECT_L* inputRects, const D2D1_RECT_L*, UINT32 count,
                                                      D2D1_RECT_L* outputRect, D2D1_RECT_L* opaque) override {
    if (count != Derived::kInputs || !inputRects || !outputRect) return E_INVALIDARG;
    for (UINT32 i = 0; i < count && i < 2; ++i) inputBounds_[i] = inputRects[i];
    *outputRect = static_cast<Derived*>(this)->InputsToOutput(inputRects);
    if (opaque) *opaque = D2D1_RECT_L{0, 0, 0, 0};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MapInvalidRect(UINT32, D2D1_RECT_L, D2D1_RECT_L* invalid) const override {
    if (!invalid) return E_INVALIDARG;
    *invalid = InfiniteRect();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetDrawInfo(ID2D1DrawInfo* info) override {
    info_ = info;
    return info->SetPixelShader(Derived::kShader, D2D1_PIXEL_OPTIONS_NONE);
  }

 protected:
  BuiltinEffect() = default;
  ComPtr<ID2D1DrawInfo> info_;
  D2D1_RECT_L inputBounds_[2] = {};

 private:
  std::atomic<ULONG> refs_{1};
};

// Inflates a rectangle, keeping infinite edges infinite.
inline D2D1_RECT_L Inflate(const D2D1_RECT_L& r, LONG dx, LONG dy) {
  if (IsEmpty(r)) return r;
  auto grow = [](LONG v, LONG d, bool lower) -> LONG {
    if (v <= kInfiniteMin || v >= kInfiniteMax) return v;
    long long w = lower ? (long long)v - d : (long long)v + d;
    return LONG(std::max<long long>(kInfiniteMin, std::min<long long>(kInfiniteMax, w)));
  };
  return D2D1_RECT_L{grow(r.left, dx, true), grow(r.top, dy, true), grow(r.right, dx, false), grow(r.bottom, dy, false)};
}

}  // namespace d2d
