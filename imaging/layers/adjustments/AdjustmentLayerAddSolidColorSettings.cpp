// AddSolidColor's effect: CD2DEffectAddSolidColor with the colour's components / 256 (not 255,
// so 255 gives 0.99609375) and the density in percent / 100 as its alpha.
#include "imaging/layers/adjustments/AdjustmentLayerAddSolidColorSettings.h"

#include "imaging/effects/point/D2DEffectAddSolidColor.h"
#include "imaging/layers/adjustments/AdjustmentLayerEffectChain.h"

std::shared_ptr<CAdjustmentLayerEffectChain>
CAdjustmentLayerAddSolidColorSettings::GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                                                           const AdjustmentRenderScale*) const
{
    return adjustmenteffect::FloatEffectChain(
        context, &CD2DEffectAddSolidColor::Register, CLSID_D2DEffectAddSolidColor,
        {
            {0, static_cast<float>(m_nRed) * 0.00390625f},
            {1, static_cast<float>(m_nGreen) * 0.00390625f},
            {2, static_cast<float>(m_nBlue) * 0.00390625f},
            {3, static_cast<float>(m_nDensity) * 0.01f},
        });
}
