// Invert: inverts the colour channels. Levels is stored, compared and copied, never used; the
// kind has no legacy form.
#pragma once

#include <cstdint>
#include <span>

#include "imaging/layers/adjustments/AdjustmentLayerSettingsOf.h"

class CAdjustmentLayerInvertSettings final
    : public CAdjustmentLayerSettingsOf<CAdjustmentLayerInvertSettings, AdjustmentKind::Invert> {
public:
    int32_t m_nLevels = 4;

    // The Direct2D effects that render the layer (see AdjustmentLayerEffectChain.h).
    std::shared_ptr<CAdjustmentLayerEffectChain>
    GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                        const AdjustmentRenderScale* renderScale) const override;

    static std::span<const adjustmentfields::Field<CAdjustmentLayerInvertSettings>> Fields()
    {
        using S = CAdjustmentLayerInvertSettings;
        static const adjustmentfields::Field<S> fields[] = {
            {L"Levels", nullptr, &S::m_nLevels},
        };
        return fields;
    }
};
