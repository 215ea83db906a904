// RGB: red, green and blue changes in percent.
#pragma once

#include <cstdint>
#include <span>

#include "imaging/layers/adjustments/AdjustmentLayerSettingsOf.h"

class CAdjustmentLayerRGBSettings final
    : public CAdjustmentLayerSettingsOf<CAdjustmentLayerRGBSettings, AdjustmentKind::RGB> {
public:
    int32_t m_nRed = 0;
    int32_t m_nGreen = 0;
    int32_t m_nBlue = 0;

    // The Direct2D effects that render the layer (see AdjustmentLayerEffectChain.h).
    std::shared_ptr<CAdjustmentLayerEffectChain>
    GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                        const AdjustmentRenderScale* renderScale) const override;

    static std::span<const adjustmentfields::Field<CAdjustmentLayerRGBSettings>> Fields()
    {
        using S = CAdjustmentLayerRGBSettings;
        static const adjustmentfields::Field<S> fields[] = {
            {L"Red", L"Red", &S::m_nRed},
            {L"Green", L"Green", &S::m_nGreen},
            {L"Blue", L"Blue", &S::m_nBlue},
        };
        return fields;
    }
};
