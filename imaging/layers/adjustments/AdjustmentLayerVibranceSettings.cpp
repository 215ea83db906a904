// Vibrance's effect: CD2DEffectVibrance with its four values in percent / 100.
#include "imaging/layers/adjustments/AdjustmentLayerVibranceSettings.h"

#include "imaging/effects/point/D2DEffectVibrance.h"
#include "imaging/layers/adjustments/AdjustmentLayerEffectChain.h"

// The numbers in the list tie each value to an effect property, so they must stay in step with
// CD2DEffectVibrance: hue 0, saturation 1, lightness 2, vibrance 3. A setting of 25 is passed as
// about 0.25, and negative values keep their sign.
std::shared_ptr<CAdjustmentLayerEffectChain>
CAdjustmentLayerVibranceSettings::GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                                                      const AdjustmentRenderScale*) const
{
    return adjustmenteffect::FloatEffectChain(
        context, &CD2DEffectVibrance::Register, CLSID_D2DEffectVibrance,
        {
            {0, static_cast<float>(m_nHue) * 0.01f},
            {1, static_cast<float>(m_nSaturation) * 0.01f},
            {2, static_cast<float>(m_nLightness) * 0.01f},
            {3, static_cast<float>(m_nVibrance) * 0.01f},
        });
}
