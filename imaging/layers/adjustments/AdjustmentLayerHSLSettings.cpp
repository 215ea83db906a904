// HSL's effect: CD2DEffectHSL with hue, saturation and lightness in percent / 100.
#include "imaging/layers/adjustments/AdjustmentLayerHSLSettings.h"

#include "imaging/effects/point/D2DEffectHSL.h"
#include "imaging/layers/adjustments/AdjustmentLayerEffectChain.h"

std::shared_ptr<CAdjustmentLayerEffectChain>
CAdjustmentLayerHSLSettings::GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                                                 const AdjustmentRenderScale*) const
{
    return adjustmenteffect::FloatEffectChain(
        context, &CD2DEffectHSL::Register, CLSID_D2DEffectHSL,
        {
            {0, static_cast<float>(m_nHue) * 0.01f},
            {1, static_cast<float>(m_nSaturation) * 0.01f},
            {2, static_cast<float>(m_nLightness) * 0.01f},
        });
}
