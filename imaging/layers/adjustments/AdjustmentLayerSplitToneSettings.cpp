// SplitTone's effect: CD2DEffectSplitTone with the hues in degrees / 360, the saturations in
// percent / 100 and the balance as it is. A failed registration is reported here.
#include "imaging/layers/adjustments/AdjustmentLayerSplitToneSettings.h"

#include "imaging/effects/looks/D2DEffectSplitTone.h"
#include "imaging/filters/gpu/Direct2DUtils.h"
#include "imaging/layers/adjustments/AdjustmentLayerEffectChain.h"

using Microsoft::WRL::ComPtr;
using adjustmenteffect::SetRaw;

std::shared_ptr<CAdjustmentLayerEffectChain>
CAdjustmentLayerSplitToneSettings::GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                                                       const AdjustmentRenderScale*) const
{
    adjustmenteffect::Devices devices;
    if (!adjustmenteffect::TakeDevices(context, devices))
        return nullptr;
    const HRESULT hr = CD2DEffectSplitTone::RegisterSilently(devices.factory.Get());
    if (FAILED(hr)) {
        ReportD2DFailure(hr, "D2DEffectSplitTone", 107, "CD2DEffectSplitTone::Register");
        return nullptr;
    }
    ComPtr<ID2D1Effect> effect;
    if (FAILED(adjustmenteffect::CreateEffect(devices, CLSID_D2DEffectSplitTone, effect)))
        return nullptr;
    constexpr float kPerDegree = 0.0027777778f;
    SetRaw(effect.Get(), CD2DEffectSplitTone::kShadowsHue, static_cast<float>(m_nShadowsHue) * kPerDegree);
    SetRaw(effect.Get(), CD2DEffectSplitTone::kShadowsSaturation, static_cast<float>(m_nShadowsSaturation) * 0.01f);
    SetRaw(effect.Get(), CD2DEffectSplitTone::kHighlightsHue, static_cast<float>(m_nHighlightsHue) * kPerDegree);
    SetRaw(effect.Get(), CD2DEffectSplitTone::kHighlightsSaturation,
           static_cast<float>(m_nHighlightsSaturation) * 0.01f);
    SetRaw(effect.Get(), CD2DEffectSplitTone::kBalance, static_cast<float>(m_nBalance));
    return adjustmenteffect::ChainOf(std::move(effect));
}
