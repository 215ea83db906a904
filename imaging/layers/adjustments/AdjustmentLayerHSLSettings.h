// HSL: hue, saturation and lightness changes in percent.
#pragma once

#include <cstdint>
#include <span>

#include "imaging/layers/adjustments/AdjustmentLayerSettingsOf.h"

class CAdjustmentLayerHSLSettings final
    : public CAdjustmentLayerSettingsOf<CAdjustmentLayerHSLSettings, AdjustmentKind::HSL> {
public:
    int32_t m_nHue = 0;
    int32_t m_nSaturation = 0;
    int32_t m_nLightness = 0;

    // The Direct2D effects that render the layer (see AdjustmentLayerEffectChain.h).
    std::shared_ptr<CAdjustmentLayerEffectChain>
    GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                        const AdjustmentRenderScale* renderScale) const override;

    static std::span<const adjustmentfields::Field<CAdjustmentLayerHSLSettings>> Fields()
    {
        using S = CAdjustmentLayerHSLSettings;
        static const adjustmentfields::Field<S> fields[] = {
            {L"Hue", L"Hue", &S::m_nHue},
            {L"Saturation", L"Saturation", &S::m_nSaturation},
            {L"Lightness", L"Lightness", &S::m_nLightness},
        };
        return fields;
    }
};
