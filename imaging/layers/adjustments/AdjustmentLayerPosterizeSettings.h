// Posterize: the number of output levels per channel.
#pragma once

#include <cstdint>
#include <span>

#include "imaging/layers/adjustments/AdjustmentLayerSettingsOf.h"

class CAdjustmentLayerPosterizeSettings final
    : public CAdjustmentLayerSettingsOf<CAdjustmentLayerPosterizeSettings, AdjustmentKind::Posterize> {
public:
    int32_t m_nLevels = 4;

    // The Direct2D effects that render the layer (see AdjustmentLayerEffectChain.h).
    std::shared_ptr<CAdjustmentLayerEffectChain>
    GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                        const AdjustmentRenderScale* renderScale) const override;

    static std::span<const adjustmentfields::Field<CAdjustmentLayerPosterizeSettings>> Fields()
    {
        using S = CAdjustmentLayerPosterizeSettings;
        static const adjustmentfields::Field<S> fields[] = {
            {L"Levels", L"Levels", &S::m_nLevels},
        };
        return fields;
    }
};
