// Sharpen: an unsharp mask; Radius follows the render scale.
#pragma once

#include <cstdint>
#include <span>

#include "imaging/layers/adjustments/AdjustmentLayerSettingsOf.h"

class CAdjustmentLayerSharpenSettings final
    : public CAdjustmentLayerSettingsOf<CAdjustmentLayerSharpenSettings, AdjustmentKind::Sharpen> {
public:
    int32_t m_nStrength = 70;
    int32_t m_nRadius = 3;
    int32_t m_nThreshold = 1;
    int32_t m_nDetail = 50;

    // The Direct2D effects that render the layer (see AdjustmentLayerEffectChain.h).
    std::shared_ptr<CAdjustmentLayerEffectChain>
    GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                        const AdjustmentRenderScale* renderScale) const override;

    static std::span<const adjustmentfields::Field<CAdjustmentLayerSharpenSettings>> Fields()
    {
        using S = CAdjustmentLayerSharpenSettings;
        static const adjustmentfields::Field<S> fields[] = {
            {L"Strength", L"Strength", &S::m_nStrength},
            {L"Radius", L"Radius", &S::m_nRadius},
            {L"Threshold", L"Threshold", &S::m_nThreshold},
            {L"Detail", L"Detail", &S::m_nDetail},
        };
        return fields;
    }
};
