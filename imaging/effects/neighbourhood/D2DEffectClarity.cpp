// The clarity effect: registration, the graph it builds before every render, constant buffer and
// CPU kernel.
#include "imaging/effects/neighbourhood/D2DEffectClarity.h"

#include <cmath>
#include <new>

#include <d2d1effects.h>

#include "imaging/effects/framework/D2DEffectGraph.h"
#include "imaging/effects/framework/D2DEffectKernels.h"
#include "imaging/effects/neighbourhood/D2DEffectLocalToneMap.h"
#include "imaging/filters/gpu/Direct2DUtils.h"

using Microsoft::WRL::ComPtr;

// A failed call of the graph build: reported under SetGraph at the line of the check, then returned.
#define FAILED_BUILD(hr) ReportGraphFailure((hr), __FILE__, __LINE__, "CD2DEffectClarity::SetGraph")

namespace {

using namespace effectkernel;

// Soft light of the base a under the blend s (both in [0, 1]): darker where s is below one half,
// lighter above, toward sqrt(a) (or a cubic near black) at s = 1.
float SoftLight(float a, float s)
{
    if (s <= 0.5f)
        return a - (1.0f - 2.0f * s) * a * (1.0f - a);
    const float d = a <= 0.25f ? ((16.0f * a - 12.0f) * a + 4.0f) * a : std::sqrt(a);
    return a + (2.0f * s - 1.0f) * (d - a);
}

// With the straight colours c of input 0 and b of input 1 (the blurred copy), their Rec. 709
// lumas Y and Y_b, and the constants A (clarity amount), Orton, SoftLight and W = TonalWidth^2:
//   c1 = clamp(c + A (Y - Y_b) exp(-(Y - 1/2)^2 / (2 max(W, 1e-4))))   mid-tone local contrast
//   c2 = c1 + (screen(c1, b) - c1) Orton / 2,   screen(c1, b) = 1 - (1 - c1)(1 - b)
//   c3 = c2 + (softlight(c2, b) - c2) SoftLight
// per channel, clamped to [0, 1]; input 0's alpha kept.
HRESULT ClarityKernel(const d2d::KernelCall& call)
{
    float k[4];
    if (call.inputs.size() != 2 || !call.constants.Read(k))
        return E_INVALIDARG;
    const float amount = k[0];
    const float orton = 0.5f * k[1];
    const float softLight = k[2];
    const float width = 2.0f * std::max(k[3], 1.0e-4f);
    const d2d::KernelInput& source = call.inputs[0];
    const d2d::KernelInput& blurred = call.inputs[1];
    return ForEachOutputPixel(call, [&](LONG x, LONG y) {
        const Straight c = Unpremultiply(source.Get(x, y));
        const Straight b = Unpremultiply(blurred.Get(x, y));
        const float luma = Luma709(c.r, c.g, c.b);
        const float mid = luma - 0.5f;
        const float detail = amount * (luma - Luma709(b.r, b.g, b.b)) * std::exp(-(mid * mid) / width);
        auto channel = [&](float v, float blur) {
            const float c1 = Clamp01(v + detail);
            const float screen = 1.0f - (1.0f - c1) * (1.0f - blur);
            const float c2 = c1 + (screen - c1) * orton;
            return Clamp01(c2 + (SoftLight(c2, blur) - c2) * softLight);
        };
        return Premultiply(channel(c.r, b.r), channel(c.g, b.g), channel(c.b, b.b), c.a);
    });
}

}  // namespace

void CD2DEffectClarity::RegisterKernel()
{
    d2d::KernelRegistry::Ensure(kShaderId, d2d::KernelKind::Pixel, &ClarityKernel);
}

HRESULT CD2DEffectClarity::Register(ID2D1Factory1* factory)
{
    static constexpr const char* kRegister = "CD2DEffectClarity::Register";
    const HRESULT hr = RegisterDescription(factory, kRegister);
    if (FAILED(hr))
        return hr;
    return RegisterEffectsBuiltOn(factory, {&CD2DEffectLocalToneMap::Register}, D2DSourceName(__FILE__), __LINE__,
                                  kRegister);
}

HRESULT CD2DEffectClarity::RegisterDescriptionSilently(ID2D1Factory1* factory)
{
    return RegisterDescription(factory, nullptr);
}

HRESULT CD2DEffectClarity::RegisterDescription(ID2D1Factory1* factory, const char* logFunction)
{
    using Self = CD2DEffectClarity;
    static const D2D1_PROPERTY_BINDING kBindings[] = {
        {L"Clarity", &SetClampedFloatProperty<Self, &Self::m_clarity, -1.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_clarity>},
        {L"Orton", &SetClampedFloatProperty<Self, &Self::m_orton, 0.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_orton>},
        {L"SoftLight", &SetClampedFloatProperty<Self, &Self::m_softLight, 0.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_softLight>},
        {L"TonalWidth", &SetClampedFloatProperty<Self, &Self::m_tonalWidth, 0.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_tonalWidth>},
        {L"EnhancedEdgeProcessing", &SetStoredProperty<Self, &Self::m_enhancedEdgeProcessing>,
         &GetEffectProperty<Self, &Self::m_enhancedEdgeProcessing>},
        {L"Radius", &SetClampedFloatProperty<Self, &Self::m_radius, 0.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_radius>},
        {L"ImageSize", &SetStoredProperty<Self, &Self::m_imageSize>, &GetEffectProperty<Self, &Self::m_imageSize>},
    };
    const EffectDescriptionText text{
        L"Clarity",
        L"Vantrel",
        L"Photo",
        L"Adds clarity and softness effects",
        {L"Source"},
        {
            {L"Clarity", L"float", L"Clarity", L"-1.0", L"1.0", nullptr},
            {L"Orton", L"float", L"Orton", L"0.0", L"1.0", nullptr},
            {L"SoftLight", L"float", L"Soft Light", L"0.0", L"1.0", nullptr},
            {L"TonalWidth", L"float", L"Tonal Width", L"0.0", L"1.0", nullptr},
            {L"EnhancedEdgeProcessing", L"bool", L"Enhanced Edge Processing", nullptr, nullptr, L"true"},
            {L"Radius", L"float", L"Radius", L"0.0", L"1.0", nullptr},
            {L"ImageSize", L"vector2", L"Image Size", L"(1.0, 1.0)", nullptr, L"(1000.0, 1000.0)"},
        },
    };
    return RegisterCustomEffect(factory, CLSID_D2DEffectClarity, text, kBindings, 7, &CreateEffect,
                                D2DSourceName(__FILE__), __LINE__, logFunction);
}

IFACEMETHODIMP CD2DEffectClarity::Initialize(ID2D1EffectContext* context, ID2D1TransformGraph* graph)
{
    m_effectContext = context;
    m_graph = graph;
    const HRESULT hr = LoadPixelShaderFolderForm(context, kShaderId, kShaderFile, D2DSourceName(__FILE__), __LINE__,
                                                 "CD2DEffectClarity::Initialize");
    return FAILED(hr) ? hr : S_OK;
}

IFACEMETHODIMP CD2DEffectClarity::PrepareForRender(D2D1_CHANGE_TYPE)
{
    SetGraph(m_graph.Get());
    return S_OK;
}

IFACEMETHODIMP CD2DEffectClarity::SetDrawInfo(ID2D1DrawInfo* drawInfo)
{
    const float constants[4] = {m_enhancedEdgeProcessing != 0 ? m_clarity * 1.25f : m_clarity, m_orton, m_softLight,
                                m_tonalWidth * m_tonalWidth};
    const HRESULT hr = SelectShaderWithConstants(drawInfo, kShaderId, constants, sizeof constants,
                                                 D2DSourceName(__FILE__), __LINE__, "CD2DEffectClarity::SetDrawInfo");
    if (SUCCEEDED(hr))
        m_drawInfo = drawInfo;
    return hr;
}

IFACEMETHODIMP CD2DEffectClarity::SetGraph(ID2D1TransformGraph* graph)
{
    try {
        return BuildGraph(graph);
    } catch (const std::bad_alloc&) {
        return FAILED_BUILD(E_OUTOFMEMORY);
    }
}

HRESULT CD2DEffectClarity::BuildGraph(ID2D1TransformGraph* graph)
{
    if (graph == nullptr || !m_effectContext)
        return E_POINTER;
    ID2D1EffectContext* context = m_effectContext.Get();
    // The graph of the last render goes first: this transform cannot be added to it twice.
    graph->Clear();

    const float width = m_imageSize.x, height = m_imageSize.y;
    const float r = 0.5f * std::sqrt(width * width + height * height) * m_radius;
    ID2D1DrawTransform* self = this;
    HRESULT hr;
    if (FAILED(hr = graph->AddNode(self)))
        return FAILED_BUILD(hr);
    if (FAILED(hr = graph->ConnectToEffectInput(0, self, 0)))
        return FAILED_BUILD(hr);

    ComPtr<ID2D1Effect> effect;
    ComPtr<ID2D1TransformNode> node;
    if (m_enhancedEdgeProcessing != 0) {
        // An edge-preserving copy over RGB: four levels to add clarity, one to take it away.
        if (FAILED(hr = CreateGraphEffect(context, CLSID_D2DEffectLocalToneMap, effect)))
            return FAILED_BUILD(hr);
        SetEffectValue(effect.Get(), CD2DEffectLocalToneMap::kLuminanceMode, static_cast<INT32>(0));
        const UINT32 levels = m_clarity > 0.0f ? 4 : 1;
        SetEffectValue(effect.Get(), CD2DEffectLocalToneMap::kMultiscaleLevels, levels);
        SetEffectValue(effect.Get(), CD2DEffectLocalToneMap::kRadius, 2.0f * r);
        if (FAILED(hr = AddEffectNode(context, graph, effect.Get(), node)))
            return FAILED_BUILD(hr);
    } else {
        if (FAILED(hr = CreateGraphEffect(context, CLSID_D2D1GaussianBlur, effect)))
            return FAILED_BUILD(hr);
        if (FAILED(hr = SetEffectValue(effect.Get(), D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION, r)))
            return FAILED_BUILD(hr);
        if (FAILED(hr = SetEffectValue(effect.Get(), D2D1_GAUSSIANBLUR_PROP_BORDER_MODE,
                                       static_cast<UINT32>(D2D1_BORDER_MODE_HARD))))
            return FAILED_BUILD(hr);
        if (FAILED(hr = context->CreateTransformNodeFromEffect(effect.Get(), node.ReleaseAndGetAddressOf())))
            return FAILED_BUILD(hr);
        graph->AddNode(node.Get());
    }
    if (FAILED(hr = graph->ConnectToEffectInput(0, node.Get(), 0)))
        return FAILED_BUILD(hr);
    if (FAILED(hr = graph->ConnectNode(node.Get(), self, 1)))
        return FAILED_BUILD(hr);
    if (FAILED(hr = graph->SetOutputNode(self)))
        return FAILED_BUILD(hr);
    return S_OK;
}
