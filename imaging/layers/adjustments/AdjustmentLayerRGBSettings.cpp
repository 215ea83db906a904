// RGB's effect: CD2DEffectRGB with the three channel shifts in percent / 100.
#include "imaging/layers/adjustments/AdjustmentLayerRGBSettings.h"

#include "imaging/effects/point/D2DEffectRGB.h"
#include "imaging/layers/adjustments/AdjustmentLayerEffectChain.h"

std::shared_ptr<CAdjustmentLayerEffectChain>
CAdjustmentLayerRGBSettings::GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                                                 const AdjustmentRenderScale*) const
{
    return adjustmenteffect::FloatEffectChain(
        context, &CD2DEffectRGB::Register, CLSID_D2DEffectRGB,
        {
            {0, static_cast<float>(m_nRed) * 0.01f},
            {1, static_cast<float>(m_nGreen) * 0.01f},
            {2, static_cast<float>(m_nBlue) * 0.01f},
        });
}
