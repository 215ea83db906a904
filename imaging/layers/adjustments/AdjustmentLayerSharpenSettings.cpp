// Sharpen's effect: CD2DEffectUnsharpMask with strength and threshold in percent / 100, the radius
// times the render scale and the detail as it is. Its second input ("Blurred") stays unwired.
#include "imaging/layers/adjustments/AdjustmentLayerSharpenSettings.h"

#include "imaging/effects/neighbourhood/D2DEffectUnsharpMask.h"
#include "imaging/layers/adjustments/AdjustmentLayerEffectChain.h"

std::shared_ptr<CAdjustmentLayerEffectChain>
CAdjustmentLayerSharpenSettings::GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                                                     const AdjustmentRenderScale* renderScale) const
{
    if (renderScale == nullptr)
        return nullptr;
    return adjustmenteffect::FloatEffectChain(
        context, &CD2DEffectUnsharpMask::Register, CLSID_D2DEffectUnsharpMask,
        {
            {CD2DEffectUnsharpMask::kStrength, static_cast<float>(m_nStrength) * 0.01f},
            {CD2DEffectUnsharpMask::kRadius, static_cast<float>(m_nRadius) * renderScale->scale},
            {CD2DEffectUnsharpMask::kThreshold, static_cast<float>(m_nThreshold) * 0.01f},
            {CD2DEffectUnsharpMask::kDetail, static_cast<float>(m_nDetail)},
        });
}
