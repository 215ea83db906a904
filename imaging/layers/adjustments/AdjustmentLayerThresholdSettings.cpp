// Threshold's effect: CD2DEffectThreshold with the threshold in percent / 100.
#include "imaging/layers/adjustments/AdjustmentLayerThresholdSettings.h"

#include "imaging/effects/point/D2DEffectThreshold.h"
#include "imaging/layers/adjustments/AdjustmentLayerEffectChain.h"

// The percent value goes to the effect under index 0 as a fraction, so the default 50 arrives as
// 0.5. No clamping happens on the way, and the render scale parameter is left unused.
std::shared_ptr<CAdjustmentLayerEffectChain>
CAdjustmentLayerThresholdSettings::GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                                                       const AdjustmentRenderScale*) const
{
    return adjustmenteffect::FloatEffectChain(
        context, &CD2DEffectThreshold::Register, CLSID_D2DEffectThreshold,
        {
            {0, static_cast<float>(m_nThreshold) * 0.01f},
        });
}
