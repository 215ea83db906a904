// Levels' effect: CD2DEffectLevels with its twelve values in field order, the black and white
// points times the float nearest 1/255, the gammas as they are.
#include "imaging/layers/adjustments/AdjustmentLayerLevelsSettings.h"

#include "imaging/effects/point/D2DEffectLevels.h"
#include "imaging/layers/adjustments/AdjustmentLayerEffectChain.h"

std::shared_ptr<CAdjustmentLayerEffectChain>
CAdjustmentLayerLevelsSettings::GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                                                    const AdjustmentRenderScale*) const
{
    constexpr float kLevel = 0.003921568859368563f;
    return adjustmenteffect::FloatEffectChain(
        context, &CD2DEffectLevels::Register, CLSID_D2DEffectLevels,
        {
            {0, static_cast<float>(m_nBlackPointRGB) * kLevel},
            {1, static_cast<float>(m_nWhitePointRGB) * kLevel},
            {2, m_fGammaRGB},
            {3, static_cast<float>(m_nBlackPointRed) * kLevel},
            {4, static_cast<float>(m_nWhitePointRed) * kLevel},
            {5, m_fGammaRed},
            {6, static_cast<float>(m_nBlackPointGreen) * kLevel},
            {7, static_cast<float>(m_nWhitePointGreen) * kLevel},
            {8, m_fGammaGreen},
            {9, static_cast<float>(m_nBlackPointBlue) * kLevel},
            {10, static_cast<float>(m_nWhitePointBlue) * kLevel},
            {11, m_fGammaBlue},
        });
}
