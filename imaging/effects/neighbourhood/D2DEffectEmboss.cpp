// The emboss effect: registration, constant buffer and CPU kernel.
#include "imaging/effects/neighbourhood/D2DEffectEmboss.h"

#include <cmath>

#include "imaging/effects/framework/D2DEffectKernels.h"

namespace {

// With the constants Azimuth, Elevation and Weight (each clamped to [-1, 1]):
//   h(x, y) = 0.2126 r + 0.7152 g + 0.0722 b of the premultiplied source, 0 outside the request
//             (the effect asks for no margin; the request is the whole draw's, so that a tile
//             reads its neighbours' heights: the kernel registers a margin of one pixel);
//   dh/dx = (h(x + 1, y) - h(x - 1, y)) / 2, dh/dy = (h(x, y + 1) - h(x, y - 1)) / 2;
//   N = normalize(-8 Weight dh/dx, -8 Weight dh/dy, 1);
//   L = (cos e cos t, cos e sin t, sin e) with t = pi Azimuth and e = pi / 2 Elevation;
//   out = opaque grey g = 0.5 + 0.5 (N . L - L.z), so that flat ground is 0.5 whatever the light.
// Our choice beyond that: g is clamped to [0, 1] (a light from below the ground could push it past
// either end).
HRESULT EmbossKernel(const d2d::KernelCall& call)
{
    float constants[3];
    if (call.inputs.size() != 1 || !call.constants.Read(constants))
        return E_INVALIDARG;
    const double pi = 3.14159265358979323846;
    const double azimuth = pi * constants[0];
    const double elevation = pi / 2 * constants[1];
    const float lx = static_cast<float>(std::cos(elevation) * std::cos(azimuth));
    const float ly = static_cast<float>(std::cos(elevation) * std::sin(azimuth));
    const float lz = static_cast<float>(std::sin(elevation));
    const float scale = -8.0f * constants[2];
    const d2d::KernelInput& source = call.inputs[0];
    const D2D1_RECT_L request = call.drawRect;
    auto height = [&](LONG x, LONG y) {
        if (x < request.left || x >= request.right || y < request.top || y >= request.bottom)
            return 0.0f;
        const d2d::Pixel p = source.Get(x, y);
        return effectkernel::Luma709(p.r, p.g, p.b);
    };
    return effectkernel::ForEachOutputPixel(call, [&](LONG x, LONG y) {
        const float nx = scale * (height(x + 1, y) - height(x - 1, y)) * 0.5f;
        const float ny = scale * (height(x, y + 1) - height(x, y - 1)) * 0.5f;
        const float length = std::sqrt(nx * nx + ny * ny + 1.0f);
        const float dot = (nx * lx + ny * ly + lz) / length;
        const float g = effectkernel::Clamp01(0.5f + 0.5f * (dot - lz));
        return d2d::Pixel{g, g, g, 1.0f};
    });
}

}  // namespace

void CD2DEffectEmboss::RegisterKernel()
{
    d2d::KernelRegistry::Ensure(kShaderId, d2d::KernelKind::Pixel, &EmbossKernel, d2d::KernelReach::Region, 1);
}

HRESULT CD2DEffectEmboss::Register(ID2D1Factory1* factory)
{
    using Self = CD2DEffectEmboss;
    static const D2D1_PROPERTY_BINDING kBindings[] = {
        {L"Azimuth", &SetClampedFloatProperty<Self, &Self::m_azimuth, -1.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_azimuth>},
        {L"Elevation", &SetClampedFloatProperty<Self, &Self::m_elevation, -1.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_elevation>},
        {L"Weight", &SetClampedFloatProperty<Self, &Self::m_weight, -1.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_weight>},
    };
    const EffectDescriptionText text{
        L"Emboss",
        kEffectAuthorMicrosoft,
        kEffectCategoryStylize,
        kEffectRippleDescription,
        {L"Source"},
        {
            {L"Azimuth", L"float", L"Azimuth", nullptr, nullptr, nullptr},
            {L"Elevation", L"float", L"Elevation", nullptr, nullptr, nullptr},
            {L"Weight", L"float", L"Weight", nullptr, nullptr, nullptr},
        },
    };
    return RegisterCustomEffect(factory, CLSID_D2DEffectEmboss, text, kBindings, 3, &CreateEffect);
}

IFACEMETHODIMP CD2DEffectEmboss::PrepareForRender(D2D1_CHANGE_TYPE)
{
    const float constants[3] = {m_azimuth, m_elevation, m_weight};
    return SetConstants(constants, sizeof constants);
}
