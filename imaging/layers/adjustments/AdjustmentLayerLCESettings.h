// LCE: local contrast, brightening and darkening with a five-value light equalizer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "imaging/layers/adjustments/AdjustmentLayerSettingsOf.h"

class CAdjustmentLayerLCESettings final
    : public CAdjustmentLayerSettingsOf<CAdjustmentLayerLCESettings, AdjustmentKind::LCE> {
public:
    float m_fBrightening = 0.25f;
    float m_fDarkening = 0.0f;
    std::vector<float> m_vecLightEqualizerValues = std::vector<float>(5, 0.0f);  // 5 as made

    // The Direct2D effects that render the layer (see AdjustmentLayerEffectChain.h).
    std::shared_ptr<CAdjustmentLayerEffectChain>
    GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                        const AdjustmentRenderScale* renderScale) const override;

    static std::span<const adjustmentfields::Field<CAdjustmentLayerLCESettings>> Fields()
    {
        using S = CAdjustmentLayerLCESettings;
        static const adjustmentfields::Field<S> fields[] = {
            {L"Brightening", L"Brightening", &S::m_fBrightening},
            {L"Darkening", L"Darkening", &S::m_fDarkening},
            {L"LightEqualizerValues", L"LightEqualizerValues", &S::m_vecLightEqualizerValues},
        };
        return fields;
    }
};
