// Exposure's effect: CD2DEffectExposure with "Exposure" = 2 x Brightness / 100 and "Contrast" =
// Contrast / 100 (the effect clamps both). A failed creation is reported.
#include "imaging/layers/adjustments/AdjustmentLayerExposureSettings.h"

#include "imaging/effects/point/D2DEffectExposure.h"
#include "imaging/filters/gpu/Direct2DUtils.h"
#include "imaging/layers/adjustments/AdjustmentLayerEffectChain.h"

using Microsoft::WRL::ComPtr;
using adjustmenteffect::SetRaw;

std::shared_ptr<CAdjustmentLayerEffectChain>
CAdjustmentLayerExposureSettings::GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                                                      const AdjustmentRenderScale*) const
{
    adjustmenteffect::Devices devices;
    if (!adjustmenteffect::TakeDevices(context, devices) || CD2DEffectExposure::Register(devices.factory.Get()) != S_OK)
        return nullptr;
    ComPtr<ID2D1Effect> effect;
    const HRESULT hr = adjustmenteffect::CreateEffect(devices, CLSID_D2DEffectExposure, effect);
    if (FAILED(hr)) {
        ReportD2DFailure(hr, "AdjustmentLayerExposureSettings", __LINE__,
                         "CAdjustmentLayerExposureSettings::GetAdjustmentEffect");
        return nullptr;
    }
    // The brightness is doubled in double precision, then narrowed before the float scaling.
    SetRaw(effect.Get(), CD2DEffectExposure::kExposure,
           static_cast<float>(static_cast<double>(m_nBrightness) * 2.0) * 0.01f);
    SetRaw(effect.Get(), CD2DEffectExposure::kContrast, static_cast<float>(m_nContrast) * 0.01f);
    return adjustmenteffect::ChainOf(std::move(effect));
}
