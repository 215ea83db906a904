#include "platform/d2d/Device.h"

#include "platform/d2d/DeviceContext.h"

#include "platform/d2d/Bitmap.h"

namespace d2d {

HRESULT STDMETHODCALLTYPE Device::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (riid == IID_LayerDevice || riid == __uuidof(IUnknown) || riid == __uuidof(ID2D1Resource) ||
      riid == __uuidof(ID2D1Device)) {
    *out = static_cast<ID2D1Device*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

void STDMETHODCALLTYPE Device::GetFactory(ID2D1Factory** factory) const {
  if (!factory) return;
  *factory = factory_.Get();
  if (*factory) (*factory)->AddRef();
}

HRESULT STDMETHODCALLTYPE Device::CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS options,
                                                      ID2D1DeviceContext** deviceContext) {
  return ComGuard([&]() -> HRESULT {
    if (!deviceContext) return E_POINTER;
    *deviceContext = nullptr;
    if (options & ~D2D1_DEVICE_CONTEXT_OPTIONS_ENABLE_MULTITHREADED_OPTIMIZATIONS) return E_INVALIDARG;
    DeviceContext* dc = new (std::nothrow) DeviceContext(this, factory_.Get(), registry_, level_);
    if (!dc) return E_OUTOFMEMORY;
    *deviceContext = dc;
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE Device::CreatePrintControl(IWICImagingFactory*, IPrintDocumentPackageTarget*,
                                                     const D2D1_PRINT_CONTROL_PROPERTIES*,
                                                     ID2D1PrintControl** printControl) {
  if (printControl) *printControl = nullptr;
  return E_NOTIMPL;
}

}  // namespace d2d
