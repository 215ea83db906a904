// AdvancedColor's effect: CD2DEffectAdvancedColor with the vibrance in percent / 100, then the
// eight hue, saturation and lightness entries as they are. A list shorter than eight sends 0 for
// the entries it lacks; entries past the eighth are not sent. The editor's channel is not sent.
#include "imaging/layers/adjustments/AdjustmentLayerAdvancedColorSettings.h"

#include "imaging/effects/point/D2DEffectAdvancedColor.h"
#include "imaging/layers/adjustments/AdjustmentLayerEffectChain.h"

using Microsoft::WRL::ComPtr;
using adjustmenteffect::SetRaw;

namespace {

void SetBands(ID2D1Effect* effect, UINT32 first, const std::vector<int32_t>& list)
{
    for (UINT32 i = 0; i < CD2DEffectAdvancedColor::kBands; ++i)
        SetRaw(effect, first + i, i < list.size() ? static_cast<float>(list[i]) : 0.0f);
}

}  // namespace

std::shared_ptr<CAdjustmentLayerEffectChain>
CAdjustmentLayerAdvancedColorSettings::GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                                                           const AdjustmentRenderScale*) const
{
    ComPtr<ID2D1Effect> effect =
        adjustmenteffect::RegisterAndCreate(context, &CD2DEffectAdvancedColor::Register, CLSID_D2DEffectAdvancedColor);
    if (effect == nullptr)
        return nullptr;
    SetRaw(effect.Get(), CD2DEffectAdvancedColor::kVibrance, static_cast<float>(m_nVibrance) * 0.01f);
    SetBands(effect.Get(), CD2DEffectAdvancedColor::kHue0, m_vecHue);
    SetBands(effect.Get(), CD2DEffectAdvancedColor::kSaturation0, m_vecSaturation);
    SetBands(effect.Get(), CD2DEffectAdvancedColor::kLightness0, m_vecLightness);
    return adjustmenteffect::ChainOf(std::move(effect));
}
