// The Levels effect: registration, constant buffer and CPU kernel.
#include "imaging/effects/D2DEffectLevels.h"

#include <cmath>
#include <cstring>
#include <optional>

#include "imaging/effects/D2DEffectKernels.h"

namespace {

using namespace effectkernel;

// With the straight colour c and, per stage, black b, white w and gamma g: ((c - b)/(w - b))
// clamped to [0, 1], raised to 1/g (g <= 0 counts as 1); w <= b makes a step (1 from b up, else 0).
// The master stage runs first, then the channel's own; alpha kept.
float LevelsStage(float c, float black, float white, float gamma)
{
    if (white <= black)
        return c >= black ? 1.0f : 0.0f;
    const float x = Clamp01((c - black) / (white - black));
    return gamma > 0.0f ? std::pow(x, 1.0f / gamma) : x;
}

// One channel's curve: the master stage, then the channel's own (channel 1, 2 or 3).
struct LevelsCurve {
    float k[12];
    int channel;
    float operator()(float c) const
    {
        return LevelsStage(LevelsStage(c, k[0], k[1], k[2]), k[3 * channel], k[3 * channel + 1], k[3 * channel + 2]);
    }
};
using LevelsMemo = LevelMemo<LevelsCurve>;
struct LevelsCurves {
    LevelsMemo r, g, b;
};

// The curves the calling thread used last, with their constants: a kernel drawn in bands of rows
// is called once per band, and memos made afresh for each band would work out most levels again.
// Another set of constants makes new ones.
LevelsCurves* ThreadCurves(const float (&k)[12])
{
    // (A memo without memory for its table works every level out; nothing here throws.)
    struct Kept {
        float k[12];
        std::optional<LevelsCurves> curves;
    };
    thread_local Kept kept{};
    if (!kept.curves || std::memcmp(kept.k, k, sizeof k) != 0) {
        kept.curves.reset();
        LevelsCurve curve{};
        std::memcpy(curve.k, k, sizeof k);
        auto channel = [&curve](int c) {
            LevelsCurve each = curve;
            each.channel = c;
            return LevelsMemo(each);
        };
        kept.curves.emplace(LevelsCurves{channel(1), channel(2), channel(3)});
        std::memcpy(kept.k, k, sizeof k);
    }
    return &*kept.curves;
}

// Each channel's curve depends on that channel's level alone, so each thread remembers the
// curves' results per level.
HRESULT LevelsKernel(const d2d::KernelCall& call)
{
    float k[12];
    if (call.inputs.size() != 1 || !call.constants.Read(k))
        return E_INVALIDARG;
    const d2d::KernelInput& source = call.inputs[0];
    return ForEachOutputPixelWith(
        call, [&] { return ThreadCurves(k); },
        [&](LevelsCurves* curves, LONG x, LONG y) {
            const Straight s = Unpremultiply(source.Get(x, y));
            return Premultiply(curves->r(s.r), curves->g(s.g), curves->b(s.b), s.a);
        });
}

}  // namespace

void CD2DEffectLevels::RegisterKernel()
{
    d2d::KernelRegistry::Ensure(kShaderId, d2d::KernelKind::Pixel, &LevelsKernel, d2d::KernelReach::SamePixel);
}

HRESULT CD2DEffectLevels::Register(ID2D1Factory1* factory)
{
    using Self = CD2DEffectLevels;
    static const D2D1_PROPERTY_BINDING kBindings[] = {
        {L"BlackPointRGB", &SetClampedFloatProperty<Self, &Self::m_blackRgb, 0.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_blackRgb>},
        {L"WhitePointRGB", &SetClampedFloatProperty<Self, &Self::m_whiteRgb, 0.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_whiteRgb>},
        {L"GammaRGB", &SetClampedFloatProperty<Self, &Self::m_gammaRgb, 0.0f, 10.0f>,
         &GetEffectProperty<Self, &Self::m_gammaRgb>},
        {L"BlackPointRed", &SetClampedFloatProperty<Self, &Self::m_blackRed, 0.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_blackRed>},
        {L"WhitePointRed", &SetClampedFloatProperty<Self, &Self::m_whiteRed, 0.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_whiteRed>},
        {L"GammaRed", &SetClampedFloatProperty<Self, &Self::m_gammaRed, 0.0f, 10.0f>,
         &GetEffectProperty<Self, &Self::m_gammaRed>},
        {L"BlackPointGreen", &SetClampedFloatProperty<Self, &Self::m_blackGreen, 0.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_blackGreen>},
        {L"WhitePointGreen", &SetClampedFloatProperty<Self, &Self::m_whiteGreen, 0.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_whiteGreen>},
        {L"GammaGreen", &SetClampedFloatProperty<Self, &Self::m_gammaGreen, 0.0f, 10.0f>,
         &GetEffectProperty<Self, &Self::m_gammaGreen>},
        {L"BlackPointBlue", &SetClampedFloatProperty<Self, &Self::m_blackBlue, 0.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_blackBlue>},
        {L"WhitePointBlue", &SetClampedFloatProperty<Self, &Self::m_whiteBlue, 0.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_whiteBlue>},
        {L"GammaBlue", &SetClampedFloatProperty<Self, &Self::m_gammaBlue, 0.0f, 10.0f>,
         &GetEffectProperty<Self, &Self::m_gammaBlue>},
    };
    const EffectDescriptionText text{
        L"Levels",
        kEffectAuthorMicrosoft,
        kEffectCategoryStylize,
        kEffectRippleDescription,
        {L"Source"},
        {
         {L"BlackPointRGB", L"float", L"BlackPointRGB", nullptr, nullptr, nullptr},
         {L"WhitePointRGB", L"float", L"WhitePointRGB", nullptr, nullptr, nullptr},
         {L"GammaRGB", L"float", L"GammaRGB", nullptr, nullptr, nullptr},
         {L"BlackPointRed", L"float", L"BlackPointRed", nullptr, nullptr, nullptr},
         {L"WhitePointRed", L"float", L"WhitePointRed", nullptr, nullptr, nullptr},
         {L"GammaRed", L"float", L"GammaRed", nullptr, nullptr, nullptr},
         {L"BlackPointGreen", L"float", L"BlackPointGreen", nullptr, nullptr, nullptr},
         {L"WhitePointGreen", L"float", L"WhitePointGreen", nullptr, nullptr, nullptr},
         {L"GammaGreen", L"float", L"GammaGreen", nullptr, nullptr, nullptr},
         {L"BlackPointBlue", L"float", L"BlackPointBlue", nullptr, nullptr, nullptr},
         {L"WhitePointBlue", L"float", L"WhitePointBlue", nullptr, nullptr, nullptr},
         {L"GammaBlue", L"float", L"GammaBlue", nullptr, nullptr, nullptr},
        },
    };
    return RegisterCustomEffect(factory, CLSID_D2DEffectLevels, text, kBindings, 12, &CreateEffect);
}

IFACEMETHODIMP CD2DEffectLevels::PrepareForRender(D2D1_CHANGE_TYPE)
{
    const float constants[12] = {m_blackRgb, m_whiteRgb, m_gammaRgb, m_blackRed, m_whiteRed, m_gammaRed, m_blackGreen, m_whiteGreen, m_gammaGreen, m_blackBlue, m_whiteBlue, m_gammaBlue};
    return SetConstants(constants, sizeof constants);
}
