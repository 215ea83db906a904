// WhiteBalance's effect: CD2DEffectWhiteBalance with the two offsets as they are.
#include "imaging/layers/adjustments/AdjustmentLayerWhiteBalanceSettings.h"

#include "imaging/effects/point/D2DEffectWhiteBalance.h"
#include "imaging/layers/adjustments/AdjustmentLayerEffectChain.h"

std::shared_ptr<CAdjustmentLayerEffectChain>
CAdjustmentLayerWhiteBalanceSettings::GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                                                          const AdjustmentRenderScale*) const
{
    return adjustmenteffect::FloatEffectChain(
        context, &CD2DEffectWhiteBalance::Register, CLSID_D2DEffectWhiteBalance,
        {
            {0, m_fTemperatureOffset},
            {1, m_fTintOffset},
        });
}
