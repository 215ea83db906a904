// DirectionalBlur's effect: the built-in directional blur with the strength as its standard
// deviation (never scaled by the render size), the angle in degrees and the hard border.
#include "imaging/layers/adjustments/AdjustmentLayerDirectionalBlurSettings.h"

#include "imaging/layers/adjustments/AdjustmentLayerEffectChain.h"
#include "platform/d2d/D2DCompat.h"

using Microsoft::WRL::ComPtr;
using adjustmenteffect::SetRaw;

std::shared_ptr<CAdjustmentLayerEffectChain>
CAdjustmentLayerDirectionalBlurSettings::GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                                                             const AdjustmentRenderScale*) const
{
    ComPtr<ID2D1Effect> effect = adjustmenteffect::CreateBuiltIn(context, CLSID_D2D1DirectionalBlur);
    if (effect == nullptr)
        return nullptr;
    SetRaw(effect.Get(), 0, static_cast<float>(m_nStrength));
    SetRaw(effect.Get(), 1, static_cast<float>(m_nAngle));
    SetRaw(effect.Get(), 3, static_cast<UINT32>(D2D1_BORDER_MODE_HARD));
    return adjustmenteffect::ChainOf(std::move(effect));
}
