// BlackAndWhite's effect: CD2DEffectBlackAndWhite with the channel weights and the brightness in
// percent / 100; the effect's opacity keeps its own value.
#include "imaging/layers/adjustments/AdjustmentLayerBlackAndWhiteSettings.h"

#include "imaging/effects/looks/D2DEffectBlackAndWhite.h"
#include "imaging/layers/adjustments/AdjustmentLayerEffectChain.h"

std::shared_ptr<CAdjustmentLayerEffectChain>
CAdjustmentLayerBlackAndWhiteSettings::GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                                                           const AdjustmentRenderScale*) const
{
    return adjustmenteffect::FloatEffectChain(
        context, &CD2DEffectBlackAndWhite::Register, CLSID_D2DEffectBlackAndWhite,
        {
            {0, static_cast<float>(m_nRed) * 0.01f},
            {1, static_cast<float>(m_nGreen) * 0.01f},
            {2, static_cast<float>(m_nBlue) * 0.01f},
            {3, static_cast<float>(m_nBrightness) * 0.01f},
        });
}
