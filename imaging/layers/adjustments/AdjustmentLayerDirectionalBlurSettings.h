// DirectionalBlur: a directional blur whose strength does not follow the render scale.
#pragma once

#include <cstdint>
#include <span>

#include "imaging/layers/adjustments/AdjustmentLayerSettingsOf.h"

class CAdjustmentLayerDirectionalBlurSettings final
    : public CAdjustmentLayerSettingsOf<CAdjustmentLayerDirectionalBlurSettings, AdjustmentKind::DirectionalBlur> {
public:
    int32_t m_nStrength = 40;
    int32_t m_nAngle = 0;  // degrees

    // The Direct2D effects that render the layer (see AdjustmentLayerEffectChain.h).
    std::shared_ptr<CAdjustmentLayerEffectChain>
    GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                        const AdjustmentRenderScale* renderScale) const override;

    static std::span<const adjustmentfields::Field<CAdjustmentLayerDirectionalBlurSettings>> Fields()
    {
        using S = CAdjustmentLayerDirectionalBlurSettings;
        static const adjustmentfields::Field<S> fields[] = {
            {L"Strength", L"Strength", &S::m_nStrength},
            {L"Angle", L"Angle", &S::m_nAngle},
        };
        return fields;
    }
};
