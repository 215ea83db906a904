// The unsharp-mask effect: registration, its blur, the graph, constant buffer and CPU kernel.
#include "imaging/effects/neighbourhood/D2DEffectUnsharpMask.h"

#include <omp.h>

#include <cmath>

#include "imaging/effects/framework/D2DEffectKernels.h"
#include "platform/d2d/RowLoops.h"

namespace {

using namespace effectkernel;

// With the straight colours c of input 0 and t of input 1 (the blurred copy) and the constants
// S = Strength, Threshold, Detail (Radius only drives the blur):
//   c + 2 S (1 + Detail / 100)(c - t) where |Y(c - t)| > Threshold (Y the Rec. 709 luma), else c;
// clamped to [0, 1], input 0's alpha kept.
HRESULT UnsharpMaskKernel(const d2d::KernelCall& call)
{
    float k[4];
    if (call.inputs.size() != 2 || !call.constants.Read(k))
        return E_INVALIDARG;
    if (call.output == nullptr)
        return E_INVALIDARG;
    const float amount = 2.0f * k[0] * (1.0f + k[3] / 100.0f);
    const float threshold = k[2];
    const d2d::KernelInput& source = call.inputs[0];
    const d2d::KernelInput& blurred = call.inputs[1];
    const auto pixel = [&](const d2d::Pixel& s, const d2d::Pixel& b) {
        const Straight c = Unpremultiply(s);
        const Straight t = Unpremultiply(b);
        const float dr = c.r - t.r, dg = c.g - t.g, db = c.b - t.b;
        if (!(std::fabs(Luma709(dr, dg, db)) > threshold))
            return Premultiply(c.r, c.g, c.b, c.a);
        return Premultiply(Clamp01(c.r + amount * dr), Clamp01(c.g + amount * dg), Clamp01(c.b + amount * db), c.a);
    };
    const D2D1_RECT_L r = call.outputRect;
    const size_t width = static_cast<size_t>(r.right - r.left);
    // Both inputs' rows as Get reads them: a surface's own row where it holds it, else (the source
    // may come as the bitmap itself) read into two rows of room of the thread's own in the call's
    // scratch, so that no float copy of the source is made for the tile.
    const int threads = d2d::InsideParallelRegion() ? 1 : omp_get_max_threads();
    const size_t roomOfThread = 8 * width;
    float* const room = call.scratch.Get<float>(static_cast<size_t>(threads) * roomOfThread);
    if (room == nullptr)
        return E_OUTOFMEMORY;
    const bool vector = VectorRowsApply();
    return d2d::ForEachRow(r.top, r.bottom, true, [&](LONG y) {
        float* o = call.output->At(r.left, y);
        float* own = room + (threads > 1 ? static_cast<size_t>(omp_get_thread_num()) : 0) * roomOfThread;
        const float* s = source.Row(y, r.left, static_cast<LONG>(width), own);
        const float* b = blurred.Row(y, r.left, static_cast<LONG>(width), own + 4 * width);
        auto plain = [&](size_t first, size_t count) {
            for (size_t i = first; i < first + count; ++i) {
                const float* p = s + i * 4;
                const float* q = b + i * 4;
                const d2d::Pixel v = pixel(d2d::Pixel{p[0], p[1], p[2], p[3]}, d2d::Pixel{q[0], q[1], q[2], q[3]});
                float* w = o + i * 4;
                w[0] = v.r, w[1] = v.g, w[2] = v.b, w[3] = v.a;
            }
        };
        if (!vector) {
            plain(0, width);
            return;
        }
        // The row member hands back what it does not take.
        using Plain = decltype(plain);
        const RowRest rest{[](void* context, size_t first, size_t count) {
                               (*static_cast<Plain*>(context))(first, count);
                           },
                           &plain};
        UnsharpMaskRowAvx2(s, b, o, width, amount, threshold, rest);
    });
}

constexpr float kInitialDeviation = 10.0f;

}  // namespace

void CD2DEffectUnsharpMask::RegisterKernel()
{
    // Both inputs are read at the output pixel only, so the output can be drawn in bands; the source
    // may come as the bitmap itself (its rows are read as a surface of it would hold them).
    d2d::KernelRegistry::Ensure(kShaderId, d2d::KernelKind::Pixel, &UnsharpMaskKernel, d2d::KernelReach::SamePixel);
    d2d::KernelRegistry::EnsureBitmapReads(kShaderId);
}

HRESULT CALLBACK CD2DEffectUnsharpMask::SetRadius(IUnknown* effect, const BYTE* data, UINT32 dataSize)
{
    if (effect == nullptr || data == nullptr || dataSize != sizeof(float))
        return E_INVALIDARG;
    float value;
    std::memcpy(&value, data, sizeof value);
    CD2DEffectUnsharpMask* self = EffectFromBinding<CD2DEffectUnsharpMask>(effect);
    self->m_radius = ClampEffectFloat(value, 0.0f, 1000.0f);
    if (self->m_blur)
        self->m_blur->SetValue(D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION, value / 2.0f);
    return S_OK;
}

HRESULT CD2DEffectUnsharpMask::Register(ID2D1Factory1* factory)
{
    using Self = CD2DEffectUnsharpMask;
    static const D2D1_PROPERTY_BINDING kBindings[] = {
        {L"Strength", &SetClampedFloatProperty<Self, &Self::m_strength, -1.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_strength>},
        {L"Radius", &SetRadius, &GetEffectProperty<Self, &Self::m_radius>},
        {L"Threshold", &SetClampedFloatProperty<Self, &Self::m_threshold, 0.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_threshold>},
        {L"Detail", &SetClampedFloatProperty<Self, &Self::m_detail, 0.0f, 100.0f>,
         &GetEffectProperty<Self, &Self::m_detail>},
    };
    const EffectDescriptionText text{
        L"UnsharpMask",
        kEffectAuthorMicrosoft,
        kEffectCategoryStylize,
        kEffectRippleDescription,
        {L"Source", L"Blurred"},
        {
            {L"Strength", L"float", L"Strength", nullptr, nullptr, nullptr},
            {L"Radius", L"float", L"Radius", nullptr, nullptr, nullptr},
            {L"Threshold", L"float", L"Threshold", nullptr, nullptr, nullptr},
            {L"Detail", L"float", L"Detail", nullptr, nullptr, nullptr},
        },
    };
    return RegisterCustomEffect(factory, CLSID_D2DEffectUnsharpMask, text, kBindings, 4, &CreateEffect);
}

IFACEMETHODIMP CD2DEffectUnsharpMask::Initialize(ID2D1EffectContext* context, ID2D1TransformGraph* graph)
{
    m_effectContext = context;
    if (context == nullptr || graph == nullptr)
        return E_INVALIDARG;
    const HRESULT loaded = LoadPixelShaderBesideExecutable(context, kShaderId, kShaderFile);
    // A shader whose bytes could not be held fails at once: the graph built without it would only
    // report its own node as not found.
    if (loaded == S_FALSE || loaded == E_OUTOFMEMORY)
        return loaded;
    HRESULT hr = context->CreateEffect(CLSID_D2D1GaussianBlur, m_blur.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return hr;
    m_blur->SetValue(D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION, kInitialDeviation);
    m_blur->SetValue(D2D1_GAUSSIANBLUR_PROP_BORDER_MODE, D2D1_BORDER_MODE_HARD);

    ID2D1DrawTransform* self = static_cast<ID2D1DrawTransform*>(this);
    if (SUCCEEDED(loaded) &&
        SUCCEEDED(context->CreateTransformNodeFromEffect(m_blur.Get(), m_blurNode.ReleaseAndGetAddressOf())) &&
        SUCCEEDED(graph->AddNode(m_blurNode.Get())))
        graph->AddNode(self);

    // The description's second input is not wired: the shader's input 1 is the blurred source.
    graph->ConnectToEffectInput(0, m_blurNode.Get(), 0);
    hr = graph->ConnectToEffectInput(0, self, 0);
    if (FAILED(hr))
        return hr;
    hr = graph->ConnectNode(m_blurNode.Get(), self, 1);
    if (FAILED(hr))
        return hr;
    return graph->SetOutputNode(self);
}

IFACEMETHODIMP CD2DEffectUnsharpMask::PrepareForRender(D2D1_CHANGE_TYPE)
{
    const float constants[4] = {m_strength, m_radius, m_threshold, m_detail};
    return SetConstants(constants, sizeof constants);
}

IFACEMETHODIMP CD2DEffectUnsharpMask::SetDrawInfo(ID2D1DrawInfo* drawInfo)
{
    m_drawInfo = drawInfo;
    if (drawInfo == nullptr)
        return E_INVALIDARG;
    HRESULT hr = drawInfo->SetPixelShader(kShaderId, D2D1_PIXEL_OPTIONS_NONE);
    if (FAILED(hr))
        return hr;
    const D2D1_INPUT_DESCRIPTION point{D2D1_FILTER_MIN_MAG_MIP_POINT, 1};
    hr = drawInfo->SetInputDescription(0, point);
    if (FAILED(hr))
        return hr;
    for (UINT32 i = 0; i < GetInputCount() && SUCCEEDED(hr); ++i)
        hr = drawInfo->SetInputDescription(i, point);
    return hr;
}

IFACEMETHODIMP CD2DEffectUnsharpMask::MapInputRectsToOutputRect(const D2D1_RECT_L* inputRects,
                                                                const D2D1_RECT_L* inputOpaqueSubRects,
                                                                UINT32 inputRectCount, D2D1_RECT_L* outputRect,
                                                                D2D1_RECT_L* outputOpaqueSubRect)
{
    if (inputRectCount != kInputs || inputRects == nullptr)
        return E_INVALIDARG;
    const D2D1_RECT_L& a = inputRects[0];
    const D2D1_RECT_L& b = inputRects[1];
    if (a.left != b.left || a.top != b.top || a.right != b.right || a.bottom != b.bottom)
        return E_INVALIDARG;
    return CD2DSinglePassEffect::MapInputRectsToOutputRect(inputRects, inputOpaqueSubRects, inputRectCount, outputRect,
                                                           outputOpaqueSubRect);
}
