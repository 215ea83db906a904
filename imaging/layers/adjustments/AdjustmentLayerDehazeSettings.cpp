// Dehaze's effect: CD2DEffectDehaze (its registration, which also registers the effects of its
// graph, reports its own failure) with the amount as it is and the rendered image size; the
// quality level keeps the effect's own value.
#include "imaging/layers/adjustments/AdjustmentLayerDehazeSettings.h"

#include "imaging/effects/neighbourhood/D2DEffectDehaze.h"
#include "imaging/layers/adjustments/AdjustmentLayerEffectChain.h"

using Microsoft::WRL::ComPtr;
using adjustmenteffect::SetRaw;

std::shared_ptr<CAdjustmentLayerEffectChain>
CAdjustmentLayerDehazeSettings::GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                                                    const AdjustmentRenderScale* renderScale) const
{
    if (renderScale == nullptr)
        return nullptr;
    ComPtr<ID2D1Effect> effect =
        adjustmenteffect::RegisterAndCreate(context, &CD2DEffectDehaze::Register, CLSID_D2DEffectDehaze);
    if (effect == nullptr)
        return nullptr;
    SetRaw(effect.Get(), CD2DEffectDehaze::kAmount, m_fAmount);
    SetRaw(effect.Get(), CD2DEffectDehaze::kImageSize, adjustmenteffect::ScaledImageSize(*renderScale));
    return adjustmenteffect::ChainOf(std::move(effect));
}
