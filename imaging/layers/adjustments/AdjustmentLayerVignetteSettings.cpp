// Vignette's effect: CD2DEffectVignette with strength, distance and shape in percent / 100.
#include "imaging/layers/adjustments/AdjustmentLayerVignetteSettings.h"

#include "imaging/effects/looks/D2DEffectVignette.h"
#include "imaging/layers/adjustments/AdjustmentLayerEffectChain.h"

// Strength, distance and shape go out under indices 0, 1 and 2, and swapping two indices would
// still compile. Values are scaled but not limited, so 150 percent reaches the effect as about
// 1.5.
std::shared_ptr<CAdjustmentLayerEffectChain>
CAdjustmentLayerVignetteSettings::GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                                                      const AdjustmentRenderScale*) const
{
    return adjustmenteffect::FloatEffectChain(
        context, &CD2DEffectVignette::Register, CLSID_D2DEffectVignette,
        {
            {0, static_cast<float>(m_nStrength) * 0.01f},
            {1, static_cast<float>(m_nDistance) * 0.01f},
            {2, static_cast<float>(m_nShape) * 0.01f},
        });
}
