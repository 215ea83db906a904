// Reference counting and the private interface ids through which the layer recognises its own
// objects behind the public Direct2D interfaces (a bitmap handed back as ID2D1Image, an effect's
// image face, a resource texture handed to a draw info, a brush handed to a fill).
#pragma once

#include "platform/d2d/D2DCompat.h"

#include <wrl/client.h>

#include <atomic>

#include "platform/HResult.h"

namespace d2d {

using ::ComGuard;
using Microsoft::WRL::ComPtr;

// {6b1f3a20-5c0e-4a7d-9e1b-2d4c7a9e0b01} and neighbours: ids that only this layer answers.
inline constexpr GUID IID_LayerBitmap = {0x6b1f3a20, 0x5c0e, 0x4a7d, {0x9e, 0x1b, 0x2d, 0x4c, 0x7a, 0x9e, 0x0b, 0x01}};
inline constexpr GUID IID_LayerEffect = {0x6b1f3a20, 0x5c0e, 0x4a7d, {0x9e, 0x1b, 0x2d, 0x4c, 0x7a, 0x9e, 0x0b, 0x02}};
inline constexpr GUID IID_LayerDeviceContext = {0x6b1f3a20, 0x5c0e, 0x4a7d, {0x9e, 0x1b, 0x2d, 0x4c, 0x7a, 0x9e, 0x0b, 0x03}};
inline constexpr GUID IID_LayerResourceTexture = {0x6b1f3a20, 0x5c0e, 0x4a7d, {0x9e, 0x1b, 0x2d, 0x4c, 0x7a, 0x9e, 0x0b, 0x04}};
inline constexpr GUID IID_LayerEffectNode = {0x6b1f3a20, 0x5c0e, 0x4a7d, {0x9e, 0x1b, 0x2d, 0x4c, 0x7a, 0x9e, 0x0b, 0x05}};
inline constexpr GUID IID_LayerBorderTransform = {0x6b1f3a20, 0x5c0e, 0x4a7d, {0x9e, 0x1b, 0x2d, 0x4c, 0x7a, 0x9e, 0x0b, 0x06}};
inline constexpr GUID IID_LayerDevice = {0x6b1f3a20, 0x5c0e, 0x4a7d, {0x9e, 0x1b, 0x2d, 0x4c, 0x7a, 0x9e, 0x0b, 0x07}};
inline constexpr GUID IID_LayerFactory = {0x6b1f3a20, 0x5c0e, 0x4a7d, {0x9e, 0x1b, 0x2d, 0x4c, 0x7a, 0x9e, 0x0b, 0x08}};
inline constexpr GUID IID_LayerRenderInfo = {0x6b1f3a20, 0x5c0e, 0x4a7d, {0x9e, 0x1b, 0x2d, 0x4c, 0x7a, 0x9e, 0x0b, 0x09}};
inline constexpr GUID IID_LayerSolidColorBrush = {0x6b1f3a20, 0x5c0e, 0x4a7d, {0x9e, 0x1b, 0x2d, 0x4c, 0x7a, 0x9e, 0x0b, 0x0a}};
inline constexpr GUID IID_LayerImageBrush = {0x6b1f3a20, 0x5c0e, 0x4a7d, {0x9e, 0x1b, 0x2d, 0x4c, 0x7a, 0x9e, 0x0b, 0x0b}};

// The layer object of type T behind a public interface pointer, or null when the object is not
// one of ours. T names its private id as T::LayerIid().
template <class T>
ComPtr<T> LayerCast(IUnknown* object) {
  ComPtr<T> result;
  if (object) object->QueryInterface(T::LayerIid(), reinterpret_cast<void**>(result.GetAddressOf()));
  return result;
}

// Takes over the one reference a new object starts with. MinGW's ComPtr::Attach adds a reference
// of its own, so new objects are never attached.
template <class T>
ComPtr<T> Adopt(T* object) {
  ComPtr<T> result;
  *result.ReleaseAndGetAddressOf() = object;
  return result;
}

template <class T>
HRESULT Hand(const ComPtr<T>& object, T** out) {
  if (!out) return E_POINTER;
  *out = object.Get();
  if (*out) (*out)->AddRef();
  return S_OK;
}

}  // namespace d2d

// IUnknown's counting for a final class that starts at one reference.
#define D2D_LAYER_REFCOUNT                                                       \
 private:                                                                         \
  std::atomic<ULONG> refs_{1};                                                    \
                                                                                  \
 public:                                                                          \
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }                   \
  ULONG STDMETHODCALLTYPE Release() override {                                    \
    ULONG left = --refs_;                                                         \
    if (left == 0) delete this;                                                   \
    return left;                                                                  \
  }
