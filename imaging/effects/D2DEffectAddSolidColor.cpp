// The solid-colour effect: its registration, constant buffer and CPU kernel.
#include "imaging/effects/D2DEffectAddSolidColor.h"

#include "imaging/effects/D2DEffectKernels.h"

namespace {

// With the source's straight colour c and alpha a, and the constants (R, G, B, A):
//   out = (c + ((R, G, B) - c) * A) * a, alpha a.
// All four constants are clamped to [0, 1] by the setters, so the colour stays within [0, 1] and
// never exceeds alpha; a transparent pixel stays transparent.
HRESULT AddSolidColorKernel(const d2d::KernelCall& call)
{
    float c[4];
    if (call.inputs.size() != 1 || !call.constants.Read(c))
        return E_INVALIDARG;
    const d2d::KernelInput& source = call.inputs[0];
    return effectkernel::ForEachOutputPixel(call, [&](LONG x, LONG y) {
        const effectkernel::Straight s = effectkernel::Unpremultiply(source.Get(x, y));
        return effectkernel::Premultiply(s.r + (c[0] - s.r) * c[3], s.g + (c[1] - s.g) * c[3],
                                         s.b + (c[2] - s.b) * c[3], s.a);
    });
}

}  // namespace

void CD2DEffectAddSolidColor::RegisterKernel()
{
    d2d::KernelRegistry::Ensure(kShaderId, d2d::KernelKind::Pixel, &AddSolidColorKernel, d2d::KernelReach::SamePixel);
}

HRESULT CD2DEffectAddSolidColor::Register(ID2D1Factory1* factory)
{
    using Self = CD2DEffectAddSolidColor;
    static const D2D1_PROPERTY_BINDING kBindings[] = {
        {L"Red", &SetClampedFloatProperty<Self, &Self::m_red, 0.0f, 1.0f>, &GetEffectProperty<Self, &Self::m_red>},
        {L"Green", &SetClampedFloatProperty<Self, &Self::m_green, 0.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_green>},
        {L"Blue", &SetClampedFloatProperty<Self, &Self::m_blue, 0.0f, 1.0f>, &GetEffectProperty<Self, &Self::m_blue>},
        {L"Alpha", &SetClampedFloatProperty<Self, &Self::m_alpha, 0.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_alpha>},
    };
    const EffectDescriptionText text{
        kEffectRippleName,
        kEffectAuthorMicrosoft,
        kEffectCategoryStylize,
        kEffectRippleDescription,
        {L"Source"},
        {
            {L"Red", L"float", L"Frequency", L"0.0", L"1000.0", L"0.0"},
            {L"Green", L"float", L"Phase", L"-100.0", L"100.0", L"0.0"},
            {L"Blue", L"float", L"Amplitude", L"0.0001", L"1000.0", L"0.0"},
            {L"Alpha", L"float", L"Spread", L"0.0001", L"1000.0", L"0.0"},
        },
    };
    return RegisterCustomEffect(factory, CLSID_D2DEffectAddSolidColor, text, kBindings, 4, &CreateEffect);
}

IFACEMETHODIMP CD2DEffectAddSolidColor::PrepareForRender(D2D1_CHANGE_TYPE)
{
    const float constants[4] = {m_red, m_green, m_blue, m_alpha};
    return SetConstants(constants, sizeof constants);
}
