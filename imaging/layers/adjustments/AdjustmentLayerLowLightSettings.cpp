// LowLight's effect: CD2DEffectLowLight with the scotopic white converted from L*a*b* to XYZ and
// the 256-value curve. Entries a shorter white lacks come from the default white (100, 0, -50),
// entries a shorter curve lacks are 0, and entries past the 256th are not sent. The nodes do not
// reach the effect, and its second input ("LowLightLUT") stays unwired.
#include "imaging/layers/adjustments/AdjustmentLayerLowLightSettings.h"

#include <algorithm>

#include "imaging/effects/looks/D2DEffectLowLight.h"
#include "imaging/filters/colour/LabToXYZ.h"
#include "imaging/layers/adjustments/AdjustmentLayerEffectChain.h"

using Microsoft::WRL::ComPtr;

std::shared_ptr<CAdjustmentLayerEffectChain>
CAdjustmentLayerLowLightSettings::GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                                                      const AdjustmentRenderScale*) const
{
    ComPtr<ID2D1Effect> effect =
        adjustmenteffect::RegisterAndCreate(context, &CD2DEffectLowLight::Register, CLSID_D2DEffectLowLight);
    if (effect == nullptr)
        return nullptr;
    float curve[kCurveSize] = {};
    std::copy_n(m_vecCurve.begin(), std::min(m_vecCurve.size(), kCurveSize), curve);
    float lab[3] = {100.0f, 0.0f, -50.0f};
    std::copy_n(m_vecScotopicWhite.begin(), std::min<size_t>(m_vecScotopicWhite.size(), 3), lab);
    const XYZColor white = LabToXYZ(lab[0], lab[1], lab[2]);
    const float xyz[3] = {white.x, white.y, white.z};
    adjustmenteffect::SetRaw(effect.Get(), CD2DEffectLowLight::kXYZSw, xyz);
    adjustmenteffect::SetRaw(effect.Get(), CD2DEffectLowLight::kCurve, curve);
    return adjustmenteffect::ChainOf(std::move(effect));
}
