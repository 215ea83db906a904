// The layer transform effect: registration, mapping, constant buffer and CPU kernel.
#include "imaging/layers/stack/TransformEffect.h"


#include <cstring>
#include <new>
#include <vector>

#include "imaging/layers/stack/TransformRows.h"
#include "platform/HResult.h"
#include "platform/d2d/Bitmap.h"
#include "platform/d2d/KernelRegistry.h"
#include "platform/d2d/RowLoops.h"

namespace {

// The compiled shader as this module holds it: a tag naming the kernel, which the Direct2D layer
// runs in its place (the bytes are never executed).
constexpr BYTE kCompiledShader[] = {'L', 'a', 'y', 'e', 'r', 'T', 'r', 'a', 'n', 's', 'f', 'o', 'r', 'm',
                                    'B', 'i', 'c', 'u', 'b', 'i', 'c', 0};

// Channel levels as the Direct2D layer stores them in a bitmap: rounded to nearest after a clamp.
inline uint8_t Level8(float v)
{
    const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return static_cast<uint8_t>(static_cast<int>(c * 255.0f + 0.5f));
}
inline uint16_t Level16(float v)
{
    const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return static_cast<uint16_t>(static_cast<int>(static_cast<double>(c) * 65535.0 + 0.5));
}

// The bitmap's pixels as the kernel samples them: B, G, R, A bytes or R, G, B, A words, one row
// address for each source row.
template <class T>
struct SourceRows {
    std::vector<const T*> rows;
    std::vector<T> pixels;  // the rows rebuilt from floats, or a row of zeros; empty when every row is the bitmap's
};

// The input's bitmap read where it stands: its rows as they are held when the bitmap is of the
// kernel's format and holds every source pixel (a row that holds no bytes reads as zeros). False
// when the rows must be rebuilt from floats instead.
template <class T>
bool HeldBitmapRows(const d2d::KernelInput& input, int32_t width, int32_t height, SourceRows<T>& out)
{
    const d2d::Bitmap* bitmap = input.bitmap;
    const DXGI_FORMAT format = sizeof(T) == 1 ? DXGI_FORMAT_B8G8R8A8_UNORM : DXGI_FORMAT_R16G16B16A16_UNORM;
    if (bitmap == nullptr || bitmap->Format() != format || bitmap->AlphaMode() != D2D1_ALPHA_MODE_PREMULTIPLIED ||
        bitmap->Width() < UINT32(width) || bitmap->Height() < UINT32(height) || input.held.left > 0 ||
        input.held.top > 0 || input.held.right < width || input.held.bottom < height)
        return false;
    out.rows.resize(size_t(height));
    for (int32_t y = 0; y < height; ++y) {
        const BYTE* held = bitmap->HeldRowBytes(UINT32(y));
        if (held == nullptr) {
            if (out.pixels.empty())
                out.pixels.assign(size_t(width) * 4, T(0));
            out.rows[size_t(y)] = out.pixels.data();
        } else {
            out.rows[size_t(y)] = reinterpret_cast<const T*>(held);
        }
    }
    return true;
}

// The input (r, g, b, a floats of the uploaded channels, from its surface or read from its
// bitmap) back into the bitmap's pixels.
template <class T>
HRESULT RebuiltRows(const d2d::KernelInput& input, int32_t width, int32_t height, SourceRows<T>& out)
{
    out.pixels.resize(size_t(width) * size_t(height) * 4);
    out.rows.resize(size_t(height));
    for (int32_t y = 0; y < height; ++y)
        out.rows[size_t(y)] = out.pixels.data() + size_t(y) * size_t(width) * 4;
    return d2d::ForEachRowWith(
        0, height, [&] { return std::vector<float>(input.surface ? 0 : size_t(width) * 4); },
        [&](std::vector<float>& line, LONG y) {
            const float* p = input.surface ? input.surface->At(0, y) : line.data();
            if (!input.surface)
                input.ReadBitmapRow(y, 0, width, line.data());
            T* q = out.pixels.data() + size_t(y) * size_t(width) * 4;
            for (int32_t x = 0; x < width; ++x, p += 4, q += 4) {
                if constexpr (sizeof(T) == 1) {
                    q[0] = Level8(p[2]);
                    q[1] = Level8(p[1]);
                    q[2] = Level8(p[0]);
                    q[3] = Level8(p[3]);
                } else {
                    q[0] = Level16(p[0]);
                    q[1] = Level16(p[1]);
                    q[2] = Level16(p[2]);
                    q[3] = Level16(p[3]);
                }
            }
        });
}

// The bicubic rows of the output rectangle over the source's pixels, each channel c written as
// c / maximum, which the target stores as c again.
template <class T>
HRESULT RunTransform(const d2d::KernelCall& call, const d2d::KernelInput& input, const transformrows::Sampling& sampling)
{
    const int32_t width = sampling.width, height = sampling.height;
    const D2D1_RECT_L out = call.outputRect;
    const LONG outWidth = out.right - out.left;
    if (outWidth <= 0 || out.bottom <= out.top)
        return S_OK;
    SourceRows<T> source;
    try {
        if (!HeldBitmapRows(input, width, height, source))
            RETURN_IF_FAILED(RebuiltRows(input, width, height, source));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    transformrows::Sampling evenRows = sampling;
    transformrows::NoteEvenRows(evenRows, source.rows.data());

    const float scale = sizeof(T) == 1 ? 255.0f : 65535.0f;
    // Each thread's line of output samples, made before any row.
    return d2d::ForEachRowWith(
        out.top, out.bottom, [outWidth] { return std::vector<T>(size_t(outWidth) * 4); },
        [&](std::vector<T>& own, LONG y) {
            T* line = own.data();
            transformrows::TransformRowFast(evenRows, source.rows.data(), y, out.left, out.right, line);
            float* o = call.output->At(out.left, y);
            const T* s = line;
            for (LONG x = 0; x < outWidth; ++x, s += 4, o += 4) {
                if constexpr (sizeof(T) == 1) {
                    o[0] = s[2] / scale;
                    o[1] = s[1] / scale;
                    o[2] = s[0] / scale;
                } else {
                    o[0] = s[0] / scale;
                    o[1] = s[1] / scale;
                    o[2] = s[2] / scale;
                }
                o[3] = s[3] / scale;
            }
        });
}

HRESULT LayerTransformKernel(const d2d::KernelCall& call)
{
    LayerTransformArguments a;
    if (call.inputs.size() != 1 || !call.constants.Read(a) || call.output == nullptr)
        return E_INVALIDARG;
    const d2d::KernelInput& input = call.inputs[0];
    if (a.sourceWidth <= 0 || a.sourceHeight <= 0)
        return E_INVALIDARG;
    if (input.surface != nullptr) {
        const D2D1_RECT_L& r = input.surface->rect;
        if (r.left > 0 || r.top > 0 || r.right < a.sourceWidth || r.bottom < a.sourceHeight)
            return E_INVALIDARG;
    } else if (input.bitmap == nullptr) {
        return E_INVALIDARG;
    }
    transformrows::Sampling sampling{};
    sampling.inverse = D2D1_MATRIX_3X2_F{{{a.row0[0], a.row1[0], a.row0[1], a.row1[1], a.row0[2], a.row1[2]}}};
    sampling.width = a.sourceWidth;
    sampling.height = a.sourceHeight;
    sampling.interpolation = 2;
    sampling.transparentEdgeFallback = a.transparentEdgeFallback;
    if (a.sixteenBit != 0) {
        sampling.background = uint64_t(a.background64[0]) | uint64_t(a.background64[1]) << 16 |
                              uint64_t(a.background64[2]) << 32 | uint64_t(a.background64[3]) << 48;
        return RunTransform<uint16_t>(call, input, sampling);
    }
    sampling.background = a.background32;
    return RunTransform<uint8_t>(call, input, sampling);
}

}  // namespace

void CLayerTransformEffect::RegisterKernel()
{
    // The kernel samples the source anywhere: it reads the uploaded bitmap where it stands, as a
    // sampler does, rather than a surface of the whole source.
    d2d::KernelRegistry::Ensure(kShaderId, d2d::KernelKind::Pixel, &LayerTransformKernel, d2d::KernelReach::Region);
    d2d::KernelRegistry::EnsureBitmapReads(kShaderId, true);
}

HRESULT CALLBACK CLayerTransformEffect::SetArguments(IUnknown* effect, const BYTE* data, UINT32 dataSize)
{
    if (effect == nullptr || data == nullptr || dataSize != sizeof(LayerTransformArguments))
        return E_INVALIDARG;
    std::memcpy(&EffectFromBinding<CLayerTransformEffect>(effect)->m_arguments, data, sizeof(LayerTransformArguments));
    return S_OK;
}

HRESULT CLayerTransformEffect::Register(ID2D1Factory1* factory)
{
    using Self = CLayerTransformEffect;
    static const D2D1_PROPERTY_BINDING kBindings[] = {
        {L"Arguments", &Self::SetArguments, &GetEffectProperty<Self, &Self::m_arguments>},
    };
    const EffectDescriptionText text{
        L"LayerTransform",
        L"Trelmo",
        L"Transform",
        L"Maps every output pixel through the inverse layer matrix and samples the source bicubically",
        {L"Source"},
        {{L"Arguments", L"blob", L"Arguments", nullptr, nullptr, nullptr}},
    };
    return RegisterCustomEffect(factory, CLSID_LayerTransformEffect, text, kBindings, 1, &CreateEffect);
}

IFACEMETHODIMP CLayerTransformEffect::Initialize(ID2D1EffectContext* context, ID2D1TransformGraph* graph)
{
    m_effectContext = context;
    if (context == nullptr || graph == nullptr)
        return E_INVALIDARG;
    const HRESULT hr = context->LoadPixelShader(kShaderId, kCompiledShader, sizeof kCompiledShader);
    if (FAILED(hr))
        return hr;
    return graph->SetSingleTransformNode(static_cast<ID2D1DrawTransform*>(this));
}

IFACEMETHODIMP CLayerTransformEffect::PrepareForRender(D2D1_CHANGE_TYPE)
{
    return SetConstants(&m_arguments, sizeof m_arguments);
}

IFACEMETHODIMP CLayerTransformEffect::MapOutputRectToInputRects(const D2D1_RECT_L* outputRect, D2D1_RECT_L* inputRects,
                                                                 UINT32 inputRectCount) const
{
    if (inputRectCount != 1 || outputRect == nullptr || inputRects == nullptr)
        return E_INVALIDARG;
    inputRects[0] = m_inputRect;
    return S_OK;
}

IFACEMETHODIMP CLayerTransformEffect::MapInputRectsToOutputRect(const D2D1_RECT_L* inputRects, const D2D1_RECT_L*,
                                                                 UINT32 inputRectCount, D2D1_RECT_L* outputRect,
                                                                 D2D1_RECT_L* outputOpaqueSubRect)
{
    if (inputRectCount != 1 || inputRects == nullptr || outputRect == nullptr || outputOpaqueSubRect == nullptr)
        return E_INVALIDARG;
    m_inputRect = inputRects[0];
    *outputRect = D2D1_RECT_L{0, 0, m_arguments.outputWidth, m_arguments.outputHeight};
    *outputOpaqueSubRect = D2D1_RECT_L{0, 0, 0, 0};
    return S_OK;
}

IFACEMETHODIMP CLayerTransformEffect::MapInvalidRect(UINT32, D2D1_RECT_L, D2D1_RECT_L* invalidOutputRect) const
{
    if (invalidOutputRect == nullptr)
        return E_INVALIDARG;
    *invalidOutputRect = D2D1_RECT_L{0, 0, m_arguments.outputWidth, m_arguments.outputHeight};
    return S_OK;
}
