// The Direct2D path of the matrix transform: the source goes up with its channels as they are,
// the transform effect is drawn into a target of the output size with source-copy, and the target
// comes back through a CPU-readable copy, byte for byte.
#include <windows.h>

#include <d2d1_1.h>
#include <wrl/client.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "imaging/filters/gpu/Direct2DManager.h"
#include "imaging/layers/stack/Transform.h"
#include "imaging/layers/stack/TransformEffect.h"
#include "imaging/layers/stack/TransformRows.h"
#include "platform/d2d/Matrix.h"
#include "platform/ParallelRows.h"

using Microsoft::WRL::ComPtr;

namespace {

D2D1_BITMAP_PROPERTIES1 Properties(DXGI_FORMAT format, D2D1_BITMAP_OPTIONS options)
{
    D2D1_BITMAP_PROPERTIES1 properties{};
    properties.pixelFormat = D2D1_PIXEL_FORMAT{format, D2D1_ALPHA_MODE_PREMULTIPLIED};
    properties.dpiX = 96.0f;
    properties.dpiY = 96.0f;
    properties.bitmapOptions = options;
    return properties;
}

LayerTransformArguments Arguments(const D2D1_MATRIX_3X2_F& inverse, const CDIBPtr& source,
                                  const CTransformParams& params, bool deep)
{
    LayerTransformArguments a{};
    a.row0[0] = inverse._11;
    a.row0[1] = inverse._21;
    a.row0[2] = inverse._31;
    a.row1[0] = inverse._12;
    a.row1[1] = inverse._22;
    a.row1[2] = inverse._32;
    a.sourceWidth = source->GetWidth();
    a.sourceHeight = source->GetHeight();
    a.outputWidth = params.m_nOutputWidth;
    a.outputHeight = params.m_nOutputHeight;
    const bool transparent = params.m_bTransparentBackground != 0;
    a.background32 = static_cast<uint32_t>(transformrows::Background32(params.m_clrBackground, transparent));
    const uint64_t words = transformrows::Background64(params.m_clrBackground, transparent);
    for (int c = 0; c < 4; ++c)
        a.background64[c] = static_cast<uint16_t>(words >> (16 * c));
    a.transparentEdgeFallback = params.m_bTransparentEdgeFallback;
    a.sixteenBit = deep ? 1 : 0;
    return a;
}

// A device context of GetDirect2DContext with its wrapper.
struct DrawingContext {
    std::shared_ptr<CDirect2DContextWrapper> wrapper;
    ComPtr<ID2D1DeviceContext> context;
};

// The device contexts the Direct2D path draws on, one for 8-bit and one for 16-bit buffers, kept
// from one call to the next: making one makes a Direct3D device, which costs more than the
// transform itself. A call takes the kept context for its own use (a call that finds none, since
// another call holds it, makes one) and gives it back after a draw that succeeded.
class KeptContexts {
public:
    KeptContexts() = default;
    KeptContexts(const KeptContexts&) = delete;
    KeptContexts& operator=(const KeptContexts&) = delete;
    // At the end of the process the devices are left to it: releasing a Direct3D device then may
    // wait for threads that have already been stopped. An unloaded module releases them.
    ~KeptContexts()
    {
        if (!ProcessIsEnding())
            return;
        for (DrawingContext& kept : m_kept) {
            kept.context.Detach();
            new (std::nothrow) std::shared_ptr<CDirect2DContextWrapper>(std::move(kept.wrapper));
            kept.wrapper.reset();
        }
    }

    // The kept context for 8-bit or 16-bit buffers, else a new one; false when none can be made.
    bool Take(bool deep, DrawingContext& out)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            out = std::move(m_kept[deep ? 1 : 0]);
            m_kept[deep ? 1 : 0] = DrawingContext{};
        }
        if (out.wrapper && out.context)
            return true;
        return GetDirect2DContext(out.wrapper, out.context, deep);
    }

    // Keeps the context for the next call unless one is kept already.
    void Give(bool deep, DrawingContext&& context)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        DrawingContext& slot = m_kept[deep ? 1 : 0];
        if (!slot.context)
            slot = std::move(context);
    }

private:
    static bool ProcessIsEnding()
    {
        using Query = BOOLEAN(WINAPI*)();
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        const auto query =
            ntdll ? reinterpret_cast<Query>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlDllShutdownInProgress")))
                  : nullptr;
        return query != nullptr && query() != 0;
    }

    std::mutex m_mutex;
    DrawingContext m_kept[2];
};

KeptContexts& Contexts()
{
    static KeptContexts contexts;
    return contexts;
}

template <class View>
HRESULT DrawOn(ID2D1DeviceContext* context, const std::shared_ptr<CDirect2DContextWrapper>& wrapper,
               const View& sourceView, View& outputView, const LayerTransformArguments& arguments, bool deep);

// Draws the effect over the uploaded source into a new target bitmap and reads the target into
// the output view, on a kept device context. S_OK when the output view holds the result.
template <class View>
HRESULT DrawTransform(const View& sourceView, View& outputView, const LayerTransformArguments& arguments, bool deep)
{
    DrawingContext drawing;
    if (!Contexts().Take(deep, drawing))
        return E_FAIL;
    const HRESULT hr = DrawOn(drawing.context.Get(), drawing.wrapper, sourceView, outputView, arguments, deep);
    if (SUCCEEDED(hr))
        Contexts().Give(deep, std::move(drawing));
    return hr;
}

template <class View>
HRESULT DrawOn(ID2D1DeviceContext* context, const std::shared_ptr<CDirect2DContextWrapper>& wrapper,
               const View& sourceView, View& outputView, const LayerTransformArguments& arguments, bool deep)
{
    ComPtr<ID2D1Factory1> factory;
    wrapper->GetFactory(factory);
    if (!factory)
        return E_FAIL;
    HRESULT hr = CLayerTransformEffect::Register(factory.Get());
    if (FAILED(hr))
        return hr;
    ComPtr<ID2D1Effect> effect;
    hr = context->CreateEffect(CLSID_LayerTransformEffect, effect.GetAddressOf());
    if (FAILED(hr))
        return hr;

    const DXGI_FORMAT format = deep ? DXGI_FORMAT_R16G16B16A16_UNORM : DXGI_FORMAT_B8G8R8A8_UNORM;
    const D2D1_SIZE_U sourceSize = D2D1::SizeU(static_cast<UINT32>(arguments.sourceWidth),
                                               static_cast<UINT32>(arguments.sourceHeight));
    const D2D1_SIZE_U outputSize = D2D1::SizeU(static_cast<UINT32>(arguments.outputWidth),
                                               static_cast<UINT32>(arguments.outputHeight));
    ComPtr<ID2D1Bitmap1> upload, target, readable;
    D2D1_BITMAP_PROPERTIES1 properties = Properties(format, D2D1_BITMAP_OPTIONS_NONE);
    hr = context->CreateBitmap(sourceSize, sourceView.Data(), sourceView.Pitch(), &properties, upload.GetAddressOf());
    if (FAILED(hr))
        return hr;
    properties = Properties(format, D2D1_BITMAP_OPTIONS_TARGET);
    hr = context->CreateBitmap(outputSize, nullptr, 0, &properties, target.GetAddressOf());
    if (FAILED(hr))
        return hr;
    effect->SetInput(0, upload.Get());
    hr = effect->SetValue(CLayerTransformEffect::kArguments, D2D1_PROPERTY_TYPE_UNKNOWN,
                          reinterpret_cast<const BYTE*>(&arguments), sizeof arguments);
    if (FAILED(hr))
        return hr;

    ComPtr<ID2D1Image> output;
    effect->GetOutput(output.GetAddressOf());
    ComPtr<ID2D1Image> previousTarget;
    context->GetTarget(previousTarget.GetAddressOf());
    context->BeginDraw();
    context->SetTarget(target.Get());
    context->SetTransform(D2D1::Matrix3x2F::Identity());
    context->DrawImage(output.Get(), nullptr, nullptr, D2D1_INTERPOLATION_MODE_NEAREST_NEIGHBOR,
                       D2D1_COMPOSITE_MODE_SOURCE_COPY);
    hr = context->EndDraw();
    context->SetTarget(previousTarget.Get());
    effect->SetInput(0, nullptr);
    upload.Reset();
    if (FAILED(hr))
        return hr;

    properties = Properties(format, static_cast<D2D1_BITMAP_OPTIONS>(D2D1_BITMAP_OPTIONS_CPU_READ |
                                                                     D2D1_BITMAP_OPTIONS_CANNOT_DRAW));
    hr = context->CreateBitmap(outputSize, nullptr, 0, &properties, readable.GetAddressOf());
    if (SUCCEEDED(hr))
        hr = readable->CopyFromBitmap(nullptr, target.Get(), nullptr);
    target.Reset();
    if (FAILED(hr))
        return hr;
    D2D1_MAPPED_RECT mapped{};
    hr = readable->Map(D2D1_MAP_OPTIONS_READ, &mapped);
    if (FAILED(hr))
        return hr;
    const size_t rowBytes = size_t(outputSize.width) * (deep ? 8 : 4);
    const size_t padding = outputView.Pitch() > rowBytes ? outputView.Pitch() - rowBytes : 0;
    const int32_t rows = std::min<int32_t>(outputView.Rows(), static_cast<int32_t>(outputSize.height));
    const RowsEnd copied = ParallelRows(0, rows, RowsOptions{}, [&](int32_t r) {
        uint8_t* row = reinterpret_cast<uint8_t*>(outputView.Row(r));
        std::memcpy(row, mapped.bits + size_t(r) * mapped.pitch, rowBytes);
        std::memset(row + rowBytes, 0, padding);
    });
    readable->Unmap();
    return copied == RowsEnd::Done ? S_OK : E_FAIL;
}

template <class View>
int32_t TransformOnDirect2D(CDIBPtr& output, const CDIBPtr& source, const CTransformParams& params, bool deep,
                            bool* cancelled)
{
    if (cancelled != nullptr)
        *cancelled = false;
    const int32_t format = deep ? kPixelFormatRGBA64 : kPixelFormatBGRA32;
    if (source.IsNull() || output.IsNull() || source->GetFormat() != format || output->GetFormat() != format ||
        output->GetWidth() != params.m_nOutputWidth || output->GetHeight() != params.m_nOutputHeight)
        return 0;
    D2D1_MATRIX_3X2_F inverse = params.m_Matrix;
    if (!d2d::Invert(inverse))
        return 0;
    try {
        const View sourceView(source);
        View outputView(output);
        if (FAILED(DrawTransform(sourceView, outputView, Arguments(inverse, source, params, deep), deep)))
            return 0;
        if (!outputView.CopyBackInto(output))
            return 0;
    } catch (...) {
        return 0;
    }
    if (params.m_pfnProgress != nullptr) {
        const int32_t percent = static_cast<int32_t>(std::lround(params.m_dProgressEnd * 100.0));
        if (params.m_pfnProgress(params.m_pProgressContext, percent, 100) == 0) {
            if (cancelled != nullptr)
                *cancelled = true;
            return 0;
        }
    }
    return 1;
}

}  // namespace

int32_t IP_TransformGPU(CDIBPtr& output, const CDIBPtr& source, const CTransformParams& params, bool* cancelled)
{
    return TransformOnDirect2D<AmpArrayView32>(output, source, params, false, cancelled);
}

int32_t IP_TransformGPU_64(CDIBPtr& output, const CDIBPtr& source, const CTransformParams& params, bool* cancelled)
{
    return TransformOnDirect2D<AmpArrayView64>(output, source, params, true, cancelled);
}
