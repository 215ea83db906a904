// Blur: a Gaussian (type 0) or directional (type 1) blur; the current form names the type
// "blurType", the legacy form "BlurType".
#pragma once

#include <cstdint>
#include <span>

#include "imaging/layers/adjustments/AdjustmentLayerSettingsOf.h"

class CAdjustmentLayerBlurSettings final
    : public CAdjustmentLayerSettingsOf<CAdjustmentLayerBlurSettings, AdjustmentKind::Blur> {
public:
    int32_t m_nRadius = 20;   // pixels at full size
    int32_t m_nAngle = 0;     // degrees, for the directional blur
    int32_t m_nBlurType = 0;  // 0 Gaussian, 1 directional, other values no blur

    // The Direct2D effects that render the layer (see AdjustmentLayerEffectChain.h).
    std::shared_ptr<CAdjustmentLayerEffectChain>
    GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                        const AdjustmentRenderScale* renderScale) const override;

    static std::span<const adjustmentfields::Field<CAdjustmentLayerBlurSettings>> Fields()
    {
        using S = CAdjustmentLayerBlurSettings;
        static const adjustmentfields::Field<S> fields[] = {
            {L"Radius", L"Radius", &S::m_nRadius},
            {L"Angle", L"Angle", &S::m_nAngle},
            {L"blurType", L"BlurType", &S::m_nBlurType},
        };
        return fields;
    }
};
