// Dehaze: the haze-removal amount.
#pragma once

#include <cstdint>
#include <span>

#include "imaging/layers/adjustments/AdjustmentLayerSettingsOf.h"

class CAdjustmentLayerDehazeSettings final
    : public CAdjustmentLayerSettingsOf<CAdjustmentLayerDehazeSettings, AdjustmentKind::Dehaze> {
public:
    float m_fAmount = 0.25f;

    // The Direct2D effects that render the layer (see AdjustmentLayerEffectChain.h).
    std::shared_ptr<CAdjustmentLayerEffectChain>
    GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                        const AdjustmentRenderScale* renderScale) const override;

    static std::span<const adjustmentfields::Field<CAdjustmentLayerDehazeSettings>> Fields()
    {
        using S = CAdjustmentLayerDehazeSettings;
        static const adjustmentfields::Field<S> fields[] = {
            {L"Amount", L"Amount", &S::m_fAmount},
        };
        return fields;
    }
};
