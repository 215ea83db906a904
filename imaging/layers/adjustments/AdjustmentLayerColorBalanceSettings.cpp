// ColorBalance's effect: CD2DEffectColorBalance with hue, saturation and lightness in percent /
// 100, and the effect's 256 x 4 lookup bitmap (CD2DEffectColorBalance::FillLookupBuffer) made
// anew on every call and set as its second input; when the bitmap cannot be made that input
// stays empty.
#include "imaging/layers/adjustments/AdjustmentLayerColorBalanceSettings.h"

#include "imaging/effects/point/D2DEffectColorBalance.h"
#include "imaging/layers/adjustments/AdjustmentLayerEffectChain.h"

using Microsoft::WRL::ComPtr;
using adjustmenteffect::SetRaw;

std::shared_ptr<CAdjustmentLayerEffectChain>
CAdjustmentLayerColorBalanceSettings::GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                                                          const AdjustmentRenderScale*) const
{
    ComPtr<ID2D1Effect> effect =
        adjustmenteffect::RegisterAndCreate(context, &CD2DEffectColorBalance::Register, CLSID_D2DEffectColorBalance);
    if (effect == nullptr)
        return nullptr;
    SetRaw(effect.Get(), CD2DEffectColorBalance::kHue, static_cast<float>(m_nHue) * 0.01f);
    SetRaw(effect.Get(), CD2DEffectColorBalance::kSaturation, static_cast<float>(m_nSaturation) * 0.01f);
    SetRaw(effect.Get(), CD2DEffectColorBalance::kLightness, static_cast<float>(m_nLightness) * 0.01f);
    float lookup[CD2DEffectColorBalance::kLookupFloats];
    CD2DEffectColorBalance::FillLookupBuffer(lookup);
    ComPtr<ID2D1Bitmap1> bitmap = CD2DEffectColorBalance::CreateLookupBitmap(context, lookup);
    if (bitmap != nullptr)
        effect->SetInput(1, bitmap.Get(), TRUE);
    return adjustmenteffect::ChainOf(std::move(effect));
}
