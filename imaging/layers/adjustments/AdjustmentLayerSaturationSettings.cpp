// Saturation's effect: the built-in saturation with Saturation / 100 (the default 50 gives 0.5).
#include "imaging/layers/adjustments/AdjustmentLayerSaturationSettings.h"

#include "imaging/layers/adjustments/AdjustmentLayerEffectChain.h"
#include "platform/d2d/D2DCompat.h"

std::shared_ptr<CAdjustmentLayerEffectChain>
CAdjustmentLayerSaturationSettings::GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                                                        const AdjustmentRenderScale*) const
{
    return adjustmenteffect::FloatEffectChain(
        context, nullptr, CLSID_D2D1Saturation,
        {
            {0, static_cast<float>(m_nSaturation) * 0.01f},
        });
}
