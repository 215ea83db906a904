// LCE's effect: CD2DEffectLCE after the local tone map it uses inside, with brightening and
// darkening as they are, the five equalizer values (0 for entries a shorter list lacks) and the
// rendered image size. Only a failed registration of the local tone map is reported here, after
// that registration has given its own error line.
#include "imaging/layers/adjustments/AdjustmentLayerLCESettings.h"

#include "imaging/effects/neighbourhood/D2DEffectLCE.h"
#include "imaging/effects/neighbourhood/D2DEffectLocalToneMap.h"
#include "imaging/filters/gpu/Direct2DUtils.h"
#include "imaging/layers/adjustments/AdjustmentLayerEffectChain.h"

using Microsoft::WRL::ComPtr;
using adjustmenteffect::SetRaw;

std::shared_ptr<CAdjustmentLayerEffectChain>
CAdjustmentLayerLCESettings::GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                                                 const AdjustmentRenderScale* renderScale) const
{
    adjustmenteffect::Devices devices;
    if (renderScale == nullptr || !adjustmenteffect::TakeDevices(context, devices))
        return nullptr;
    HRESULT hr = CD2DEffectLocalToneMap::RegisterWithoutWarning(devices.factory.Get());
    if (FAILED(hr)) {
        ReportD2DFailure(hr, "D2DEffectLCE", 48, "CD2DEffectLCE::Register");
        return nullptr;
    }
    if (CD2DEffectLCE::RegisterSilently(devices.factory.Get()) != S_OK)
        return nullptr;
    ComPtr<ID2D1Effect> effect;
    if (FAILED(adjustmenteffect::CreateEffect(devices, CLSID_D2DEffectLCE, effect)))
        return nullptr;
    SetRaw(effect.Get(), CD2DEffectLCE::kBrightening, m_fBrightening);
    SetRaw(effect.Get(), CD2DEffectLCE::kDarkening, m_fDarkening);
    for (UINT32 i = 0; i < 5; ++i)
        SetRaw(effect.Get(), CD2DEffectLCE::kEqualizerValue0 + i,
               i < m_vecLightEqualizerValues.size() ? m_vecLightEqualizerValues[i] : 0.0f);
    SetRaw(effect.Get(), CD2DEffectLCE::kImageSize, adjustmenteffect::ScaledImageSize(*renderScale));
    return adjustmenteffect::ChainOf(std::move(effect));
}
