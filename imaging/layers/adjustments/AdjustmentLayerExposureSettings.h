// Exposure: a brightness and a contrast change in percent.
#pragma once

#include <cstdint>
#include <span>

#include "imaging/layers/adjustments/AdjustmentLayerSettingsOf.h"

class CAdjustmentLayerExposureSettings final
    : public CAdjustmentLayerSettingsOf<CAdjustmentLayerExposureSettings, AdjustmentKind::Exposure> {
public:
    int32_t m_nBrightness = 0;  // exposure change; the effect receives 2 x Brightness / 100
    int32_t m_nContrast = 0;    // the effect receives Contrast / 100

    // The Direct2D effects that render the layer (see AdjustmentLayerEffectChain.h).
    std::shared_ptr<CAdjustmentLayerEffectChain>
    GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                        const AdjustmentRenderScale* renderScale) const override;

    static std::span<const adjustmentfields::Field<CAdjustmentLayerExposureSettings>> Fields()
    {
        using S = CAdjustmentLayerExposureSettings;
        static const adjustmentfields::Field<S> fields[] = {
            {L"Brightness", L"Brightness", &S::m_nBrightness},
            {L"Contrast", L"Contrast", &S::m_nContrast},
        };
        return fields;
    }
};
