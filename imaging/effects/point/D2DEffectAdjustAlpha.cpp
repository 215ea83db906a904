// The alpha-adjust effect: registration, constant buffer and CPU kernel.
#include "imaging/effects/point/D2DEffectAdjustAlpha.h"

#include "imaging/effects/framework/D2DEffectKernels.h"

#include <xmmintrin.h>

#include <cmath>

namespace {

// With the source's straight colour c, alpha a and the constant Adjust (clamped to [0, 1]):
//   alpha a * Adjust, colour c kept; premultiplied, out = in * Adjust on all four channels.
// The rows the source's surface holds are multiplied a pixel a vector (the same product in each
// lane; the plain form stays the reference) unless Adjust is NaN, where a NaN pixel's answer would hang on the order of the operands;
// when the renderer asks for the output's clamp, each row is clamped as soon as it is written
// (ClampPixels, the renderer's own clamp).
HRESULT AdjustAlphaKernel(const d2d::KernelCall& call)
{
    float adjust;
    if (call.inputs.size() != 1 || !call.constants.Read(adjust))
        return E_INVALIDARG;
    const d2d::KernelInput& source = call.inputs[0];
    const auto row = [&](const float* in, float* out, size_t count) {
        const __m128 k = _mm_set1_ps(adjust);
        for (size_t i = 0; i < 4 * count; i += 4)
            _mm_storeu_ps(out + i, _mm_mul_ps(_mm_loadu_ps(in + i), k));
    };
    return effectkernel::ForEachOutputRowClamping(
        call, source, !effectkernel::ReferenceKernelsOnly() && !std::isnan(adjust), row, [&](const d2d::Pixel& p) {
            return d2d::Pixel{p.r * adjust, p.g * adjust, p.b * adjust, p.a * adjust};
        });
}

}  // namespace

void CD2DEffectAdjustAlpha::RegisterKernel()
{
    d2d::KernelRegistry::Ensure(kShaderId, d2d::KernelKind::Pixel, &AdjustAlphaKernel, d2d::KernelReach::SamePixel);
}

HRESULT CD2DEffectAdjustAlpha::Register(ID2D1Factory1* factory)
{
    using Self = CD2DEffectAdjustAlpha;
    static const D2D1_PROPERTY_BINDING kBindings[] = {
        {L"Adjust", &SetClampedFloatProperty<Self, &Self::m_adjust, 0.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_adjust>},
    };
    const EffectDescriptionText text{
        L"AdjustAlpha",
        kEffectAuthorMicrosoft,
        kEffectCategoryStylize,
        kEffectRippleDescription,
        {L"Source"},
        {{L"Adjust", L"float", L"Adjust", L"0.0", L"1.0", L"1.0"}},
    };
    return RegisterCustomEffect(factory, CLSID_D2DEffectAdjustAlpha, text, kBindings, 1, &CreateEffect);
}

IFACEMETHODIMP CD2DEffectAdjustAlpha::PrepareForRender(D2D1_CHANGE_TYPE)
{
    return SetConstants(&m_adjust, sizeof m_adjust);
}
