// The alpha-threshold effect: registration, constant buffer and CPU kernel.
#include "imaging/effects/point/D2DEffectAlphaThreshold.h"

#include "imaging/effects/framework/D2DEffectKernels.h"

#include <cmath>

namespace {

// With the source's straight colour c, alpha a and the constants T = AlphaThreshold and
// M = MaxOpacity (both clamped to [0, 1]):
//   alpha a' = M where a > T, else 0; colour c kept, so out = c a'.
// The comparison is strict: a transparent pixel stays transparent even at T = 0.
// The rows the source holds (its surface's, or a bitmap's read a row at a time where it stands) go
// eight pixels at a time through the AVX2 row member while VectorRowsApply() and M is finite; when
// the renderer asks for the output's clamp, each row is clamped as soon as it is written
// (ClampPixels, the renderer's own clamp).
HRESULT AlphaThresholdKernel(const d2d::KernelCall& call)
{
    float constants[2];
    if (call.inputs.size() != 1 || !call.constants.Read(constants))
        return E_INVALIDARG;
    const float threshold = constants[0];
    const float opacity = constants[1];
    const d2d::KernelInput& source = call.inputs[0];
    const auto pixel = [&](const d2d::Pixel& p) {
        const effectkernel::Straight s = effectkernel::Unpremultiply(p);
        return effectkernel::Premultiply(s.r, s.g, s.b, s.a > threshold ? opacity : 0.0f);
    };
    const auto row = [&](const float* in, float* out, size_t count) {
        auto plain = [&](size_t first, size_t n) {
            for (size_t i = first; i < first + n; ++i) {
                const float* p = in + i * 4;
                const d2d::Pixel o = pixel(d2d::Pixel{p[0], p[1], p[2], p[3]});
                float* d = out + i * 4;
                d[0] = o.r;
                d[1] = o.g;
                d[2] = o.b;
                d[3] = o.a;
            }
        };
        using Plain = decltype(plain);
        const effectkernel::RowRest rest{[](void* context, size_t first, size_t n) {
                                             (*static_cast<Plain*>(context))(first, n);
                                         },
                                         &plain};
        effectkernel::AlphaThresholdRowAvx2(in, out, count, threshold, opacity, rest);
    };
    return effectkernel::ForEachOutputRowClamping(
        call, source, effectkernel::VectorRowsApply() && std::isfinite(opacity), row, pixel);
}

}  // namespace

void CD2DEffectAlphaThreshold::RegisterKernel()
{
    d2d::KernelRegistry::Ensure(kShaderId, d2d::KernelKind::Pixel, &AlphaThresholdKernel, d2d::KernelReach::SamePixel);
    // A bitmap source (the outline's rendered edge) is read a row at a time where it stands.
    d2d::KernelRegistry::EnsureBitmapReads(kShaderId);
}

HRESULT CD2DEffectAlphaThreshold::Register(ID2D1Factory1* factory)
{
    using Self = CD2DEffectAlphaThreshold;
    static const D2D1_PROPERTY_BINDING kBindings[] = {
        // The description's Max of 1000 is metadata only: alpha never exceeds 1.
        {L"AlphaThreshold", &SetClampedFloatProperty<Self, &Self::m_alphaThreshold, 0.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_alphaThreshold>},
        {L"MaxOpacity", &SetClampedFloatProperty<Self, &Self::m_maxOpacity, 0.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_maxOpacity>},
    };
    const EffectDescriptionText text{
        kEffectRippleName,
        kEffectAuthorMicrosoft,
        kEffectCategoryStylize,
        kEffectRippleDescription,
        {L"Source"},
        {
            {L"AlphaThreshold", L"float", L"AlphaThreshold", L"0.0", L"1000.0", L"0.0"},
            {L"MaxOpacity", L"float", L"MaxOpacity", L"0.0", L"1.0", L"1.0"},
        },
    };
    return RegisterCustomEffect(factory, CLSID_D2DEffectAlphaThreshold, text, kBindings, 2, &CreateEffect);
}

IFACEMETHODIMP CD2DEffectAlphaThreshold::PrepareForRender(D2D1_CHANGE_TYPE)
{
    const float constants[2] = {m_alphaThreshold, m_maxOpacity};
    return SetConstants(constants, sizeof constants);
}
