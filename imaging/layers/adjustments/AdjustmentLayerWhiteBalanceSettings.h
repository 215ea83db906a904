// WhiteBalance: temperature and tint offsets (not clamped here).
#pragma once

#include <cstdint>
#include <span>

#include "imaging/layers/adjustments/AdjustmentLayerSettingsOf.h"

class CAdjustmentLayerWhiteBalanceSettings final
    : public CAdjustmentLayerSettingsOf<CAdjustmentLayerWhiteBalanceSettings, AdjustmentKind::WhiteBalance> {
public:
    // Both offsets are floats already in the effect's own scale, so code that sets them must not
    // supply percents. They start at zero.
    float m_fTemperatureOffset = 0.0f;
    float m_fTintOffset = 0.0f;

    // The Direct2D effects that render the layer (see AdjustmentLayerEffectChain.h).
    std::shared_ptr<CAdjustmentLayerEffectChain>
    GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                        const AdjustmentRenderScale* renderScale) const override;

    static std::span<const adjustmentfields::Field<CAdjustmentLayerWhiteBalanceSettings>> Fields()
    {
        using S = CAdjustmentLayerWhiteBalanceSettings;
        // The span returned below refers to this array without owning it, so the array has to be
        // static. The member pointers let code that walks the fields reach the values of whichever
        // settings object it holds.
        static const adjustmentfields::Field<S> fields[] = {
            {L"TemperatureOffset", L"TemperatureOffset", &S::m_fTemperatureOffset},
            {L"TintOffset", L"TintOffset", &S::m_fTintOffset},
        };
        return fields;
    }
};
