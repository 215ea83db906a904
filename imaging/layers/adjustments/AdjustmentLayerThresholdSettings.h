// Threshold: the threshold in percent.
#pragma once

#include <cstdint>
#include <span>

#include "imaging/layers/adjustments/AdjustmentLayerSettingsOf.h"

class CAdjustmentLayerThresholdSettings final
    : public CAdjustmentLayerSettingsOf<CAdjustmentLayerThresholdSettings, AdjustmentKind::Threshold> {
public:
    // Whole percent, stored as the user-facing number; GetAdjustmentEffect divides it down when
    // the effect chain is built.
    int32_t m_nThreshold = 50;

    // The Direct2D effects that render the layer (see AdjustmentLayerEffectChain.h).
    std::shared_ptr<CAdjustmentLayerEffectChain>
    GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                        const AdjustmentRenderScale* renderScale) const override;

    static std::span<const adjustmentfields::Field<CAdjustmentLayerThresholdSettings>> Fields()
    {
        using S = CAdjustmentLayerThresholdSettings;
        // The array is static because the returned span merely points at it: a local array would
        // be gone by the time the caller walks the fields.
        static const adjustmentfields::Field<S> fields[] = {
            {L"Threshold", L"Threshold", &S::m_nThreshold},
        };
        return fields;
    }
};
