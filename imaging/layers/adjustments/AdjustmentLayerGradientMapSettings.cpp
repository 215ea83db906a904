// GradientMap's effect: CD2DEffectGradientMap with both colours' components / 256 (not 255); the
// two alphas keep the effect's own values.
#include "imaging/layers/adjustments/AdjustmentLayerGradientMapSettings.h"

#include "imaging/effects/looks/D2DEffectGradientMap.h"
#include "imaging/layers/adjustments/AdjustmentLayerEffectChain.h"

std::shared_ptr<CAdjustmentLayerEffectChain>
CAdjustmentLayerGradientMapSettings::GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                                                         const AdjustmentRenderScale*) const
{
    return adjustmenteffect::FloatEffectChain(
        context, &CD2DEffectGradientMap::Register, CLSID_D2DEffectGradientMap,
        {
            {0, static_cast<float>(m_nRed) * 0.00390625f},
            {1, static_cast<float>(m_nGreen) * 0.00390625f},
            {2, static_cast<float>(m_nBlue) * 0.00390625f},
            {4, static_cast<float>(m_nRedEnd) * 0.00390625f},
            {5, static_cast<float>(m_nGreenEnd) * 0.00390625f},
            {6, static_cast<float>(m_nBlueEnd) * 0.00390625f},
        });
}
