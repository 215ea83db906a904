// SkinTune's effect: CD2DEffectSkinTune (its registration reports its own failure) with smoothing
// and glow as they are, the radius as Radius^2 x 0.02 + 0.0005 and the rendered image size.
#include "imaging/layers/adjustments/AdjustmentLayerSkinTuneSettings.h"

#include "imaging/effects/neighbourhood/D2DEffectSkinTune.h"
#include "imaging/layers/adjustments/AdjustmentLayerEffectChain.h"

using Microsoft::WRL::ComPtr;
using adjustmenteffect::SetRaw;

std::shared_ptr<CAdjustmentLayerEffectChain>
CAdjustmentLayerSkinTuneSettings::GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                                                      const AdjustmentRenderScale* renderScale) const
{
    if (renderScale == nullptr)
        return nullptr;
    ComPtr<ID2D1Effect> effect =
        adjustmenteffect::RegisterAndCreate(context, &CD2DEffectSkinTune::Register, CLSID_D2DEffectSkinTune);
    if (effect == nullptr)
        return nullptr;
    SetRaw(effect.Get(), CD2DEffectSkinTune::kSmoothing, m_fSmoothing);
    SetRaw(effect.Get(), CD2DEffectSkinTune::kGlow, m_fGlow);
    SetRaw(effect.Get(), CD2DEffectSkinTune::kRadius, m_fRadius * m_fRadius * 0.02f + 0.0005f);
    SetRaw(effect.Get(), CD2DEffectSkinTune::kImageSize, adjustmenteffect::ScaledImageSize(*renderScale));
    return adjustmenteffect::ChainOf(std::move(effect));
}
