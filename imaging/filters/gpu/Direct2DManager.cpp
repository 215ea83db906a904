// Direct3D adapter choice, device and context creation, the feature-level probe and the effect
// runner.
#include "imaging/filters/gpu/Direct2DManager.h"

#include <cwchar>
#include <cwctype>
#include <new>

#include "core/DIB.h"
#include "core/PixelFormat.h"
#include "core/WinUtils.h"
#include "imaging/filters/gpu/Direct2DUtils.h"
#include "platform/d2d/Factory.h"

using Microsoft::WRL::ComPtr;

namespace {

// Shared by the failure reports of all the creation steps, so the log names the same function
// whichever step failed.
constexpr const char* kCreateFunction = "CDirect2DManager::CreateDirect2DDeviceContextFromFactory";

// Null stands for the system's D3D11CreateDevice. Device creation and the feature-level probe both
// go through CreateDevice, so one replacement covers both. Nothing locks the two hooks: set them
// before other threads use the GPU path.
PFN_D3D11_CREATE_DEVICE g_createDevice = nullptr;
AdapterListFn g_adapterList = nullptr;

// The process-wide manager reference: empty at start, released at process exit.
CDirect2DManagerPtr g_manager;

// The immediate context is not requested here. The feature-level probe passes a null device and
// reads only the level; Direct3D can then answer S_FALSE, so callers test with FAILED and not
// against S_OK.
HRESULT CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE type, UINT flags, const D3D_FEATURE_LEVEL* levels,
                     UINT levelCount, ID3D11Device** device, D3D_FEATURE_LEVEL* level)
{
    PFN_D3D11_CREATE_DEVICE create = g_createDevice != nullptr ? g_createDevice : &D3D11CreateDevice;
    return create(adapter, type, nullptr, flags, levels, levelCount, D3D11_SDK_VERSION, device, level, nullptr);
}

// Plain substring search on a lower-cased copy, so "NVIDIA GeForce" is matched through "nvidia
// geforce". The description must be terminated within 128 characters or is cut at 127.
bool DescriptionNamesDiscreteVendor(const wchar_t* description)
{
    wchar_t text[128];
    size_t i = 0;
    for (; i < 127 && description[i] != L'\0'; ++i)
        text[i] = static_cast<wchar_t>(std::towlower(description[i]));
    text[i] = L'\0';
    return std::wcsstr(text, L"amd") != nullptr || std::wcsstr(text, L"ati") != nullptr ||
           std::wcsstr(text, L"nvidia") != nullptr;
}

}  // namespace

void SetDirect3DDeviceCreationForTesting(PFN_D3D11_CREATE_DEVICE create, AdapterListFn adapters)
{
    g_createDevice = create;
    g_adapterList = adapters;
}

// The destroy function built into CDirect2DManagerPtr. It uses plain delete, so a manager given to
// such a handle must come from new.
void DestroyDirect2DManager(CDirect2DManager* manager)
{
    delete manager;
}

void GetDirect2DManager(CDirect2DManagerPtr& manager)
{
    manager = g_manager;
}

HRESULT CreateDirect2DFactory(ComPtr<ID2D1Factory1>& factory)
{
    // GetAddressOf does not release what the pointer holds, so an old factory has to be dropped
    // first or its reference would leak.
    factory.Reset();
    D2D1_FACTORY_OPTIONS options{};
    options.debugLevel = D2D1_DEBUG_LEVEL_NONE;
    // The module's own Direct2D layer renders effects on the CPU, where the system runtime of Wine
    // renders none.
    return d2d::CreateFactory(D2D1_FACTORY_TYPE_MULTI_THREADED, __uuidof(ID2D1Factory1), &options,
                              reinterpret_cast<void**>(factory.GetAddressOf()));
}

// Adapters are appended to the caller's vector, which is not cleared. Their order matters:
// ChooseGpuAdapter takes the first as its yardstick.
void EnumerateAdapters(std::vector<ComPtr<IDXGIAdapter1>>& adapters)
{
    if (g_adapterList != nullptr) {
        g_adapterList(adapters);
        return;
    }
    ComPtr<IDXGIFactory1> factory;
    if (FAILED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(factory.GetAddressOf()))))
        return;
    for (UINT i = 0;; ++i) {
        ComPtr<IDXGIAdapter1> adapter;
        // DXGI answers with an error once the index passes the last adapter, which is the normal
        // way out of this loop.
        if (FAILED(factory->EnumAdapters1(i, adapter.GetAddressOf())) || !adapter)
            break;
        try {
            adapters.push_back(adapter);
        } catch (const std::bad_alloc&) {
            // Out of memory keeps the adapters gathered so far, so the choice is made among those.
            break;
        }
    }
}

// Takes one pass with a rising bar. With adapter 0 at 128 MB, an NVIDIA one at 4096 MB and an AMD
// one at 2048 MB, the bar goes from 128 to 4096 and the NVIDIA adapter stays chosen. If adapter 0
// has the most memory the result is empty, even when its own name would match.
void ChooseGpuAdapter(ComPtr<IDXGIAdapter1>& adapter)
{
    adapter.Reset();
    std::vector<ComPtr<IDXGIAdapter1>> adapters;
    try {
        EnumerateAdapters(adapters);
    } catch (const std::bad_alloc&) {
        return;
    }
    if (adapters.empty())
        return;
    DXGI_ADAPTER_DESC description{};
    // Without the memory size of adapter 0 there is nothing to compare with, so the default
    // adapter is left in place.
    if (!adapters[0] || FAILED(adapters[0]->GetDesc(&description)))
        return;
    SIZE_T bar = description.DedicatedVideoMemory;
    for (size_t i = 1; i < adapters.size(); ++i) {
        DXGI_ADAPTER_DESC candidate{};
        if (!adapters[i] || FAILED(adapters[i]->GetDesc(&candidate)))
            continue;
        // Guarantees an end to the text before it is searched.
        candidate.Description[127] = L'\0';
        // The comparison is strict: of two adapters with equal memory the earlier one stays.
        if (DescriptionNamesDiscreteVendor(candidate.Description) && candidate.DedicatedVideoMemory > bar) {
            adapter = adapters[i];
            bar = candidate.DedicatedVideoMemory;
        }
    }
}

// The wrapper is filled only by the last step, so callers test it alone to learn whether the whole
// chain worked.
void CDirect2DManager::CreateDirect2DDeviceContextFromFactory(std::shared_ptr<CDirect2DContextWrapper>& wrapper,
                                                              ComPtr<ID3D11Device1>& device,
                                                              ComPtr<IDXGIDevice>& dxgiDevice,
                                                              ID2D1Factory1* factory, bool forceWarp)
{
    wrapper.reset();
    ComPtr<IDXGIAdapter1> adapter;
    ChooseGpuAdapter(adapter);

    static const D3D_FEATURE_LEVEL kLevels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                                D3D_FEATURE_LEVEL_10_0};
    // Direct2D can share a Direct3D 11 device only if it was created with BGRA support.
    const UINT flags = D3D11_CREATE_DEVICE_BGRA_SUPPORT;
    ComPtr<ID3D11Device> plainDevice;
    HRESULT hr;
    // Direct3D rejects an explicit adapter combined with a driver type other than UNKNOWN, hence
    // the separate branch for a chosen adapter. Forced WARP ignores the choice.
    if (forceWarp)
        hr = CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, flags, kLevels, 3, plainDevice.GetAddressOf(), nullptr);
    else if (adapter)
        hr = CreateDevice(adapter.Get(), D3D_DRIVER_TYPE_UNKNOWN, flags, kLevels, 3, plainDevice.GetAddressOf(),
                          nullptr);
    else
        hr = CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, flags, kLevels, 3, plainDevice.GetAddressOf(), nullptr);
    adapter.Reset();

    // Only this code leads to the software rasteriser; any other failure is reported and ends the
    // creation. A forced WARP device refused this way is tried once more.
    if (hr == DXGI_ERROR_UNSUPPORTED) {
        plainDevice.Reset();
        const HRESULT retry =
            CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, flags, kLevels, 3, plainDevice.GetAddressOf(), nullptr);
        if (FAILED(retry)) {
            LogD2DError(hr, D2DSourceName(__FILE__), __LINE__, kCreateFunction);
            return;
        }
        DebugTrace(L"      ********     USING WARP FOR DIRECT2D     ************");
    } else if (FAILED(hr)) {
        TRELMO_REPORT_D2D(hr, kCreateFunction);
        return;
    }
    // Catches a creation function that reports success without storing a device.
    if (!plainDevice)
        return;

    hr = plainDevice.As(&device);
    if (FAILED(hr)) {
        TRELMO_REPORT_D2D(hr, kCreateFunction);
        return;
    }
    hr = device.As(&dxgiDevice);
    if (FAILED(hr)) {
        TRELMO_REPORT_D2D(hr, kCreateFunction);
        return;
    }
    // A caller may want the Direct3D devices alone: with a null factory both are filled, the
    // wrapper stays empty and nothing is reported.
    if (factory == nullptr)
        return;
    ComPtr<ID2D1Device> d2dDevice;
    hr = factory->CreateDevice(dxgiDevice.Get(), d2dDevice.GetAddressOf());
    if (FAILED(hr)) {
        TRELMO_REPORT_D2D(hr, kCreateFunction);
        return;
    }
    ComPtr<ID2D1DeviceContext> context;
    hr = d2dDevice->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, context.GetAddressOf());
    if (FAILED(hr)) {
        TRELMO_REPORT_D2D(hr, kCreateFunction);
        return;
    }
    // Coordinates and sizes are then bitmap pixels whatever the DPI; in the default unit a length
    // of 1 at 192 DPI would cover two pixels.
    context->SetUnitMode(D2D1_UNIT_MODE_PIXELS);
    try {
        wrapper = std::make_shared<CDirect2DContextWrapper>(factory, context.Get(), device.Get());
    } catch (const std::bad_alloc&) {
        TRELMO_REPORT_D2D(E_OUTOFMEMORY, kCreateFunction);
    }
}

void CDirect2DManager::CreateDirect2DDeviceContext(std::shared_ptr<CDirect2DContextWrapper>& wrapper,
                                                   ComPtr<ID3D11Device1>& device, ComPtr<IDXGIDevice>& dxgiDevice,
                                                   bool forceWarp)
{
    wrapper.reset();
    ComPtr<ID2D1Factory1> factory;
    const HRESULT hr = CreateDirect2DFactory(factory);
    if (FAILED(hr)) {
        TRELMO_REPORT_D2D(hr, "CDirect2DManager::CreateDirect2DDeviceContext");
        return;
    }
    CreateDirect2DDeviceContextFromFactory(wrapper, device, dxgiDevice, factory.Get(), forceWarp);
}

// Tries the normal device first and makes a WARP one only if 16-bit buffers are needed and
// missing. Judge success by the return value: the wrapper can still be set when no context came
// out of it.
bool GetDirect2DContext(std::shared_ptr<CDirect2DContextWrapper>& wrapper, ComPtr<ID2D1DeviceContext>& context,
                        bool needs16Bit)
{
    wrapper.reset();
    context.Reset();
    ComPtr<ID3D11Device1> device;
    ComPtr<IDXGIDevice> dxgiDevice;
    CDirect2DManager::CreateDirect2DDeviceContext(wrapper, device, dxgiDevice, false);
    if (!wrapper)
        return false;
    wrapper->GetDeviceContext(context);
    if (!context)
        return false;
    if (!needs16Bit || context->IsBufferPrecisionSupported(D2D1_BUFFER_PRECISION_16BPC_UNORM))
        return true;

    // Drops these references to the first device before the WARP one is made, so they do not keep
    // both alive.
    context.Reset();
    wrapper.reset();
    device.Reset();
    dxgiDevice.Reset();
    CDirect2DManager::CreateDirect2DDeviceContext(wrapper, device, dxgiDevice, true);
    if (!wrapper)
        return false;
    wrapper->GetDeviceContext(context);
    // The WARP context is accepted without asking about 16-bit precision again.
    return static_cast<bool>(context);
}

float GetMaxFeatureLevel()
{
    ComPtr<IDXGIAdapter1> adapter;
    ChooseGpuAdapter(adapter);
    static const D3D_FEATURE_LEVEL kLevels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0,
                                                D3D_FEATURE_LEVEL_9_3,  D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_1};
    // Zero is no feature level, so a probe that succeeds without storing one ends in the default
    // case.
    D3D_FEATURE_LEVEL level = static_cast<D3D_FEATURE_LEVEL>(0);
    const HRESULT hr = CreateDevice(adapter.Get(), adapter ? D3D_DRIVER_TYPE_UNKNOWN : D3D_DRIVER_TYPE_HARDWARE,
                                    D3D11_CREATE_DEVICE_BGRA_SUPPORT, kLevels, 6, nullptr, &level);
    // The failure value lies above every real level. It has to be told apart before the result is
    // compared with a required minimum.
    if (FAILED(hr))
        return 99999.0f;
    switch (level) {
    case D3D_FEATURE_LEVEL_9_1:
        return 9.1f;
    case D3D_FEATURE_LEVEL_9_2:
        return 9.2f;
    case D3D_FEATURE_LEVEL_9_3:
        return 9.3f;
    case D3D_FEATURE_LEVEL_10_0:
        return 10.0f;
    case D3D_FEATURE_LEVEL_10_1:
        return 10.1f;
    case D3D_FEATURE_LEVEL_11_0:
        return 11.0f;
    case D3D_FEATURE_LEVEL_11_1:
        return 11.1f;
    default:
        return 99999.0f;
    }
}

// Meant to be usable inside a D2DEffectBuilder, which receives the same wrapper. An empty effect
// returned from the builder makes the run end without a result.
ComPtr<ID2D1Effect> CreateContextEffect(const std::shared_ptr<CDirect2DContextWrapper>& wrapper, REFCLSID effectId)
{
    ComPtr<ID2D1Effect> effect;
    ComPtr<ID2D1DeviceContext> context;
    if (!wrapper)
        return effect;
    wrapper->GetDeviceContext(context);
    if (!context || FAILED(context->CreateEffect(effectId, &effect)))
        return ComPtr<ID2D1Effect>();
    return effect;
}

// Only the gate in front of RunD2DEffectOnOwnContext: without a manager no device is created and
// the caller sees an empty result.
void RunD2DEffect(CDIBPtr& result, const CDIBPtr& source, D2D1_SIZE_U targetSize, D2DEffectBuilder builder)
{
    result.Reset();
    CDirect2DManagerPtr manager;
    GetDirect2DManager(manager);
    if (!manager || source.IsNull())
        return;
    RunD2DEffectOnOwnContext(result, source, targetSize, std::move(builder));
}

// The result is emptied before the source is looked at, so the two must not be the same handle.
void RunD2DEffectOnOwnContext(CDIBPtr& result, const CDIBPtr& source, D2D1_SIZE_U targetSize,
                              D2DEffectBuilder builder)
{
    result.Reset();
    if (source.IsNull())
        return;
    const int32_t format = source->GetFormat();
    std::shared_ptr<CDirect2DContextWrapper> wrapper;
    ComPtr<ID2D1DeviceContext> context;
    if (!GetDirect2DContext(wrapper, context, format == kPixelFormatRGBA64 || format == kPixelFormatGray16))
        return;
    ComPtr<ID2D1Bitmap1> input;
    wrapper->GetD2DBitmapFromDIB(input, source, false, false, true);
    ComPtr<ID2D1Bitmap1> target;
    // Only a 64-bit source gets a 16-bit target. A 16-bit grey source is processed in a 16-bit
    // context but ends in 8 bits per channel.
    wrapper->GetBlankD2DBitmap(target, targetSize,
                               format == kPixelFormatRGBA64 ? DXGI_FORMAT_R16G16B16A16_UNORM
                                                            : DXGI_FORMAT_B8G8R8A8_UNORM,
                               false);
    // This check has to come before BeginDraw: a return after it would leave the drawing open.
    if (!input || !target)
        return;

    context->BeginDraw();
    context->SetTarget(target.Get());
    context->Clear(D2D1::ColorF(0.0f, 0.0f, 0.0f, 0.0f));
    ComPtr<ID2D1Effect> effect;
    // Calling an empty std::function throws, so an absent builder is noted here and never called.
    bool built = static_cast<bool>(builder);
    try {
        if (built)
            effect = builder(wrapper, input);
    } catch (...) {
        // A builder that throws gives no effect; the drawing is still ended below.
        built = false;
    }
    if (effect) {
        ComPtr<ID2D1Image> output;
        effect->GetOutput(output.GetAddressOf());
        if (output)
            context->DrawImage(output.Get(), nullptr, nullptr, D2D1_INTERPOLATION_MODE_LINEAR,
                               D2D1_COMPOSITE_MODE_SOURCE_OVER);
    }
    // Remembered now because the effect is released before the drawing is ended.
    const bool drawn = static_cast<bool>(effect);
    effect.Reset();
    // Clear and DrawImage return no status; Direct2D reports their errors when the drawing ends,
    // so this is the one place a failed draw shows up.
    const HRESULT hr = wrapper->EndDraw();
    // Whatever the builder captured stays alive until the drawing has ended, and is let go before
    // the read-back.
    builder = nullptr;
    // A builder without an effect has drawn nothing: the cleared target is no result.
    if (hr != S_OK || !built || !drawn)
        return;
    wrapper->GetDIBFromD2DBitmap(result, target);
}
