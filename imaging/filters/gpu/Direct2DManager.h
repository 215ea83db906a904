// The GPU side of the imaging library: choosing a Direct3D adapter, creating a Direct3D 11 device
// (with a fall-back to the WARP rasteriser) with a Direct2D device and context on it, handing
// them out in a CDirect2DContextWrapper, running one Direct2D effect over a CDIB, probing the best
// feature level, and the process-wide reference to the CDirect2DManager.
//
// GetDirect2DContext and CDirect2DManager::CreateDirect2DDeviceContext need no manager and make
// new devices on every call. Every other GPU path first asks for the process-wide manager and
// takes its CPU path without one; nothing in this module installs a manager.
#pragma once

#include <windows.h>

#include <d2d1_1.h>
#include <d3d11_1.h>
#include <dxgi.h>
#include <wrl/client.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/CountedRef.h"
#include "core/DIBPtr.h"
#include "imaging/filters/gpu/Direct2DContextWrapper.h"

class CDirect2DManager {
public:
    // Chooses the adapter, creates the Direct3D 11 device (WARP when forced, or once when the
    // hardware is refused as unsupported), the Direct2D device and a context in pixel units on
    // the factory, and returns them in a new wrapper. Failures are reported and give an empty
    // wrapper; the device outputs keep what the steps before the failure stored.
    static void CreateDirect2DDeviceContextFromFactory(std::shared_ptr<CDirect2DContextWrapper>& wrapper,
                                                       Microsoft::WRL::ComPtr<ID3D11Device1>& device,
                                                       Microsoft::WRL::ComPtr<IDXGIDevice>& dxgiDevice,
                                                       ID2D1Factory1* factory, bool forceWarp);
    // The same on a new multi-threaded factory.
    static void CreateDirect2DDeviceContext(std::shared_ptr<CDirect2DContextWrapper>& wrapper,
                                            Microsoft::WRL::ComPtr<ID3D11Device1>& device,
                                            Microsoft::WRL::ComPtr<IDXGIDevice>& dxgiDevice, bool forceWarp);
};

void DestroyDirect2DManager(CDirect2DManager* manager);
using CDirect2DManagerPtr = CountedRef<CDirect2DManager, &DestroyDirect2DManager>;

// A new reference to the process-wide manager, or an empty handle (always, in this module).
void GetDirect2DManager(CDirect2DManagerPtr& manager);

// Every Direct2D factory of the library comes from here: multi-threaded, ID2D1Factory1, no
// debug layer.
HRESULT CreateDirect2DFactory(Microsoft::WRL::ComPtr<ID2D1Factory1>& factory);

// Every adapter DXGI lists, in order; empty when no DXGI factory can be made.
void EnumerateAdapters(std::vector<Microsoft::WRL::ComPtr<IDXGIAdapter1>>& adapters);
// A discrete adapter (description with "amd", "ati" or "nvidia") with more dedicated memory than
// adapter 0 and every adapter chosen before it, or none to let Direct3D take the default one.
void ChooseGpuAdapter(Microsoft::WRL::ComPtr<IDXGIAdapter1>& adapter);

// A fresh context for one job; with needs16Bit a context without 16-bit buffers is replaced by
// a WARP one. False without a context.
bool GetDirect2DContext(std::shared_ptr<CDirect2DContextWrapper>& wrapper,
                        Microsoft::WRL::ComPtr<ID2D1DeviceContext>& context, bool needs16Bit);

// The highest of the levels 11.0, 10.1, 10.0, 9.3, 9.2, 9.1 the chosen adapter supports, as a
// number; 99999.0 when the probe fails.
float GetMaxFeatureLevel();

// Builds the effect to draw from the wrapper and the uploaded input.
using D2DEffectBuilder = std::function<Microsoft::WRL::ComPtr<ID2D1Effect>(
    const std::shared_ptr<CDirect2DContextWrapper>& wrapper, const Microsoft::WRL::ComPtr<ID2D1Bitmap1>& input)>;
// A new effect of the class id on the wrapper's device context; empty without a wrapper or
// context and when the effect cannot be created.
Microsoft::WRL::ComPtr<ID2D1Effect> CreateContextEffect(const std::shared_ptr<CDirect2DContextWrapper>& wrapper,
                                                        REFCLSID effectId);
// Sets an effect property from a plain value of the property's own size.
template <class T>
void SetEffectValue(ID2D1Effect* effect, UINT32 index, const T& value)
{
    effect->SetValue(index, D2D1_PROPERTY_TYPE_UNKNOWN, reinterpret_cast<const BYTE*>(&value), sizeof(T));
}
// Runs one effect over the source into a bitmap of the target size; empty without a manager and
// on any failure.
void RunD2DEffect(CDIBPtr& result, const CDIBPtr& source, D2D1_SIZE_U targetSize, D2DEffectBuilder builder);
// The steps of RunD2DEffect once the manager is there, for effects whose filters have no other
// path: a context of its own (GetDirect2DContext, 16-bit for 64-bit and 16-bit grey sources), the
// source uploaded, the builder's effect drawn over a transparent target of the target size and the
// target read back (format 48 from a 64-bit source, else 296). Empty without a context, when an
// upload, the builder (no effect, or one that throws), the drawing or the read-back fails.
void RunD2DEffectOnOwnContext(CDIBPtr& result, const CDIBPtr& source, D2D1_SIZE_U targetSize,
                              D2DEffectBuilder builder);

// Test seams: the Direct3D device creation and the adapter list (null restores the system's).
using AdapterListFn = void (*)(std::vector<Microsoft::WRL::ComPtr<IDXGIAdapter1>>& adapters);
void SetDirect3DDeviceCreationForTesting(PFN_D3D11_CREATE_DEVICE create, AdapterListFn adapters);
