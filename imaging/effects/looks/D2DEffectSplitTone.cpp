// The split-tone effect: registration, the graph, constant buffer and CPU kernel.
#include "imaging/effects/looks/D2DEffectSplitTone.h"

#include <cmath>

#include "imaging/effects/framework/D2DEffectGraph.h"
#include "imaging/effects/framework/D2DEffectKernels.h"
#include "imaging/filters/gpu/Direct2DUtils.h"

namespace {

using namespace effectkernel;

// The shadows' share of a pixel of lightness l for a balance b: with the pivot
// p = 0.25 + 0.75 |b| / 50, w(x) = exp(-10.716735 (x - p)^2) from p up and 1 below it; from
// balance 0 on the curve is mirrored, 1 - w(1 - l), so that the highlights gain the share.
float ShadowShare(float l, float balance)
{
    const float t = balance + 50.0f;
    const float d = t >= 50.0f ? t - 50.0f : 50.0f - t;
    const float pivot = d * 0.02f * 0.75f + 0.25f;
    auto w = [pivot](float x) {
        return x >= pivot ? std::exp((x - pivot) * (x - pivot) * -10.716735f) : 1.0f;
    };
    return t >= 50.0f ? 1.0f - w(1.0f - l) : w(l);
}

// The fully saturated colour of the hue (in turns, any number of them) at the lightness.
Rgb Tint(float hue, float lightness)
{
    return FromHsl(Hsl{hue - std::floor(hue), 1.0f, lightness});
}

// With the constants (HighlightsHue, HighlightsSaturation, ShadowsHue, ShadowsSaturation, Balance)
// and the straight colour c of HSL lightness l: each channel moves toward the shadow tint of l by
// aS = 0.75 ShadowsSaturation and toward the highlight tint by aH = 0.75 HighlightsSaturation,
//   c' = (tH aH + c (1 - aH)) (1 - ws) + (tS aS + c (1 - aS)) ws,   ws = ShadowShare(l),
// clamped to [0, 1]; alpha kept.
auto SplitTonePixel(const float (&k)[5])
{
    const float highlightHue = k[0], highlightAmount = k[1] * 0.75f;
    const float shadowHue = k[2], shadowAmount = k[3] * 0.75f;
    const float balance = k[4];
    return [=](const Straight& s) {
        const float l = 0.5f * (std::max({s.r, s.g, s.b}) + std::min({s.r, s.g, s.b}));
        const float ws = ShadowShare(l, balance);
        const Rgb tS = Tint(shadowHue, l);
        const Rgb tH = Tint(highlightHue, l);
        auto mix = [&](float c, float shadow, float highlight) {
            const float sh = shadow * shadowAmount + c * (1.0f - shadowAmount);
            const float hi = highlight * highlightAmount + c * (1.0f - highlightAmount);
            return Clamp01(hi * (1.0f - ws) + sh * ws);
        };
        return Premultiply(mix(s.r, tS.r, tH.r), mix(s.g, tS.g, tH.g), mix(s.b, tS.b, tH.b), s.a);
    };
}

HRESULT SplitToneKernel(const d2d::KernelCall& call)
{
    return MapStraightPixels<5>(call, &SplitTonePixel);
}

}  // namespace

void CD2DEffectSplitTone::RegisterKernel()
{
    d2d::KernelRegistry::Ensure(kShaderId, d2d::KernelKind::Pixel, &SplitToneKernel, d2d::KernelReach::SamePixel);
}

HRESULT CD2DEffectSplitTone::Register(ID2D1Factory1* factory)
{
    return Register(factory, "CD2DEffectSplitTone::Register");
}

HRESULT CD2DEffectSplitTone::RegisterSilently(ID2D1Factory1* factory)
{
    return Register(factory, nullptr);
}

HRESULT CD2DEffectSplitTone::Register(ID2D1Factory1* factory, const char* logFunction)
{
    using Self = CD2DEffectSplitTone;
    static const D2D1_PROPERTY_BINDING kBindings[] = {
        {L"ShadowsHue", &SetStoredProperty<Self, &Self::m_shadowsHue>, &GetEffectProperty<Self, &Self::m_shadowsHue>},
        {L"ShadowsSaturation", &SetStoredProperty<Self, &Self::m_shadowsSaturation>,
         &GetEffectProperty<Self, &Self::m_shadowsSaturation>},
        {L"HighlightsHue", &SetStoredProperty<Self, &Self::m_highlightsHue>,
         &GetEffectProperty<Self, &Self::m_highlightsHue>},
        {L"HighlightsSaturation", &SetStoredProperty<Self, &Self::m_highlightsSaturation>,
         &GetEffectProperty<Self, &Self::m_highlightsSaturation>},
        {L"Balance", &SetStoredProperty<Self, &Self::m_balance>, &GetEffectProperty<Self, &Self::m_balance>},
    };
    const EffectDescriptionText text{
        L"SplitTone",
        L"Vantrel",
        L"Photo",
        L"Changes the look and feel of a photograph by applying a color filter",
        {L"Source"},
        {
            {L"ShadowsHue", L"float", L"ShadowsHue", nullptr, nullptr, nullptr},
            {L"ShadowsSaturation", L"float", L"ShadowsSaturation", nullptr, nullptr, nullptr},
            {L"HighlightsHue", L"float", L"HighlightsHue", nullptr, nullptr, nullptr},
            {L"HighlightsSaturation", L"float", L"HighlightsSaturation", nullptr, nullptr, nullptr},
            {L"Balance", L"float", L"Balance", nullptr, nullptr, nullptr},
        },
    };
    return RegisterCustomEffect(factory, CLSID_D2DEffectSplitTone, text, kBindings, 5, &CreateEffect,
                                D2DSourceName(__FILE__), __LINE__, logFunction);
}

IFACEMETHODIMP CD2DEffectSplitTone::Initialize(ID2D1EffectContext* context, ID2D1TransformGraph* graph)
{
    m_effectContext = context;
    m_graph = graph;
    if (context == nullptr || graph == nullptr)
        return E_INVALIDARG;
    // A shader that cannot be loaded is reported; the graph is set all the same.
    LoadPixelShaderFolderForm(context, kShaderId, kShaderFile, D2DSourceName(__FILE__), __LINE__,
                              "CD2DEffectSplitTone::Initialize");
    graph->SetSingleTransformNode(static_cast<ID2D1DrawTransform*>(this));
    return S_OK;
}

IFACEMETHODIMP CD2DEffectSplitTone::PrepareForRender(D2D1_CHANGE_TYPE)
{
    SetGraph(m_graph.Get());
    return S_OK;
}

IFACEMETHODIMP CD2DEffectSplitTone::SetGraph(ID2D1TransformGraph* graph)
{
    if (graph == nullptr)
        return E_INVALIDARG;
    return graph->SetSingleTransformNode(static_cast<ID2D1DrawTransform*>(this));
}

IFACEMETHODIMP CD2DEffectSplitTone::SetDrawInfo(ID2D1DrawInfo* drawInfo)
{
    const float constants[5] = {m_highlightsHue, m_highlightsSaturation, m_shadowsHue, m_shadowsSaturation,
                                m_balance};
    const HRESULT hr = SelectShaderWithConstants(drawInfo, kShaderId, constants, sizeof constants,
                                                 D2DSourceName(__FILE__), __LINE__, "CD2DEffectSplitTone::SetDrawInfo");
    if (SUCCEEDED(hr))
        m_drawInfo = drawInfo;
    return hr;
}
