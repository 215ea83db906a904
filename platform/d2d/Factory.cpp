/*
 * Implements the Direct2D factory behind CreateFactory as a COM object that owns one effect
 * registry. The constructor fills that registry with the built-in effects, the Register and
 * Unregister methods change it later, and CreateDevice hands the same registry object to the
 * devices it makes, along with a feature level. Both ways of registering an effect end in the same
 * EffectRegistry::Register call; the stream version first reads and decodes its bytes to wide
 * text. Path geometries are passed on to d2d::CreatePathGeometry, while the remaining creation
 * methods go through NotImplemented.
 */
#include "platform/d2d/Factory.h"

#include "platform/d2d/ComBase.h"
#include "platform/d2d/Device.h"
#include "platform/d2d/EffectRegistry.h"
#include "platform/d2d/builtin/Builtins.h"
#include "platform/d2d/draw/PathGeometry.h"

#include <d3d11.h>

#include <memory>
#include <string>
#include <vector>

namespace d2d {
namespace {

// T is deduced from the caller's out parameter, so one helper serves the different interface
// types. The out pointer is cleared before the failure is returned, so a caller that tests the
// pointer instead of the HRESULT doesn't pick up a stale value.
template <class T>
HRESULT NotImplemented(T** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

class Factory final : public ID2D1Factory1 {
  D2D_LAYER_REFCOUNT
 public:
  // The built-ins go in before the factory pointer can reach a caller, so no lookup can find the
  // registry half filled. A std::bad_alloc thrown here surfaces in CreateFactory, which turns it
  // into E_OUTOFMEMORY.
  Factory() : registry_(std::make_shared<EffectRegistry>()) { RegisterBuiltinEffects(*registry_); }
  static const GUID& LayerIid() { return IID_LayerFactory; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    // The four accepted ids share one pointer value. COM identity requires this at least for
    // IUnknown: repeated queries for it on one object must return the same address.
    if (riid == IID_LayerFactory || riid == __uuidof(IUnknown) || riid == __uuidof(ID2D1Factory) ||
        riid == __uuidof(ID2D1Factory1)) {
      *out = static_cast<ID2D1Factory1*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }

  // ID2D1Factory
  HRESULT STDMETHODCALLTYPE ReloadSystemMetrics() override { return S_OK; }
  // The answer is fixed at 96 DPI, where one device-independent pixel is one physical pixel, and
  // no system setting is read. That is why ReloadSystemMetrics has nothing to refresh.
  void STDMETHODCALLTYPE GetDesktopDpi(FLOAT* dpiX, FLOAT* dpiY) override {
    if (dpiX) *dpiX = 96.0f;
    if (dpiY) *dpiY = 96.0f;
  }
  HRESULT STDMETHODCALLTYPE CreateRectangleGeometry(const D2D1_RECT_F*, ID2D1RectangleGeometry** g) override {
    return NotImplemented(g);
  }
  HRESULT STDMETHODCALLTYPE CreateRoundedRectangleGeometry(const D2D1_ROUNDED_RECT*,
                                                           ID2D1RoundedRectangleGeometry** g) override {
    return NotImplemented(g);
  }
  HRESULT STDMETHODCALLTYPE CreateEllipseGeometry(const D2D1_ELLIPSE*, ID2D1EllipseGeometry** g) override {
    return NotImplemented(g);
  }
  HRESULT STDMETHODCALLTYPE CreateGeometryGroup(D2D1_FILL_MODE, ID2D1Geometry**, UINT, ID2D1GeometryGroup** g) override {
    return NotImplemented(g);
  }
  HRESULT STDMETHODCALLTYPE CreateTransformedGeometry(ID2D1Geometry*, const D2D1_MATRIX_3X2_F*,
                                                      ID2D1TransformedGeometry** g) override {
    return NotImplemented(g);
  }
  HRESULT STDMETHODCALLTYPE CreatePathGeometry(ID2D1PathGeometry** g) override {
    if (!g) return E_POINTER;
    // The geometry is made through the newer interface, and a separate variable is needed because
    // a pointer to ID2D1PathGeometry** does not convert to ID2D1PathGeometry1**, although the
    // interface pointer itself converts upwards. It starts null, so a failure that leaves it alone
    // gives the caller null.
    ID2D1PathGeometry1* made = nullptr;
    const HRESULT hr = d2d::CreatePathGeometry(this, &made);
    *g = made;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE CreateStrokeStyle(const D2D1_STROKE_STYLE_PROPERTIES*, const FLOAT*, UINT,
                                              ID2D1StrokeStyle** s) override {
    return NotImplemented(s);
  }
  HRESULT STDMETHODCALLTYPE CreateDrawingStateBlock(const D2D1_DRAWING_STATE_DESCRIPTION*, IDWriteRenderingParams*,
                                                    ID2D1DrawingStateBlock** b) override {
    return NotImplemented(b);
  }
  HRESULT STDMETHODCALLTYPE CreateWicBitmapRenderTarget(IWICBitmap*, const D2D1_RENDER_TARGET_PROPERTIES*,
                                                        ID2D1RenderTarget** t) override {
    return NotImplemented(t);
  }
  HRESULT STDMETHODCALLTYPE CreateHwndRenderTarget(const D2D1_RENDER_TARGET_PROPERTIES*,
                                                   const D2D1_HWND_RENDER_TARGET_PROPERTIES*,
                                                   ID2D1HwndRenderTarget** t) override {
    return NotImplemented(t);
  }
  HRESULT STDMETHODCALLTYPE CreateDxgiSurfaceRenderTarget(IDXGISurface*, const D2D1_RENDER_TARGET_PROPERTIES*,
                                                          ID2D1RenderTarget** t) override {
    return NotImplemented(t);
  }
  HRESULT STDMETHODCALLTYPE CreateDCRenderTarget(const D2D1_RENDER_TARGET_PROPERTIES*, ID2D1DCRenderTarget** t) override {
    return NotImplemented(t);
  }

  // ID2D1Factory1
  HRESULT STDMETHODCALLTYPE CreateDevice(IDXGIDevice* dxgiDevice, ID2D1Device** d2dDevice) override {
    return ComGuard([&]() -> HRESULT {
      if (!d2dDevice) return E_POINTER;
      *d2dDevice = nullptr;
      if (!dxgiDevice) return E_INVALIDARG;
      // This level stands when the DXGI device does not expose ID3D11Device; otherwise the real
      // device's level replaces it. The D3D device is referenced just for this query, and the
      // ComPtr releases it on return.
      D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
      ComPtr<ID3D11Device> d3d;
      if (SUCCEEDED(dxgiDevice->QueryInterface(__uuidof(ID3D11Device), reinterpret_cast<void**>(d3d.GetAddressOf()))))
        level = d3d->GetFeatureLevel();
      // The nothrow form reports a failed allocation of the object as null, hence the explicit
      // check. The registry goes in as a shared_ptr to the same object, not as a snapshot of the
      // effects registered so far.
      Device* device = new (std::nothrow) Device(this, registry_, level);
      if (!device) return E_OUTOFMEMORY;
      *d2dDevice = device;
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE CreateStrokeStyle(const D2D1_STROKE_STYLE_PROPERTIES1*, const FLOAT*, UINT32,
                                              ID2D1StrokeStyle1** s) override {
    return NotImplemented(s);
  }
  HRESULT STDMETHODCALLTYPE CreatePathGeometry(ID2D1PathGeometry1** g) override {
    return d2d::CreatePathGeometry(this, g);
  }
  HRESULT STDMETHODCALLTYPE CreateDrawingStateBlock(const D2D1_DRAWING_STATE_DESCRIPTION1*, IDWriteRenderingParams*,
                                                    ID2D1DrawingStateBlock1** b) override {
    return NotImplemented(b);
  }
  HRESULT STDMETHODCALLTYPE CreateGdiMetafile(IStream*, ID2D1GdiMetafile** m) override { return NotImplemented(m); }
  HRESULT STDMETHODCALLTYPE RegisterEffectFromStream(REFCLSID classId, IStream* propertyXml,
                                                     const D2D1_PROPERTY_BINDING* bindings, UINT32 bindingsCount,
                                                     const PD2D1_EFFECT_FACTORY effectFactory) override {
    // The buffer and string below can throw while growing, so the whole body runs inside ComGuard.
    return ComGuard([&]() -> HRESULT {
      if (!propertyXml) return E_INVALIDARG;
      std::vector<BYTE> bytes;
      BYTE chunk[4096];
      for (;;) {
        ULONG read = 0;
        HRESULT hr = propertyXml->Read(chunk, sizeof chunk, &read);
        if (FAILED(hr)) return hr;
        bytes.insert(bytes.end(), chunk, chunk + read);
        // A chunk that is not filled completely is taken as the end of the stream. A stream whose
        // length is a multiple of 4096 therefore needs one more read, which returns 0 bytes.
        if (read < sizeof chunk) break;
        // Bounds the memory an endless stream can take and keeps the int casts below in range. The
        // test follows full chunks only: 4096 of them make exactly 2^24 bytes and still pass, and
        // the 4097th full chunk is refused.
        if (bytes.size() > (1u << 24)) return E_INVALIDARG;
      }
      std::wstring text;
      if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        // After the little-endian UTF-16 mark the bytes are already wchar_t units on Windows, so
        // they are copied without conversion. The division drops an odd last byte: 7 bytes in
        // total leave 5 after the mark, which give 2 characters.
        text.assign(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
      } else {
        // A UTF-8 mark is skipped because the conversion would otherwise keep it as a U+FEFF
        // character in front of the XML. Text without either mark is read as UTF-8.
        size_t skip = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
        // The first call only measures, the second fills. With an explicit length no terminator is
        // counted, so the string gets exactly n characters. An empty stream gives n = 0, and
        // Register receives an empty string.
        int n = MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(bytes.data() + skip),
                                    int(bytes.size() - skip), nullptr, 0);
        text.resize(size_t(n));
        if (n > 0)
          MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(bytes.data() + skip), int(bytes.size() - skip),
                              text.data(), n);
      }
      return registry_->Register(classId, text.c_str(), bindings, bindingsCount, effectFactory);
    });
  }
  HRESULT STDMETHODCALLTYPE RegisterEffectFromString(REFCLSID classId, PCWSTR propertyXml,
                                                     const D2D1_PROPERTY_BINDING* bindings, UINT32 bindingsCount,
                                                     const PD2D1_EFFECT_FACTORY effectFactory) override {
    return ComGuard([&]() -> HRESULT {
      return registry_->Register(classId, propertyXml, bindings, bindingsCount, effectFactory);
    });
  }
  HRESULT STDMETHODCALLTYPE UnregisterEffect(REFCLSID classId) override {
    return ComGuard([&] { return registry_->Unregister(classId); });
  }
  HRESULT STDMETHODCALLTYPE GetRegisteredEffects(CLSID*, UINT32, UINT32* returned, UINT32* registered) const override {
    // Both counts are zeroed before the failure, so a caller that ignores the result sees no
    // effects instead of unset numbers.
    if (returned) *returned = 0;
    if (registered) *registered = 0;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetEffectProperties(REFCLSID, ID2D1Properties** properties) const override {
    return NotImplemented(properties);
  }

 private:
  // Shared ownership lets a holder of a copied pointer keep the registry alive after the factory
  // is gone.
  std::shared_ptr<EffectRegistry> registry_;
};

}  // namespace

HRESULT CreateFactory(D2D1_FACTORY_TYPE factoryType, REFIID riid, const D2D1_FACTORY_OPTIONS*, void** factory) {
  if (!factory) return E_POINTER;
  *factory = nullptr;
  // The factory type is only checked for being one of the two known values; both produce the same
  // object, and the options are ignored.
  if (factoryType != D2D1_FACTORY_TYPE_SINGLE_THREADED && factoryType != D2D1_FACTORY_TYPE_MULTI_THREADED)
    return E_INVALIDARG;
  try {
    ComPtr<Factory> created;
    created = Adopt(new Factory());
    // QueryInterface takes the caller's own reference, and the local one is released on return.
    // With an unsupported riid no reference is added, so the new factory is destroyed here and the
    // caller gets null.
    return created->QueryInterface(riid, factory);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace d2d
