// Saturation: the saturation in percent (100 leaves the colours as they are).
#pragma once

#include <cstdint>
#include <span>

#include "imaging/layers/adjustments/AdjustmentLayerSettingsOf.h"

class CAdjustmentLayerSaturationSettings final
    : public CAdjustmentLayerSettingsOf<CAdjustmentLayerSaturationSettings, AdjustmentKind::Saturation> {
public:
    int32_t m_nSaturation = 50;

    // The Direct2D effects that render the layer (see AdjustmentLayerEffectChain.h).
    std::shared_ptr<CAdjustmentLayerEffectChain>
    GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                        const AdjustmentRenderScale* renderScale) const override;

    static std::span<const adjustmentfields::Field<CAdjustmentLayerSaturationSettings>> Fields()
    {
        using S = CAdjustmentLayerSaturationSettings;
        static const adjustmentfields::Field<S> fields[] = {
            {L"Saturation", L"Saturation", &S::m_nSaturation},
        };
        return fields;
    }
};
