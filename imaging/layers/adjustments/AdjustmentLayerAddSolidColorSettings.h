// AddSolidColor: a colour laid over the image with a density in percent.
#pragma once

#include <cstdint>
#include <span>

#include "imaging/layers/adjustments/AdjustmentLayerSettingsOf.h"

class CAdjustmentLayerAddSolidColorSettings final
    : public CAdjustmentLayerSettingsOf<CAdjustmentLayerAddSolidColorSettings, AdjustmentKind::AddSolidColor> {
public:
    int32_t m_nRed = 200;     // 0 to 255
    int32_t m_nGreen = 200;   // 0 to 255
    int32_t m_nBlue = 0;      // 0 to 255
    int32_t m_nDensity = 30;  // percent

    // The Direct2D effects that render the layer (see AdjustmentLayerEffectChain.h).
    std::shared_ptr<CAdjustmentLayerEffectChain>
    GetAdjustmentEffect(const std::shared_ptr<CDirect2DContextWrapper>& context,
                        const AdjustmentRenderScale* renderScale) const override;

    static std::span<const adjustmentfields::Field<CAdjustmentLayerAddSolidColorSettings>> Fields()
    {
        using S = CAdjustmentLayerAddSolidColorSettings;
        static const adjustmentfields::Field<S> fields[] = {
            {L"Red", L"Red", &S::m_nRed},
            {L"Green", L"Green", &S::m_nGreen},
            {L"Blue", L"Blue", &S::m_nBlue},
            {L"Density", L"Density", &S::m_nDensity},
        };
        return fields;
    }
};
