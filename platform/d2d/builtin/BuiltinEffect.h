// The shape shared by the single-pass built-in effects: one object that is both the effect
// implementation and its own draw transform, with a CPU kernel under a private shader GUID.
// Derived supplies kShader, kInputs, MakeConstants() (a constant record, or a std::vector<BYTE>
// of constants whose size varies), and the two rectangle mappings. It may also hide
// InputCount() (an effect whose input count varies), Check() (a failure PrepareForRender reports
// for settings the kernel does not honour, so that the draw fails with it) and SetGraph.
#pragma once

#include "platform/d2d/ComBase.h"
#include "platform/d2d/KernelRegistry.h"
#include "platform/d2d/RowLoops.h"
#include "platform/d2d/Surface.h"

#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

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

// An unsigned integer bounded to [lo, hi].
inline HRESULT StoreBounded(UINT32& field, const BYTE* data, UINT32 size, UINT32 lo, UINT32 hi) {
  UINT32 v;
  HRESULT hr = StoreProperty(v, data, size);
  if (FAILED(hr)) return hr;
  field = v < lo ? lo : (v > hi ? hi : v);
  return S_OK;
}

// A vector of floats, each bounded to [lo, hi]; NaN is refused (E_INVALIDARG, field unchanged).
template <size_t N>
HRESULT StoreBounded(float (&field)[N], const BYTE* data, UINT32 size, float lo, float hi) {
  float v[N];
  HRESULT hr = StoreProperty(v, data, size);
  if (FAILED(hr)) return hr;
  for (float& f : v) {
    if (std::isnan(f)) return E_INVALIDARG;
    f = f < lo ? lo : (f > hi ? hi : f);
  }
  std::memcpy(field, v, sizeof v);
  return S_OK;
}

// A FLOAT[] property (a blob of whole floats, at least minCount of them), each value bounded to
// [lo, hi]; E_INVALIDARG (field unchanged) for another size or a NaN, E_OUTOFMEMORY when it cannot
// be held.
inline HRESULT StoreFloatArray(std::vector<float>& field, const BYTE* data, UINT32 size, size_t minCount, float lo,
                               float hi) {
  if (!data || size % sizeof(float) != 0 || size / sizeof(float) < minCount) return E_INVALIDARG;
  std::vector<float> v;
  try {
    v.resize(size / sizeof(float));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  std::memcpy(v.data(), data, size);
  for (float& f : v) {
    if (std::isnan(f)) return E_INVALIDARG;
    f = f < lo ? lo : (f > hi ? hi : f);
  }
  field.swap(v);
  return S_OK;
}

// Reads a FLOAT[] property back: a null buffer or zero size asks for the size; a larger buffer is
// accepted, a shorter one is 0x8007007A.
inline HRESULT LoadFloatArray(const std::vector<float>& field, BYTE* data, UINT32 size, UINT32* actual) {
  const UINT32 bytes = UINT32(field.size() * sizeof(float));
  if (actual) *actual = bytes;
  if (!data || size == 0) return S_OK;
  if (size < bytes) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(data, field.data(), bytes);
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
    Derived* d = nullptr;
    try {
      d = new Derived();
    } catch (...) {
      d = nullptr;
    }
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
    Derived* self = static_cast<Derived*>(this);
    HRESULT hr = self->Check();
    if (FAILED(hr)) return hr;
    if constexpr (std::is_same_v<decltype(self->MakeConstants()), std::vector<BYTE>>) {
      std::vector<BYTE> constants;
      try {
        constants = self->MakeConstants();
      } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
      }
      return info_->SetPixelShaderConstantBuffer(constants.data(), UINT32(constants.size()));
    } else {
      auto constants = self->MakeConstants();
      return info_->SetPixelShaderConstantBuffer(reinterpret_cast<const BYTE*>(&constants), sizeof constants);
    }
  }
  HRESULT STDMETHODCALLTYPE SetGraph(ID2D1TransformGraph*) override { return E_NOTIMPL; }

  UINT32 STDMETHODCALLTYPE GetInputCount() const override {
    return static_cast<const Derived*>(this)->InputCount();
  }
  HRESULT STDMETHODCALLTYPE MapOutputRectToInputRects(const D2D1_RECT_L* outputRect, D2D1_RECT_L* inputRects,
                                                      UINT32 count) const override {
    if (count != GetInputCount() || !outputRect || !inputRects) return E_INVALIDARG;
    static_cast<const Derived*>(this)->OutputToInputs(*outputRect, inputRects);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MapInputRectsToOutputRect(const D2D1_RECT_L* inputRects, const D2D1_RECT_L*, UINT32 count,
                                                      D2D1_RECT_L* outputRect, D2D1_RECT_L* opaque) override {
    if (count != GetInputCount() || !inputRects || !outputRect) return E_INVALIDARG;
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
  // The defaults Derived may hide.
  UINT32 InputCount() const { return Derived::kInputs; }
  HRESULT Check() const { return S_OK; }

  ComPtr<ID2D1DrawInfo> info_;
  D2D1_RECT_L inputBounds_[2] = {};

 private:
  std::atomic<ULONG> refs_{1};
};

// Pixels [x, x + n) of row y of an input, 4 floats each: a pointer into the input's surface when
// it holds them all, else scratch (room for n pixels) filled with them, transparent where the
// surface (or the bitmap, KernelInput) holds none.
inline const float* InputRow(const KernelInput& in, LONG y, LONG x, LONG n, float* scratch) {
  const Surface* s = in.surface;
  if (s && y >= s->rect.top && y < s->rect.bottom && x >= s->rect.left && x + n <= s->rect.right) return s->At(x, y);
  if (!s && in.bitmap) {
    in.ReadBitmapRow(y, x, n, scratch);
    return scratch;
  }
  for (LONG i = 0; i < n; ++i) {
    const Pixel p = in.Get(x + i, y);
    scratch[4 * i] = p.r, scratch[4 * i + 1] = p.g, scratch[4 * i + 2] = p.b, scratch[4 * i + 3] = p.a;
  }
  return scratch;
}

// A kernel's working memory from its call's scratch (kept from tile to tile, so that a tile takes
// no fresh pages): a shared part, then a part of its own for each thread of the kernel's row loops.
template <class T>
class KernelRoom {
 public:
  // Room for shared values and perThread more on each thread; false when it cannot be had.
  bool Take(const KernelCall& call, size_t shared, size_t perThread) {
    threads_ = InsideParallelRegion() ? 1 : omp_get_max_threads();
    // Whole 64-byte lines a part, each part starting on one.
    const size_t line = 64 / sizeof(T);
    shared_ = (shared + line - 1) / line * line;
    each_ = (perThread + line - 1) / line * line;
    data_ = call.scratch.Get<T>(shared_ + each_ * size_t(threads_) + line);
    if (!data_) return false;
    // The scratch is 16-byte aligned: start on a line.
    const size_t skew = (64 - reinterpret_cast<uintptr_t>(data_) % 64) % 64 / sizeof(T);
    data_ += skew;
    return true;
  }
  T* Shared() const { return data_; }
  // The calling thread's part.
  T* Get() const { return data_ + shared_ + (threads_ > 1 ? size_t(omp_get_thread_num()) : 0) * each_; }

 private:
  T* data_ = nullptr;
  size_t shared_ = 0, each_ = 0;
  int threads_ = 1;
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

// Moves each finite edge of a rectangle outward by its amount (inward for a negative one); empty
// when nothing is left.
inline D2D1_RECT_L Grow(const D2D1_RECT_L& r, LONG left, LONG top, LONG right, LONG bottom) {
  if (IsEmpty(r)) return D2D1_RECT_L{0, 0, 0, 0};
  auto move = [](LONG v, long long d) -> LONG {
    if (v <= kInfiniteMin || v >= kInfiniteMax) return v;
    return LONG(std::max<long long>(kInfiniteMin, std::min<long long>(kInfiniteMax, (long long)v + d)));
  };
  D2D1_RECT_L g{move(r.left, -(long long)left), move(r.top, -(long long)top), move(r.right, right),
                move(r.bottom, bottom)};
  return IsEmpty(g) ? D2D1_RECT_L{0, 0, 0, 0} : g;
}

}  // namespace d2d
