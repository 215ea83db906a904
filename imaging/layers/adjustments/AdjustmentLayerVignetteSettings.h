// Vignette: strength, distance and shape in percent.
#pragma once

#include <cstdint>
#include <span>

#include "imaging/layers/adjustments/AdjustmentLayerSettingsOf.h"

class CAdjustmentLayerVignetteSettings final
    : public CAdjustmentLayerSettingsOf<CAdjustmentLayerVignetteSettings, AdjustmentKind::Vignette> {
public:
    // The three values are whole percents and start at 50, which GetAdjustmentEffect turns into
    // 0.5 for the effect.
    int32_t m_nStrength = 50;
    int32_t m_nDistance = 50;
    int32_t m_nShape = 50;

    // The Direct2D effects that render the layer (see AdjustmentLayerEffectChain.h).
    std::shared_ptr<CAdjustmentLayerEffectChain>
    GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                        const AdjustmentRenderScale* renderScale) const override;

    static std::span<const adjustmentfields::Field<CAdjustmentLayerVignetteSettings>> Fields()
    {
        using S = CAdjustmentLayerVignetteSettings;
        // Static storage keeps the array alive behind the returned span. Each entry pairs the
        // names with a member pointer, so a new setting needs its own entry here as well as a
        // value in GetAdjustmentEffect.
        static const adjustmentfields::Field<S> fields[] = {
            {L"Strength", L"Strength", &S::m_nStrength},
            {L"Distance", L"Distance", &S::m_nDistance},
            {L"Shape", L"Shape", &S::m_nShape},
        };
        return fields;
    }
};
